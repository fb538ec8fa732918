// Whole faces, from their boundary to quadrilaterals.
#include "mesh2d/quads/quads.h"

#include <map>
#include <numbers>
#include <random>

#include "mesh2d/front/generation.h"
#include "mesh2d/measures.h"
#include "mesh2d/quads/subdivision.h"
#include "support/mesher_run.h"
#include "test_face.h"
#include "validator.h"

namespace {

using enum mesh2d_element_generation;
using std::numbers::pi;

// Figures of a computed face.
struct census {
  int triangles = 0, quads = 0;
  int boundary_triangles = 0;
  int concave = 0;  // in (u,v)
  double uv_area = 0;
  double worst_cosine = 0;  // at a corner of a quadrilateral
  std::map<std::pair<int, int>, int> side_uses;

  census(const test_face& face, int boundary_vertices) {
    const kelvra_face_mesher_result& result = *face.session.result;
    for (const kelvra_mesh2d_element& element : face.elements()) {
      const int n = element.node_count;
      const auto at = [&](int i) { return result.vertex(element.vertices[i % n]); };
      ++(n == 3 ? triangles : quads);
      boundary_triangles +=
          n == 3 && *std::min_element(element.vertices, element.vertices + 3) <= boundary_vertices + kMesh2dCornerCount;
      for (int i = 0; i < n; ++i) {
        ++side_uses[std::minmax(element.vertices[i], element.vertices[(i + 1) % n])];
        uv_area += mesh2d_area(at(0).uv, at(i).uv, at(i + 1).uv);
        concave += mesh2d_area(at(i).uv, at(i + 1).uv, at(i + 2).uv) < -1e-12;
        if (n == 4)
          worst_cosine = std::max(worst_cosine, std::abs(vx_angle_cosine(at(i).xyz, at(i + 1).xyz, at(i + 2).xyz)));
      }
    }
  }
};

// Computes the face, and checks that its elements conform to each other and to the boundary, and cover that area.
census compute(test_face& face, double uv_area) {
  const kelvra_face_mesher_boundary boundary = face.session.boundary;
  if (face.compute() != VX_OK) throw std::runtime_error("the face failed");
  const census c(face, boundary.vertex_count());
  auto uses = c.side_uses;
  for (const kelvra_face_mesher_boundary_edge& edge : boundary.edges) {
    uses[std::minmax(edge.vertex_a + kMesh2dCornerCount, edge.vertex_b + kMesh2dCornerCount)] +=
        edge.type != mesh2d_edge_type::internal;
  }
  EXPECT_TRUE(std::ranges::all_of(uses, [](const auto& side) { return side.second == 2; }));
  EXPECT_NEAR(c.uv_area, uv_area, 1e-9);
  return c;
}

void ask_for(test_face& face, mesh2d_element_generation elements) {
  face.session.element_generation = elements;
  face.session.quadrilateral_equiangle_skew = vx_radians(60);
  face.session.quadrilateral_near_boundary_equiangle_skew = vx_radians(85);
  face.session.quadrilateral_planarity_threshold_value = vx_radians(72);
}

polygon ellipse(vec2 centre, vec2 radii, int segments) {
  polygon points;
  for (int i = 0; i < segments; ++i) {
    points.push_back(centre +
                     vec2{radii.x * std::cos(2 * pi * i / segments), radii.y * std::sin(2 * pi * i / segments)});
  }
  return points;
}

// Starts at a corner: subdivision keeps the vertex where a closed line starts, and every other one.
polygon loop(vec2 min, vec2 max, int u_segments, int v_segments) { return rectangle(min, max, u_segments, v_segments); }

void add_frame(test_face& face) {
  face.add_loop(loop({0, 0}, {1, 1}, 20, 20));
  face.add_loop(loop({0.3, 0.3}, {0.7, 0.7}, 8, 8));
}

double add_plate(test_face& face) {
  const polygon outer = ellipse({}, {1, 0.8}, 114), hole = ellipse({0.2, 0.1}, {0.25, 0.25}, 32);
  face.add_loop(outer);
  face.add_loop(hole);
  return polygon_area(outer) - polygon_area(hole);
}

TEST(Quads, FollowARectangularBoundaryExactly) {
  for (const bool optimise : {true, false}) {
    for (const mesh2d_element_generation elements : {quad_dominant, full_quad}) {
      test_face face(elements == full_quad ? 0.1 : 0.05);
      ask_for(face, elements);
      face.session.optimise = optimise;
      add_frame(face);
      const census c = compute(face, 0.84);
      EXPECT_EQ(c.triangles, 0);
      EXPECT_EQ(c.quads, 336);
      EXPECT_LT(c.worst_cosine, 0.01);
    }
  }
}

TEST(Quads, DominateACurvedFaceWithinTheSkewLimit) {
  for (const double skew : {60.0, 30.0}) {
    test_face face(0.05);
    ask_for(face, quad_dominant);
    face.session.quadrilateral_equiangle_skew = vx_radians(skew);
    const census c = compute(face, add_plate(face));
    EXPECT_GT(c.quads, 5 * c.triangles);
    EXPECT_LE(c.worst_cosine, std::sin(vx_radians(skew)));
  }
}

TEST(Quads, AreDeliveredAsHalvesOnRequest) {
  test_face face(0.05);
  ask_for(face, quad_dominant);
  face.session.rectangle_triangles = true;
  add_frame(face);
  const census c = compute(face, 0.84);
  EXPECT_EQ(c.quads, 0);
  EXPECT_EQ(c.triangles, 672);
}

TEST(Quads, FollowTheAxesOfTheMetricWithMeshflow) {
  const auto share_along_axes = [](int meshflow) {
    test_face face;
    face.use_metric([](vec2) { return kelvra_metric::isotropic(0.05); });
    ask_for(face, quad_dominant);
    face.session.meshflow = meshflow;
    const census c = compute(face, add_plate(face));
    const auto is_along = [&](const auto& side) {
      const vec2 d = normalized(face.session.result->vertex(side.first.first).uv -
                                face.session.result->vertex(side.first.second).uv);
      return std::max(std::abs(d.x), std::abs(d.y)) > std::cos(vx_radians(15));
    };
    return 1.0 * std::ranges::count_if(c.side_uses, is_along) / c.side_uses.size();
  };
  EXPECT_GT(share_along_axes(1), share_along_axes(0) + 0.2);
}

// A star with a hole and an inner line, at graded sizes that do not match its boundary. Returns its area.
double add_random_face(test_face& face, int seed) {
  std::mt19937 random(seed);
  const auto between = [&](double low, double high) { return low + (high - low) * (random() % 1000) / 1000; };
  const double h = between(0.08, 0.2), grading = between(0, 0.5);
  face.size = [=](vec2 uv) { return h * (1 + grading * uv.x); };
  polygon corners = ellipse({}, {1, 1}, 5 + seed % 7), outer;
  for (vec2& corner : corners) corner *= between(0.6, 1.2);
  for (size_t i = 0; i < corners.size(); ++i) {
    const int segments = 2 + 2 * (random() % 4);
    for (int j = 1; j <= segments; ++j)
      outer.push_back(lerp(corners[i], corners[(i + 1) % corners.size()], 1.0 * j / segments));
  }
  const polygon hole = ellipse({-0.1, 0}, {between(0.1, 0.2), between(0.1, 0.2)}, 6 + 2 * (seed % 5));
  face.add_loop(outer);
  face.add_loop(hole);
  face.add_chain({{0.25, -0.15}, {0.27, 0}, {0.25, 0.15}});
  return polygon_area(outer) - polygon_area(hole);
}

// Each cycle of the fronts polls the host once, which lets a test watch the generation from cycle to cycle.
struct generation_cycle {
  double merge_radius;
  bool first_pass;
  int vertex_count;  // when the cycle starts
};

std::vector<generation_cycle> generate_watched(test_face& face) {
  struct watch {
    const test_face* face;
    std::vector<generation_cycle> cycles;
    static vornix_status poll(int32_t* stop, void* data) {
      watch& self = *static_cast<watch*>(data);
      const kelvra_mesh2d& mesh = *self.face->session.mesh2d;
      self.cycles.push_back({mesh.relaxation, mesh.first_pass, mesh.vertex_count()});
      *stop = 0;
      return VORNIX_OK;
    }
  };
  watch seen{&face, {}};
  face.session.interrupt_fn = watch::poll;
  face.session.interrupt_data = &seen;
  EXPECT_EQ(face.mesh_boundary(), VX_OK);
  seen.cycles.clear();
  EXPECT_EQ(kelvra_mesh2d_generate(face.mesh()), VX_OK);
  face.session.interrupt_fn = nullptr;
  return seen.cycles;
}

// With `meshflow` the merge radius is 0.6 for three cycles and then grows by 0.02 a cycle up to 0.8, and a second
// pass follows the first; without, the radius stays and there is one pass.
TEST(Quads, MeshflowWidensTheMergeRadiusAndMeshesInTwoPasses) {
  for (const int meshflow : {0, 1}) {
    SCOPED_TRACE(meshflow);
    test_face face;
    face.use_metric([](vec2) { return kelvra_metric::isotropic(0.05); });
    ask_for(face, quad_dominant);
    face.session.meshflow = meshflow;
    add_plate(face);
    const std::vector<generation_cycle> cycles = generate_watched(face);

    ASSERT_GE(cycles.size(), 4u);
    int first_pass_cycles = 0;
    for (size_t i = 0; i < cycles.size(); ++i) {
      const int widened = meshflow ? std::max(static_cast<int>(i) - 2, 0) : 0;
      EXPECT_NEAR(cycles[i].merge_radius, std::min(0.6 + 0.02 * widened, 0.8), 1e-12) << "cycle " << i + 1;
      first_pass_cycles += cycles[i].first_pass;
      if (i > 0 && !cycles[i - 1].first_pass) {
        EXPECT_FALSE(cycles[i].first_pass) << "cycle " << i + 1;
      }
    }
    EXPECT_EQ(first_pass_cycles > 0, meshflow == 1);
    EXPECT_LT(first_pass_cycles, static_cast<int>(cycles.size())) << "a second pass";
    EXPECT_EQ(cycles.back().merge_radius, meshflow ? 0.8 : 0.6);
  }
}

// The first pass of `meshflow` leaves alone what it cannot align with the axes of the metric; the second starts again
// from every accepted triangle and fills what is left, which on some of these faces takes new vertices.
TEST(Quads, TheSecondMeshflowPassFillsWhatTheFirstLeft) {
  int added = 0;
  for (int seed = 0; seed < 10; ++seed) {
    test_face face;
    ask_for(face, quad_dominant);
    face.session.meshflow = 1;
    add_random_face(face, seed);
    const std::vector<generation_cycle> cycles = generate_watched(face);
    const auto second = std::ranges::find_if(cycles, [](const generation_cycle& c) { return !c.first_pass; });
    ASSERT_NE(second, cycles.end()) << seed;
    added += cycles.back().vertex_count - second->vertex_count;
  }
  EXPECT_GT(added, 0);
}

// Restarted from every accepted triangle, the second pass fronts the regions that the first left and nothing else: on
// a sphere, whose metric is smooth, the triangles that stay between the quadrilaterals are well shaped.
TEST(Quads, TheSecondMeshflowPassLeavesWellShapedTrianglesOnASphere) {
  mesher_run run("sphere");
  ASSERT_EQ(
      run.compute(
          {{"element_generation", "quad_dominant"}, {"optimise_meshflow", "yes"}, {"global_physical_size", "0.03r"}}),
      VORNIX_OK)
      << run.log();
  const mesh_report report = run.report();
  EXPECT_TRUE(is_sound_solid(report, 2));
  EXPECT_GT(report.triangle_quality.min, 0.6);
}

TEST(Quads, KeepTheWorkingMeshValidOnRandomFaces) {
  for (int seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE(seed);
    test_face face;
    ask_for(face, quad_dominant);
    face.session.avoid_triangles_near_boundary = seed % 2 == 0;
    face.session.meshflow = seed % 3 == 0;
    add_random_face(face, seed);
    ASSERT_EQ(face.mesh_boundary(), VX_OK);
    kelvra_mesh2d& mesh = face.mesh();
    ASSERT_EQ(kelvra_mesh2d_generate(mesh), VX_OK);
    ASSERT_TRUE(is_valid(mesh));
    kelvra_mesh2d_optimise_quads(mesh);
    ASSERT_TRUE(is_valid(mesh));
    for (int t = 1; t <= mesh.triangle_count(); ++t) {
      if (mesh.partner(t) == 0) continue;
      const auto [a, b, c, d] = kelvra_mesh2d_pair_quad(mesh, t, mesh.partner_edge(t));
      ASSERT_GT(mesh.uv_area(a, b, c), 0);
    }
  }
}

TEST(Quads, PushTrianglesOffTheBoundaryOnRequest) {
  int on_boundary[2] = {};
  for (int seed = 0; seed < 20; ++seed) {
    for (const bool avoid : {false, true}) {
      test_face face;
      ask_for(face, quad_dominant);
      face.session.avoid_triangles_near_boundary = avoid;
      on_boundary[avoid] += compute(face, add_random_face(face, seed)).boundary_triangles;
    }
  }
  EXPECT_LT(4 * on_boundary[true], on_boundary[false]);
}

TEST(FullQuads, LeaveNoTriangleOnRandomFaces) {
  for (int seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE(seed);
    test_face face;
    ask_for(face, full_quad);
    face.session.optimise = seed % 2 == 0;
    EXPECT_EQ(compute(face, add_random_face(face, seed)).triangles, 0);
  }
}

// Every other vertex of the hole is held back, and comes back far from the edge that stood in for it.
TEST(FullQuads, StayConvexBesideAJaggedHole) {
  for (int seed = 0; seed < 24; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    test_face face(0.15);
    ask_for(face, full_quad);
    face.session.optimise = seed % 3 != 0;
    polygon hole = ellipse({}, {1, 1}, 12);
    for (vec2& point : hole) point *= 0.25 + 0.0015 * (random() % 100);
    face.add_loop(loop({-1, -1}, {1, 1}, 16, 16));
    face.add_loop(hole);
    EXPECT_EQ(compute(face, 4 - polygon_area(hole)).concave, 0);
  }
}

// Pairing the two triangles of this face would give a corner of 179.9 degrees that nothing can move.
TEST(FullQuads, HaveNoFlatCornerOnTheBoundary) {
  test_face face(10);
  ask_for(face, full_quad);
  face.session.quadrilateral_equiangle_skew = 0;
  face.add_loop({{0, 0}, {0.5, -0.0005}, {1, -0.001}, {1.5, -0.0005}, {2, 0}, {1.5, 0.5}, {1, 1}, {0.5, 0.5}});
  EXPECT_LT(compute(face, 1.001).worst_cosine, 0.99);
}

// The corner at the first vertex is straight between the held-back vertices on either side, or sharp, while the coarse
// sides there make a triangle whose third side crosses the face. A straight corner is parted by a second element; a
// sharp one is not, which would only make it sharper.
TEST(FullQuads, PartAStraightCornerOnTheBoundaryOnly) {
  const polygon straight = {{0, 0}, {0.5, 0}, {1, 0.3}, {0.55, 0.95}, {0, 1.5}, {-0.55, 0.95}, {-1, 0.3}, {-0.5, 0}};
  const polygon sharp = {{0, 0},     {0.5, -0.04}, {1, -0.0875}, {1.25, -0.04},
                         {1.5, 0},   {1.25, 0.04}, {1, 0.0875},  {0.5, 0.04}};
  const struct {
    const char* corner;
    const polygon& points;
    int elements_there;
    double worst_cosine;
  } cases[] = {
      {"straight", straight, 2, 0.97},
      {"sharp", sharp, 1, std::cos(vx_radians(8))},
  };
  for (const auto& [corner, points, elements_there, worst_cosine] : cases) {
    SCOPED_TRACE(corner);
    test_face face(10);
    ask_for(face, full_quad);
    face.add_loop(points);
    const census c = compute(face, polygon_area(points));
    EXPECT_EQ(c.triangles, 0);
    EXPECT_LT(c.worst_cosine, worst_cosine);
    const auto has_first_vertex = [](const kelvra_mesh2d_element& element) {
      const int* end = element.vertices + element.node_count;
      return std::find(element.vertices, end, 1 + kMesh2dCornerCount) != end;
    };
    EXPECT_EQ(std::ranges::count_if(face.elements(), has_first_vertex), elements_there);
  }
}

TEST(FullQuads, RefuseALineThatCannotBeHalved) {
  for (const int segments : {7, 4}) {
    test_face face(0.2);
    ask_for(face, full_quad);
    face.add_loop(loop({0, 0}, {1, 1}, 10, 10));
    face.add_loop(ellipse({0.5, 0.5}, {0.2, 0.2}, segments));
    EXPECT_EQ(face.compute(), VX_ERROR) << segments;
  }
}

TEST(FullQuads, KeepTheVertexThatAClosedLineShares) {
  test_face face(0.2);
  ask_for(face, full_quad);
  face.add_loop(loop({0, 0}, {1, 1}, 10, 10));
  const int middle = face.add_vertex({0.5, 0.1}), tip = face.add_vertex({0.5, 0.2});
  face.add_edge(5, middle, mesh2d_edge_type::internal, 2);
  face.add_edge(middle, tip, mesh2d_edge_type::internal, 2);
  EXPECT_EQ(compute(face, 1).triangles, 0);
}

TEST(FullQuads, LeaveTrianglesOnlyOnDegenerateEdges) {
  for (const int degenerate_sides : {1, 2, 3}) {
    test_face face(10);
    ask_for(face, full_quad);
    const vec2 corners[] = {{0, 0}, {1, 0}, {0, 1}};
    for (const vec2 corner : corners) face.add_vertex(corner);
    for (int i = 0; i < 3; ++i) {
      const int from = i + 1, to = (i + 1) % 3 + 1;
      if (i < degenerate_sides) {
        face.add_edge(from, to, mesh2d_edge_type::degenerate, from);
        continue;
      }
      const int middle = face.add_vertex(midpoint(corners[from - 1], corners[to - 1]));
      face.add_edge(from, middle, mesh2d_edge_type::boundary, from);
      face.add_edge(middle, to, mesh2d_edge_type::boundary, from);
    }
    EXPECT_EQ(compute(face, 0.5).triangles, 4 - degenerate_sides);
  }

  test_face face(0.25);
  ask_for(face, full_quad);
  polygon sides = rectangle({0, 0}, {1, 1}, 8, 8);
  sides.resize(25);
  face.add_chain(sides, mesh2d_edge_type::boundary);
  face.add_edge(25, 1, mesh2d_edge_type::degenerate, 2);
  EXPECT_EQ(compute(face, 1).triangles, 1);
}

// A vertex close to the hole makes a triangle so flat that the midpoint of its coarse edge lies beyond it.
TEST(FullQuads, MakeRoomForTheMidpointsOfAHole) {
  for (const bool repair : {false, true}) {
    test_face face(10);
    ask_for(face, full_quad);
    face.add_loop(loop({-2, -2}, {2, 2}, 2, 2));
    // Started at -45 degrees, so that the coarse edge from there to 45 degrees passes the vertex.
    polygon hole = ellipse({}, {1, 1}, 8);
    std::rotate(hole.begin(), hole.end() - 1, hole.end());
    face.add_loop(hole);
    face.add_vertex({0.92, 0.5});
    ASSERT_EQ(face.mesh_boundary(), VX_OK);
    kelvra_mesh2d& mesh = face.mesh();
    kelvra_mesh2d_allocate_quad_partners(mesh);
    if (repair) {
      ASSERT_EQ(kelvra_mesh2d_fix_boundary_midpoints(mesh), VX_OK);
      ASSERT_TRUE(is_valid(mesh));
    }
    ASSERT_EQ(kelvra_mesh2d_full_quad_convert(mesh), VX_OK);
    int folded = 0;
    for (int t = 1; t <= mesh.triangle_count(); ++t) {
      const auto [a, b, c] = mesh.triangles[t].vertices;
      folded += mesh.is_usable(t) && mesh.uv_area(a, b, c) < 0;
    }
    EXPECT_EQ(folded == 0, repair) << folded;
  }
}

// A coarse boundary so long that its triangles have their common side across the corner at the first vertex, between
// the held-back vertices (0.5, h) and (-0.5, h): a corner of 180 - 2 atan(2 h) degrees, 168.6 for h = 0.05 and 157.4 for
// h = 0.1. One flatter than 165 degrees in space is parted, though it does not turn into the face: the triangle there
// is flipped.
TEST(FullQuads, PartAStraightCornerOfALoneTriangle) {
  const struct {
    double h;
    int triangles_there;  // after the repair
  } cases[] = {{0, 2}, {0.05, 2}, {0.1, 1}};
  for (const auto& [h, triangles_there] : cases) {
    SCOPED_TRACE(h);
    for (const bool repair : {false, true}) {
      test_face face(10);
      ask_for(face, full_quad);
      face.add_loop({{0, 0}, {0.5, h}, {1, 0.15}, {0.52, 4.075}, {0, 8}, {-0.52, 4.075}, {-1, 0.15}, {-0.5, h}});
      ASSERT_EQ(face.mesh_boundary(), VX_OK);
      kelvra_mesh2d& mesh = face.mesh();
      kelvra_mesh2d_allocate_quad_partners(mesh);
      if (repair) {
        ASSERT_EQ(kelvra_mesh2d_fix_boundary_midpoints(mesh), VX_OK);
        ASSERT_TRUE(is_valid(mesh));
      }
      const int corner = 1 + kMesh2dCornerCount;
      int there = 0;
      for (int t = 1; t <= mesh.triangle_count(); ++t) there += mesh.is_usable(t) && mesh.triangles[t].has_vertex(corner);
      EXPECT_EQ(there, repair ? triangles_there : 1);
    }
  }
}

}  // namespace
