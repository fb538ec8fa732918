/*
 * Runs edge flips, vertex relocation and the removal of valence-three vertices directly on meshes
 * small enough for the right answer to be known beforehand. A test gives a face its loop, and
 * where needed a surface or a size, then triangulates the boundary and edits the resulting mesh in
 * place. Relocation and removal also need a vertex off the boundary, which is inserted after that
 * triangulation. The operator then reports through its arguments or the mesh's flags and
 * coordinates, and most tests finish by checking that the mesh is still valid.
 */
#include "mesh2d/optimise/optimise.h"

#include "mesh2d/delaunay/cavity.h"
#include "mesh2d/operators.h"
#include "mesh2d/sizing.h"
#include "test_face.h"
#include "validator.h"

namespace {

// The first triangle of the domain that has an inner edge, and that edge.
kelvra_mesh2d_diamond inner_edge(const kelvra_mesh2d& mesh) {
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    for (int k = 0; k < 3; ++k) {
      if (mesh.is_usable(t) && !mesh.triangles[t].is_constrained(k)) return kelvra_mesh2d_diamond_at(mesh, t, k);
    }
  }
  return {};
}

// Needs a triangulated boundary. The boundary count is taken before the vertex is added, so the
// new one lies beyond it and counts as free; a second call would count the first free vertex as
// boundary. Returns the new vertex's number.
int insert_free_vertex(kelvra_mesh2d& mesh, vec2 raw_uv) {
  mesh.boundary_vertex_count = mesh.vertex_count();
  mesh.length_tolerance = 1.1;
  kelvra_mesh2d_cavity cavity;
  EXPECT_EQ(kelvra_mesh2d_add_evaluated_vertex(mesh, mesh.to_scaled(raw_uv), cavity.vertex), VX_OK);
  EXPECT_TRUE(kelvra_mesh2d_locate_point(mesh, cavity, 1e-6f, true));
  EXPECT_EQ(kelvra_mesh2d_insert_vertex(mesh, cavity), VX_OK);
  mesh.vertices[cavity.vertex].flags.set(mesh2d_vertex_flag::inserted);
  return cavity.vertex;
}

polygon regular_polygon(int sides) {
  polygon points;
  for (int i = 0; i < sides; ++i) points.push_back({std::cos(2 * M_PI * i / sides), std::sin(2 * M_PI * i / sides)});
  return points;
}

TEST(Optimise, FlipsChooseTheDiagonalByTheirCriterion) {
  using flip_params = kelvra_mesh2d_flip_params;
  constexpr auto delaunay = kelvra_mesh2d_flip_delaunay_metric, criteria = kelvra_mesh2d_flip_if_criteria,
                 better = kelvra_mesh2d_flip_if_better;
  constexpr flip_params improving{.quality_ceiling = 4, .quality_factor = 1.001, .deviation_factor = 1.001};
  // As an anisotropic run with no bound on the stretch has them: every shape counts as good.
  constexpr flip_params unbounded{.quality_ceiling = vx_infinity, .quality_factor = 1.001, .deviation_factor = 1.001};
  // A rhombus, long in u. The surface is (u, stretch v, bend v²), so that the long diagonal lies on it.
  const struct {
    const char* what;
    decltype(delaunay) flip;
    // A row names just the members it is about. With the same start and the same quality_factor,
    // the flip is refused when the shape worsens, but goes through once quality_ceiling is 10.
    flip_params params;
    // Stretch 3 makes the half-axes 0.9 and 1.5, so the diagonal along v, the short one in (u,v),
    // becomes the longer in space, 3 against 1.8. Bend 1 lifts the tips at v = ±0.5 to 0.25, and
    // the short diagonal passes that far above the surface. Each triangle on the long diagonal
    // then tilts by about 27 degrees, 53 between the two; with bend 4 it is 63 and 127.
    double stretch, bend;
    bool from_long, flips;
  } cases[] = {
      {"Delaunay", delaunay, {}, 1, 0, true, true},
      {"Delaunay already", delaunay, {}, 1, 0, false, false},
      {"Delaunay in the metric", delaunay, {}, 3, 0, false, true},
      {"shape in (u,v)", criteria, {.uv_quality_factor = 1.001}, 3, 0, false, false},
      {"shape in space", criteria, {.quality_factor = 1.001}, 3, 0, false, true},
      {"shape in space worsens", criteria, {.quality_factor = 1.001}, 1, 0, false, false},
      {"shape is good enough", criteria, {.quality_ceiling = 10, .quality_factor = 1.001}, 1, 0, false, true},
      {"length", criteria, {.length_factor = 1.001}, 1, 0, false, false},
      {"deviation", criteria, {.deviation_factor = 1.001}, 1, 1, true, false},
      {"fold", criteria, {.min_fold = 0.99}, 1, 1, true, false},
      {"flat pair improves", better, improving, 1, 0, true, true},
      {"flat pair worsens", better, improving, 1, 0, false, false},
      {"curved pair trades shape for the surface", better, improving, 1, 1, false, true},
      {"curved pair keeps to the surface", better, improving, 1, 1, true, false},
      // Bent this far, the two triangles on the long diagonal face more than a right angle apart.
      {"folded pair unfolds, whatever its shapes", better, unbounded, 1, 4, true, true},
      {"unfolded pair keeps to the surface, whatever its shapes", better, unbounded, 1, 1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_face face(1);
    face.surface = [&](vec2 uv) {
      return surface_point{
          {uv.x, c.stretch * uv.y, c.bend * uv.y * uv.y}, {1, 0, 0}, {0, c.stretch, 2 * c.bend * uv.y}};
    };
    face.add_loop({{-0.9, 0}, {0, -0.5}, {0.9, 0}, {0, 0.5}});
    ASSERT_EQ(face.mesh_boundary(), VX_OK);
    kelvra_mesh2d& mesh = face.mesh();
    // Finds the inner edge anew at each call, as a flip replaces it. The ends of the long diagonal
    // have y exactly 0, the other two corners ±0.5 times the stretch.
    const auto has_long_diagonal = [&] { return mesh.xyz(inner_edge(mesh).b).y == 0; };
    // Brings the pair to the row's starting diagonal, whichever one the boundary triangulation
    // chose.
    if (has_long_diagonal() != c.from_long) kelvra_mesh2d_apply_flip(mesh, inner_edge(mesh));

    // Named though nothing reads it: an unnamed temporary would be destroyed before the call
    // below.
    const kelvra_mesh2d_work_arrays work_arrays(mesh);
    bool flipped = false;
    ASSERT_EQ(c.flip(mesh, inner_edge(mesh).t, inner_edge(mesh).k, c.params, flipped), VX_OK);
    EXPECT_EQ(flipped, c.flips);
    EXPECT_EQ(has_long_diagonal(), c.from_long != c.flips);
    EXPECT_TRUE(is_valid(mesh));
  }
}

TEST(Optimise, RelocationCentresAFreeVertexOnly) {
  for (const bool locked : {false, true}) {
    test_face face(1);
    face.add_loop(regular_polygon(6));
    ASSERT_EQ(face.mesh_boundary(), VX_OK);
    kelvra_mesh2d& mesh = face.mesh();
    const int v = insert_free_vertex(mesh, {0.4, 0.1});
    // The lock goes on the first point of the hexagon, (1, 0), not on the free vertex, and still
    // keeps that vertex from being centred.
    mesh.vertices[kMesh2dCornerCount + 1].flags.assign(mesh2d_vertex_flag::locked, locked);

    const kelvra_mesh2d_work_arrays work_arrays(mesh);
    int stamp = 1, moves = 0;
    ASSERT_EQ(kelvra_mesh2d_relocate_vertices(mesh, stamp, 1, 50, 1, moves), VX_OK);
    EXPECT_EQ(norm(mesh.xyz(v)) < 0.11, !locked);
    // The stamp advances by one for each move that is made.
    EXPECT_EQ(stamp, 1 + moves);
    EXPECT_TRUE(is_valid(mesh));
  }
}

TEST(Optimise, RefusedMoveLeavesTheSizeAlone) {
  // Wherever the vertex goes, the size there makes its edges far too long.
  const vec2 start{0.4, 0.1};
  test_face face;
  // The size is 1 only at the start and beyond radius 0.99, where the hexagon's corners lie; a
  // vertex that leaves the start meets a size 100 times smaller.
  face.size = [=](vec2 uv) { return distance(uv, start) < 1e-9 || norm(uv) > 0.99 ? 1 : 0.01; };
  face.add_loop(regular_polygon(6));
  ASSERT_EQ(face.mesh_boundary(), VX_OK);
  kelvra_mesh2d& mesh = face.mesh();
  const int v = insert_free_vertex(mesh, start);
  // Copied before the relocation; a reference would compare the metric with itself.
  const kelvra_mesh2d_metric metric = mesh.vertex_metrics[v];

  const kelvra_mesh2d_work_arrays work_arrays(mesh);
  int stamp = 1, moves = 0;
  ASSERT_EQ(kelvra_mesh2d_relocate_vertices(mesh, stamp, 1, 3, 1, moves), VX_OK);
  EXPECT_EQ(moves, 0);
  EXPECT_EQ(mesh.sizes[v].iso(), 1);
  EXPECT_EQ(mesh.vertex_metrics[v].a, metric.a);
}

TEST(Optimise, RelocationSquaresQuadrilaterals) {
  test_face face(1);
  face.add_loop(rectangle({-1, -1}, {1, 1}, 2, 2));
  ASSERT_EQ(face.mesh_boundary(), VX_OK);
  kelvra_mesh2d& mesh = face.mesh();
  const int v = insert_free_vertex(mesh, {0.3, 0.2});
  // Each corner of the square is paired across the edge that faces it, or that joins it to the free vertex.
  kelvra_mesh2d_allocate_quad_partners(mesh);
  const auto is_corner = [&](int w) { return norm2(mesh.xyz(w)) == 2; };
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    const kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
    for (int k = 0; k < 3; ++k) {
      // An edge between a corner and the free vertex belongs to two triangles, but starts at the
      // corner in only one of them, so each pair is made once. A triangle that cuts off a corner
      // without touching the free vertex is paired across its one inner edge.
      const bool diagonal =
          is_corner(triangle.vertices[k]) ? !triangle.has_vertex(v) : is_corner(triangle.edge_start(k));
      if (mesh.is_usable(t) && !triangle.is_constrained(k) && diagonal) kelvra_mesh2d_pair(mesh, t, k);
    }
  }

  const kelvra_mesh2d_work_arrays work_arrays(mesh);
  // Set after the insertion, which leaves the tolerance at 1.1.
  mesh.length_tolerance = 1;
  int stamp = 1, moves = 0;
  ASSERT_EQ(kelvra_mesh2d_relocate_vertices(mesh, stamp, 1, 50, 1, moves), VX_OK);
  EXPECT_LT(norm(mesh.xyz(v)), 0.01);
  EXPECT_TRUE(is_valid(mesh));
}

TEST(Optimise, VertexOfValenceThreeGoesWhenItFacesAPole) {
  for (const mesh2d_edge_type type : {mesh2d_edge_type::boundary, mesh2d_edge_type::degenerate}) {
    test_face face(1);
    face.add_loop(regular_polygon(3));
    // Changed before the boundary is triangulated. The plain boundary type is the control: the
    // vertex at the centre has three neighbours in both runs, but goes only when one side is
    // degenerate.
    face.session.boundary.edge(1).type = type;
    ASSERT_EQ(face.mesh_boundary(), VX_OK);
    kelvra_mesh2d& mesh = face.mesh();
    const int v = insert_free_vertex(mesh, {0, 0});
    ASSERT_EQ(kelvra_mesh2d_remove_valence3(mesh), VX_OK);
    EXPECT_EQ(mesh.vertices[v].flags.any(mesh2d_vertex_flag::removed), type == mesh2d_edge_type::degenerate);
    EXPECT_TRUE(is_valid(mesh));
  }
}

}  // namespace
