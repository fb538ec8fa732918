#include "fixture.h"
#include "dravel/mesh2cad/locators.h"
#include "util/cad_access.h"
#include "vornix/sizemap.h"

namespace {

using vertex_flag = dravel_mesh2cad_vertex_flag;

std::vector<std::vector<int>> chains_of(const dravel_mesh2cad_class& cls) {
  std::vector<std::vector<int>> chains;
  size_t at = 0;
  for (const int length : cls.chain_lengths) {
    chains.emplace_back(cls.chain_vertices.begin() + at, cls.chain_vertices.begin() + at + length);
    at += length;
  }
  return chains;
}

input_mesh two_triangle_square() {
  input_mesh m;
  m.add({0, 0, 0}), m.add({1, 0, 0}), m.add({1, 1, 0}), m.add({0, 1, 0});
  m.triangles.push_back({{1, 2, 3}});
  m.triangles.push_back({{1, 3, 4}});
  return m;
}

vornix_status plane_point(const double* uv, double* xyz, double* su, double* sv, double* suu, double* suv,
                          double* svv, void* data) {
  const auto& plane = *static_cast<const dravel_mesh2cad_plane*>(data);
  if (xyz) (uv[0] * plane.axis_u + uv[1] * plane.axis_w + plane.offset * plane.normal).store(xyz);
  if (su) plane.axis_u.store(su);
  if (sv) plane.axis_w.store(sv);
  for (double* d : {suu, suv, svv}) {
    if (d) vec3{}.store(d);
  }
  return VORNIX_OK;
}

}  // namespace

TEST_F(Mesh2cadTest, CutsASquareBoundaryAtItsFourCorners) {
  ASSERT_EQ(classify(two_triangle_square()), VX_OK);
  const dravel_mesh2cad_class& cls = class_of(1);
  for (int v = 1; v <= 4; ++v) EXPECT_TRUE(is_corner(v)) << v;
  const auto chains = chains_of(cls);
  ASSERT_EQ(chains.size(), 4u);
  for (const auto& chain : chains) EXPECT_EQ(chain.size(), 2u);
  EXPECT_EQ(std::set<int>(cls.chain_curves.begin(), cls.chain_curves.end()).size(), 4u);
  EXPECT_EQ(cls.ridge_curves.size(), 4);  // the border is a ridge
  EXPECT_TRUE(cls.boundary_edges.empty());  // given up once cut into chains
}

TEST_F(Mesh2cadTest, ClosesABoundaryWithoutCornerOnItself) {
  // Turns of 30 degrees make no corner: the sweep starts the one chain where it meets the boundary.
  ASSERT_EQ(classify(polygon_fan(12)), VX_OK);
  const auto chains = chains_of(class_of(1));
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_EQ(chains[0].size(), 13u);
  EXPECT_EQ(chains[0].front(), chains[0].back());
  int corners = 0;
  for (int v = 1; v <= 13; ++v) corners += is_corner(v);
  EXPECT_EQ(corners, 1);
}

TEST_F(Mesh2cadTest, SharesEachCurveBetweenTheTwoClassesOnIt) {
  ASSERT_EQ(classify(cube_of_triangles()), VX_OK);
  std::map<int, int> uses;
  for (const auto& face : structure().faces) {
    if (!face.owns_class()) continue;
    EXPECT_EQ(face.owner_class->chain_count(), 4);
    for (const int curve : face.owner_class->chain_curves) ++uses[curve];
  }
  EXPECT_EQ(uses.size(), 12u);
  for (const auto& [curve, count] : uses) EXPECT_EQ(count, 2) << curve;
  EXPECT_EQ(road->curve_counter, 12);
}

TEST_F(Mesh2cadTest, PutsACornerWhereTheBorderChangesTag) {
  // The straight border y = 0 changes tag at x = 0.5.
  input_mesh m = square_grid(4);
  for (int i = 0; i < 4; ++i) m.edges.push_back({{i + 1, i + 2}, i < 2 ? 1 : 2});
  ASSERT_EQ(classify(m), VX_OK);
  EXPECT_TRUE(is_corner(3));
  EXPECT_FALSE(is_corner(2));
  EXPECT_EQ(class_of(1).chain_count(), 5);
}

TEST_F(Mesh2cadTest, GivesAFaceOneEdgePerChainWithItsMarks) {
  // A required input edge on the border keeps exactly its two vertices.
  input_mesh m = two_triangle_square();
  m.edges.push_back({{1, 2}, 5, true});
  ASSERT_EQ(classify(m), VX_OK);
  dravel_mesh2cad_class& cls = class_of(1);
  vx_owned<vornix_cad> cad(vornix_cad_new(context.get()));
  vx_owned<vornix_dcad> dcad(vornix_dcad_new(cad.get()));
  vornix_cad_face* face = vornix_cad_face_new(cad.get(), 1, plane_point, &cls.plane);
  ASSERT_EQ(dravel_mesh2cad_build_face_edges(*road, dcad.get(), face, cls), VX_OK);
  dravel_mesh2cad_finish_face(*road);

  ASSERT_EQ(vx_get(vornix_cad_face_get_edge_count, face), 4);
  int imposed = 0;
  for (int i = 1; i <= 4; ++i) {
    vornix_cad_edge* edge = nullptr;
    vornix_cad_face_get_edge(face, i, &edge);
    EXPECT_EQ(vx_get(vornix_cad_edge_get_id, edge), cls.chain_curves[i - 1]);
    EXPECT_EQ(vx_get(vornix_cad_edge_query_property, edge, VORNIX_EDGE_SMOOTH_CUT), 0);
    const auto ends = vx_get(vornix_cad_edge_get_extremities, edge);
    const bool required = (ends[0] == 1 && ends[1] == 2) || (ends[0] == 2 && ends[1] == 1);
    EXPECT_EQ(vx_get(vornix_cad_edge_query_property, edge, VORNIX_EDGE_REQUIRED), required);
    EXPECT_EQ(vx_get(vornix_cad_edge_query_property, edge, VORNIX_EDGE_NOT_FROM_INPUT), !required);
    EXPECT_EQ(vx_get(vornix_cad_edge_get_tag, edge), required ? 5 : 0);
    vornix_dcad_edge_discretization* discretization = nullptr;
    vornix_dcad_query_edge_discretization(dcad.get(), edge, &discretization);
    if (discretization) {
      ++imposed;
      EXPECT_EQ(vx_get(vornix_dcad_edge_discretization_get_vertex_count, discretization), 2);
    }
  }
  EXPECT_EQ(imposed, 1);
  for (int v = 1; v <= 4; ++v) EXPECT_FALSE(structure().vertex(v).flags.any(vertex_flag::in_face));
}

TEST_F(Mesh2cadTest, RefusesAnEdgeOfNullLength) {
  input_mesh m = two_triangle_square();
  m.vertices[1] = m.vertices[0];
  // A negative resolution keeps the cleaning from merging the two.
  session.input_mesh_resolution_length = -1;
  ASSERT_EQ(classify(m), VX_OK);
  int planes = 0;
  for (const auto& f : structure().faces) {
    if (!f.owns_class() || !f.owner_class->is(dravel_mesh2cad_class_type::plane)) continue;
    ++planes;
    vx_owned<vornix_cad> cad(vornix_cad_new(context.get()));
    vornix_cad_face* face = vornix_cad_face_new(cad.get(), 1, plane_point, &f.owner_class->plane);
    EXPECT_EQ(dravel_mesh2cad_build_face_edges(*road, nullptr, face, *f.owner_class), VX_ERROR);
    EXPECT_EQ(numbered(-3005105).size(), 1u);
  }
  EXPECT_EQ(planes, 1);  // the two ends of the edge are no slit, which would leave the square to the flattening
}

TEST_F(Mesh2cadTest, NumbersASeedWithoutPlaneAfterTheBuiltFaces) {
  input_mesh m;
  m.add({0, 0, 0}), m.add({1, 0, 0}), m.add({2, 0, 0});
  m.triangles.push_back({{1, 2, 3}});
  ASSERT_EQ(classify(m), VX_OK);
  vx_owned<vornix_cad> cad;
  vx_owned<vornix_dcad> dcad;
  ASSERT_EQ(dravel_mesh2cad_build_cad(*road, cad, dcad), VX_OK);
  EXPECT_EQ(vx_get(vornix_cad_get_face_count, cad.get()), 0);
  EXPECT_EQ(class_of(1).face_number, 1u);
}

TEST_F(Mesh2cadTest, RestoresAFlatClassToItsSavedState) {
  ASSERT_EQ(import(square_grid(2)), VX_OK);
  vx_unique<dravel_mesh2cad_class> cls(dravel_mesh2cad_class_new_flat(8));
  dravel_mesh2cad_tessellation& tess = *cls->tessellation;
  const auto add_face = [&](int f) {
    tess.vertices.push_back({{double(f), 0}, {}, f});
    tess.triangles.push_back({.face = f});
    cls->faces.insert(f);
    cls->vertex_map.insert(f, tess.vertex_count());
    cls->trial.set(f, tess.triangle_count());
    structure().face(f).owner_class = cls.get();
    structure().face(f).tessellation_triangle = tess.triangle_count();
  };
  add_face(1);
  ASSERT_EQ(dravel_mesh2cad_class_save(*cls), VX_OK);
  EXPECT_TRUE(cls->trial.empty());

  // Nothing added: the restore gives back what was saved.
  ASSERT_EQ(dravel_mesh2cad_class_restore(structure(), *cls), VX_OK);
  EXPECT_EQ(tess.triangle_count(), 1);
  EXPECT_EQ(tess.vertex_count(), 1);

  ASSERT_EQ(dravel_mesh2cad_class_save(*cls), VX_OK);
  add_face(2);
  add_face(3);
  ASSERT_EQ(dravel_mesh2cad_class_restore(structure(), *cls), VX_OK);
  EXPECT_EQ(tess.triangle_count(), 1);
  EXPECT_EQ(tess.triangle(1).face, 1);
  EXPECT_EQ(tess.vertex_count(), 1);
  EXPECT_EQ(cls->faces.size(), 1);
  EXPECT_EQ(cls->vertex_map.row_count(), 1);
  for (const int f : {2, 3}) {
    EXPECT_EQ(structure().face(f).owner_class, nullptr);
    EXPECT_EQ(structure().face(f).tessellation_triangle, -1);
  }
  structure().face(1).owner_class = nullptr;
}

// The save watches the class triangulation: the restore takes back the vertices inserted since, and a class saved
// before it had a triangulation goes back to none.
TEST_F(Mesh2cadTest, RestoresTheTriangulationOfAFlatClass) {
  ASSERT_EQ(import(square_grid(2)), VX_OK);
  vx_unique<dravel_mesh2cad_class> cls(dravel_mesh2cad_class_new_flat(8));
  ASSERT_EQ(dravel_mesh2cad_class_save(*cls), VX_OK);
  cls->triangulation = vx_unique<dravel_d2d>(vx_new<dravel_d2d>());
  dravel_d2d_init_box(*cls->triangulation, {{0, 0}, {4, 4}});
  ASSERT_EQ(dravel_mesh2cad_class_restore(structure(), *cls), VX_OK);
  EXPECT_EQ(cls->triangulation, nullptr);

  cls->triangulation = vx_unique<dravel_d2d>(vx_new<dravel_d2d>());
  dravel_d2d& saved = *cls->triangulation;
  dravel_d2d_init_box(saved, {{0, 0}, {4, 4}});
  const auto add = [&](int number, vec2 at) {
    const vec3 xyz{at.x, at.y, 0};
    dravel_d2d_add_vertex(saved, dravel_d2d::kCornerCount + number, at, &xyz);
    dravel_d2d_insert_vertices(saved);
  };
  add(1, {1, 1});
  ASSERT_EQ(dravel_mesh2cad_class_save(*cls), VX_OK);
  const int vertices = saved.vertex_count(), triangles = saved.triangle_count();
  add(2, {3, 1});
  add(3, {2, 3});
  ASSERT_GT(saved.triangle_count(), triangles);
  ASSERT_EQ(dravel_mesh2cad_class_restore(structure(), *cls), VX_OK);
  ASSERT_EQ(cls->triangulation.get(), &saved);
  EXPECT_EQ(saved.vertex_count(), vertices);
  EXPECT_EQ(saved.triangle_count(), triangles);
  EXPECT_EQ(saved.inserted_limit, dravel_d2d::kCornerCount + 1);
  // Restored once, the save is spent.
  EXPECT_EQ(dravel_mesh2cad_class_restore(structure(), *cls), VX_OK);
  EXPECT_EQ(cls->triangulation, nullptr);
}

TEST_F(Mesh2cadTest, InterpolatesTheHostsVertexSizesOnAFace) {
  ASSERT_EQ(classify(square_grid(2)), VX_OK);
  session.max_size = -0.3;
  vornix_sizemap* sizes = vornix_sizemap_new_in_memory(mesh.get(), VORNIX_SIZEMAP_VERTEX_SIZE);
  // The size is x, so the side x = 0 has none and takes the largest size.
  for (int v = 1; v <= structure().vertex_count(); ++v) {
    vornix_sizemap_iso_mesh_vertex_set_size(sizes, v, structure().at(v).x);
  }
  const dravel_mesh2cad_class& cls = class_of(1);
  dravel_face_locators locators;
  ASSERT_EQ(dravel_face_locator_new_plane(*road, cls, sizes, locators.slots.emplace_back()), VX_OK);
  const auto size_at = [&](vec3 p) {
    double size = -1;
    const vec2 uv = cls.plane.uv(p);
    EXPECT_EQ(dravel_mesh2cad_iso_size_at_uv(1, uv.data(), &size, &locators), VX_OK);
    return size;
  };
  EXPECT_DOUBLE_EQ(size_at({1, 1, 0}), 1);
  EXPECT_DOUBLE_EQ(size_at({0, 0.5, 0}), 0.3);
  EXPECT_NEAR(size_at({0.75, 0.5, 0}), 0.75, 1e-12);
  double size = 0;
  const double uv[2] = {0, 0};
  EXPECT_EQ(dravel_mesh2cad_iso_size_at_uv(2, uv, &size, &locators), VX_ERROR);
}

// Faces cut along input edges drawn across them keep the sizes that the host gives at the input's vertices: a vertex
// that a cut made takes them as they lie between the corners around it.
TEST_F(Mesh2cadTest, InterpolatesTheHostsVertexSizesAcrossTheCuts) {
  input_mesh m = square_grid(2);
  // From (0, 0) to (1, 1/2), across the side x = 1/2 at y = 1/4; then from (0, 1) to (1, 0), across the cut's side
  // from there to (1, 1/2) at (2/3, 1/3), inside an input triangle.
  m.edges.push_back({{1, 6}});
  m.edges.push_back({{7, 3}});
  ASSERT_EQ(classify(m), VX_OK);
  ASSERT_GT(structure().vertex_count(), vx_count(m.vertices));
  vornix_sizemap* sizes = vornix_sizemap_new_in_memory(mesh.get(), VORNIX_SIZEMAP_VERTEX_SIZE);
  for (int v = 1; v <= vx_count(m.vertices); ++v) {
    vornix_sizemap_iso_mesh_vertex_set_size(sizes, v, 0.1 + m.vertices[v - 1].y);
  }
  const dravel_mesh2cad_class& cls = class_of(1);
  dravel_face_locators locators;
  ASSERT_EQ(dravel_face_locator_new_plane(*road, cls, sizes, locators.slots.emplace_back()), VX_OK);
  for (const vec3 p : {vec3{0.5, 0.25, 0}, vec3{2.0 / 3, 1.0 / 3, 0}, vec3{0.6, 0.3, 0}, vec3{0.3, 0.1, 0}}) {
    SCOPED_TRACE(p.x);
    double size = -1;
    const vec2 uv = cls.plane.uv(p);
    EXPECT_EQ(dravel_mesh2cad_iso_size_at_uv(1, uv.data(), &size, &locators), VX_OK);
    EXPECT_NEAR(size, 0.1 + p.y, 1e-12);
  }
}
