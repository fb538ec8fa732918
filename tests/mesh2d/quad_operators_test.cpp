// Each operator on the pattern that it is for, and on one that it must leave alone.
#include "mesh2d/quads/quad_operators.h"

#include "mesh2d/front/front.h"
#include "test_face.h"
#include "validator.h"

namespace {

// Elements over the points of the outline, then the inner ones, from 0. A quadrilateral is split from its first corner.
struct patch {
  polygon outline, inner;
  std::vector<std::vector<int>> elements;
};

int vertex_of(int point) { return point + kMesh2dCornerCount + 1; }

// The inner edges are constrained just long enough to get them into the triangulation.
void build(test_face& face, const patch& p) {
  face.add_loop(p.outline);
  for (const vec2 point : p.inner) face.add_vertex(point);
  for (const std::vector<int>& e : p.elements) {
    for (size_t i = 0; i < e.size(); ++i)
      face.add_edge(e[i] + 1, e[(i + 1) % e.size()] + 1, mesh2d_edge_type::internal);
    face.add_edge(e[0] + 1, e[2] + 1, mesh2d_edge_type::internal);
  }
  ASSERT_EQ(face.mesh_boundary(), VX_OK);

  kelvra_mesh2d& mesh = face.mesh();
  for (auto& triangle : mesh.triangles) {
    std::ranges::replace(triangle.edge_type, mesh2d_edge_type::internal, mesh2d_edge_type::none);
  }
  for (auto& edge : mesh.edge_hash) edge.present = edge.type != mesh2d_edge_type::internal;
  mesh.boundary_vertex_count = kMesh2dCornerCount + vx_count(p.outline);
  kelvra_mesh2d_allocate_quad_partners(mesh);
  for (const std::vector<int>& e : p.elements) {
    const int t = kelvra_mesh2d_find_edge_triangle(mesh, vertex_of(e[0]), vertex_of(e[1]));
    if (e.size() == 4) kelvra_mesh2d_pair(mesh, t, mesh.triangles[t].corner_of(vertex_of(e[1])));
  }
}

const polygon kSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
const polygon kStrip = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}};
const polygon kEll = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1.2}, {0, 1}};

const patch kSplitSquare{kSquare, {}, {{0, 1, 2}, {0, 2, 3}}};
const patch kSharpRhombus{{{0, 0}, {1, 0}, {2, 0.2}, {1, 0.2}}, {}, {{0, 1, 2, 3}}};
const patch kOppositeWings{kStrip, {}, {{0, 1, 5}, {1, 2, 4, 5}, {2, 3, 4}}};
const patch kOppositeWingsTurned{kStrip, {}, {{0, 1, 5}, {2, 4, 5, 1}, {2, 3, 4}}};
const patch kCornerWings{kEll, {}, {{0, 1, 5}, {1, 3, 4, 5}, {1, 2, 3}}};
const patch kCornerWingsTurned{kEll, {}, {{0, 1, 5}, {3, 4, 5, 1}, {1, 2, 3}}};
const patch kThreeFan{{{0, 0}, {1, 0}, {0, 1}}, {{0.3, 0.3}}, {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}}};
const patch kFourFan{kSquare, {{0.5, 0.5}}, {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}}};
const patch kTwoAndQuad{kSquare, {{0.7, 0.7}}, {{0, 1, 4, 3}, {1, 2, 4}, {2, 3, 4}}};
const patch kThreeAndQuad{
    {{0, 0}, {1, 0}, {1, 1}, {0.5, 1.5}, {0, 1}}, {{0.5, 0.6}}, {{0, 1, 5}, {1, 2, 5}, {4, 0, 5}, {5, 2, 3, 4}}};
const patch kOneAndTwoQuads{
    {{0, 0}, {1, 0}, {1.2, 1}, {0.5, 1.4}, {-0.2, 1}}, {{0.45, 0.5}}, {{0, 1, 5}, {5, 1, 2, 3}, {5, 3, 4, 0}}};
const patch kWedge{{{0, 0}, {1, -0.3}, {2, 0}, {2.3, 1}, {2, 2}, {1, 2.3}, {0, 2}, {-0.3, 1}},
                   {{0.7, 1}, {1.3, 1}},
                   {{8, 1, 9, 5}, {0, 1, 8, 7}, {7, 8, 5, 6}, {1, 2, 3, 9}, {9, 3, 4, 5}}};
const patch kTipToTip{{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}},
                      {{1.5, 1}},
                      {{1, 2, 10}, {10, 2, 3, 4}, {10, 4, 5, 6}, {6, 7, 10}, {10, 7, 8, 9}, {10, 9, 0, 1}}};
const patch kTwins{{{-1, -1}, {0, -1.5}, {1, -1}, {1.2, 0.1}, {1, 1}, {0, 1.5}, {-1, 1}, {-1.2, -0.1}},
                   {{-0.3, 0.1}, {0.3, -0.1}},
                   {{8, 7, 0}, {8, 0, 1, 9}, {8, 9, 4, 5}, {8, 5, 6, 7}, {9, 3, 4}, {9, 1, 2, 3}}};
// The best cut of this pentagon is a square under a roof.
const patch kHouse{{{0, 0}, {1, 0}, {1, 1}, {0.5, 1.8}, {0, 1}}, {}, {{0, 1, 4}, {1, 2, 3, 4}}};

struct operator_case {
  const char* name;
  vx_status (*run)(const kelvra_mesh2d_quad_job&);
  const patch& before;
  int triangles, quads;
};

const operator_case kCases[] = {
    {"pair", kelvra_mesh2d_pair_triangles, kSplitSquare, 0, 1},
    {"dissolve", kelvra_mesh2d_dissolve_invalid_quads, kSharpRhombus, 2, 0},
    {"dissolve nothing", kelvra_mesh2d_dissolve_invalid_quads, kOppositeWings, 2, 1},
    {"opposite", kelvra_mesh2d_repair_opposite_triangles, kOppositeWings, 0, 2},
    {"opposite, turned", kelvra_mesh2d_repair_opposite_triangles, kOppositeWingsTurned, 0, 2},
    {"not opposite", kelvra_mesh2d_repair_opposite_triangles, kCornerWings, 2, 1},
    {"corner", kelvra_mesh2d_repair_corner_triangles, kCornerWings, 0, 2},
    {"corner, turned", kelvra_mesh2d_repair_corner_triangles, kCornerWingsTurned, 0, 2},
    {"no corner", kelvra_mesh2d_repair_corner_triangles, kOppositeWings, 2, 1},
    {"fan of three", kelvra_mesh2d_remove_vertex_all_triangles, kThreeFan, 1, 0},
    {"fan of four", kelvra_mesh2d_remove_vertex_all_triangles, kFourFan, 0, 1},
    {"two", kelvra_mesh2d_remove_vertex_two_triangles, kTwoAndQuad, 0, 1},
    {"not two", kelvra_mesh2d_remove_vertex_two_triangles, kThreeAndQuad, 3, 1},
    {"three", kelvra_mesh2d_remove_vertex_three_triangles, kThreeAndQuad, 1, 1},
    {"one", kelvra_mesh2d_remove_vertex_one_triangle, kOneAndTwoQuads, 3, 0},
    {"twins", kelvra_mesh2d_merge_triangle_vertices, kTwins, 0, 4},
    {"wedge", kelvra_mesh2d_collapse_quad_diagonal, kWedge, 0, 4},
    {"split", kelvra_mesh2d_split_vertex, kTipToTip, 8, 2},
    {"split and pair", kelvra_mesh2d_optimise_sequence, kTipToTip, 0, 6},
};

constexpr kelvra_mesh2d_quad_limits kLimits{.max_corner_cos = {0.95, 0.95}, .check_convex_uv = true};

bool every_quad_accepted(kelvra_mesh2d& mesh) {
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    if (!mesh.is_usable(t) || mesh.partner(t) == 0) continue;
    if (!kelvra_mesh2d_quad_acceptable(mesh, mesh2d_corners(mesh, t), kLimits, mesh2d_quad_place::interior)) return false;
  }
  return true;
}

void apply(vx_status (*run)(const kelvra_mesh2d_quad_job&), kelvra_mesh2d& mesh) {
  const kelvra_mesh2d_work_arrays work_arrays(mesh);
  const int stamp = 2;
  ASSERT_EQ(run({mesh, &stamp, kLimits, kelvra_mesh2d_improving_flip_params(mesh)}), VX_OK);
  EXPECT_TRUE(is_valid(mesh));
}

TEST(QuadOperators, TransformTheirPatterns) {
  for (const operator_case& c : kCases) {
    SCOPED_TRACE(c.name);
    test_face face;
    ASSERT_NO_FATAL_FAILURE(build(face, c.before));
    kelvra_mesh2d& mesh = face.mesh();
    apply(c.run, mesh);

    int triangles = 0, halves = 0;
    for (int t = 1; t <= mesh.triangle_count(); ++t) {
      if (mesh.is_usable(t)) ++(mesh.partner(t) == 0 ? triangles : halves);
    }
    EXPECT_EQ(triangles, c.triangles);
    EXPECT_EQ(halves, 2 * c.quads);
    EXPECT_TRUE(every_quad_accepted(mesh));
  }
}

// The elements of the patch that are paired with each other, by their place in its list, after pairing lone triangles.
struct pairing_case {
  const char* name;
  patch before;
  std::vector<std::pair<int, int>> pairs;
};

// A square between two wings that each make a poorer but acceptable quadrilateral with it; long rectangles whose
// shapes (about 207 and 829) only the last threshold takes; one too long for any; a triangle between two wings whose
// quadrilaterals with it have the shapes 2.82 and 4.18, of which the second pass takes the first whichever side of the
// triangle comes first.
const pairing_case kPairings[] = {
    {"square before wings",
     {{{0, 0}, {1, 0}, {1.8, 0.5}, {1, 1}, {0, 1}, {-0.8, 0.5}}, {}, {{0, 1, 3}, {0, 3, 4}, {1, 2, 3}, {4, 5, 0}}},
     {{0, 1}}},
    {"long rectangle", {{{0, 0}, {10, 0}, {10, 0.02}, {0, 0.02}}, {}, {{0, 1, 2}, {0, 2, 3}}}, {{0, 1}}},
    {"longer rectangle, within the last threshold", {{{0, 0}, {10, 0}, {10, 0.005}, {0, 0.005}}, {}, {{0, 1, 2}, {0, 2, 3}}}, {{0, 1}}},
    {"too long", {{{0, 0}, {10, 0}, {10, 0.002}, {0, 0.002}}, {}, {{0, 1, 2}, {0, 2, 3}}}, {}},
    {"two poor wings, the poorer across the long side", {{{0, 0}, {1, 0}, {0.6, 0.6}, {0, 1}, {-0.15, 0.5}}, {}, {{0, 1, 3}, {1, 2, 3}, {3, 4, 0}}}, {{0, 2}}},
    {"two poor wings, the poorer across the short side", {{{0, 0}, {1, 0}, {0.65, 0.65}, {0, 1}, {-0.1, 0.5}}, {}, {{0, 1, 3}, {1, 2, 3}, {3, 4, 0}}}, {{0, 1}}},
};

TEST(QuadOperators, PairTheSquarestFirstAndThePoorestLast) {
  for (const pairing_case& c : kPairings) {
    SCOPED_TRACE(c.name);
    test_face face;
    ASSERT_NO_FATAL_FAILURE(build(face, c.before));
    kelvra_mesh2d& mesh = face.mesh();
    apply(kelvra_mesh2d_pair_triangles, mesh);
    std::vector<int> triangle;
    for (const std::vector<int>& e : c.before.elements) {
      triangle.push_back(kelvra_mesh2d_find_edge_triangle(mesh, vertex_of(e[0]), vertex_of(e[1])));
    }
    std::vector<int> expected(triangle.size(), 0);
    for (const auto& [first, second] : c.pairs) expected[first] = triangle[second], expected[second] = triangle[first];
    for (size_t i = 0; i < triangle.size(); ++i) EXPECT_EQ(mesh.partner(triangle[i]), expected[i]) << i;
  }
}

TEST(QuadOperators, ShiftATriangleToTheBestCut) {
  test_face face;
  ASSERT_NO_FATAL_FAILURE(build(face, kHouse));
  kelvra_mesh2d& mesh = face.mesh();
  apply(kelvra_mesh2d_shift_triangle, mesh);
  const int roof = kelvra_mesh2d_find_edge_triangle(mesh, vertex_of(4), vertex_of(2));
  EXPECT_TRUE(mesh2d_is_lone(mesh, roof));
  EXPECT_NE(mesh.partner(kelvra_mesh2d_find_edge_triangle(mesh, vertex_of(0), vertex_of(1))), 0);
}

// The pentagon (a, b1, X, Y, b2) turns inwards at b1, so the cut from the apex a to X would fold the lone triangle
// (a, b1, b2) onto the quadrilateral's half: though its shapes gain most, it is passed over for the next best, which
// leaves (b1, X, Y) alone and makes (a, b1, Y, b2) the quadrilateral.
TEST(QuadOperators, ShiftATriangleByNoCutThatFoldsIt) {
  const polygon pentagon = {{2.9125, -0.8402}, {3.0689, 0.0342}, {6.2465, 0.4166}, {1.9572, 2.796}, {0, 0}};
  test_face face;
  ASSERT_NO_FATAL_FAILURE(build(face, {pentagon, {}, {{0, 1, 4}, {1, 2, 3, 4}}}));
  kelvra_mesh2d& mesh = face.mesh();
  apply(kelvra_mesh2d_shift_triangle, mesh);
  const int quad = kelvra_mesh2d_find_edge_triangle(mesh, vertex_of(0), vertex_of(1));
  ASSERT_NE(mesh.partner(quad), 0);
  EXPECT_TRUE(std::ranges::is_permutation(mesh2d_corners(mesh, quad),
                                          kelvra_mesh2d_quad{vertex_of(0), vertex_of(1), vertex_of(3), vertex_of(4)}));
  const int ear = kelvra_mesh2d_find_edge_triangle(mesh, vertex_of(1), vertex_of(2));
  EXPECT_TRUE(mesh2d_is_lone(mesh, ear));
  EXPECT_TRUE(mesh.triangles[ear].has_vertex(vertex_of(3)));
  EXPECT_TRUE(every_quad_accepted(mesh));
}

// A flat lone triangle under a square, symmetric about the triangle's apex a: the ears (a, b1, X) and (Y, b2, a) of
// the pentagon are mirror images with equal gains, and the first one listed is taken. Cutting it off needs the
// square's diagonal to end at X, which one of the two splits of the square must turn first.
TEST(QuadOperators, ShiftATriangleToTheFirstOfEqualCuts) {
  const polygon pentagon = {{3, -1}, {6, 0}, {6, 2}, {0, 2}, {0, 0}};  // a, b1, X, Y, b2
  for (const std::vector<int>& square : {std::vector<int>{1, 2, 3, 4}, std::vector<int>{2, 3, 4, 1}}) {
    SCOPED_TRACE(square[0]);
    test_face face;
    ASSERT_NO_FATAL_FAILURE(build(face, {pentagon, {}, {{0, 1, 4}, square}}));
    kelvra_mesh2d& mesh = face.mesh();
    apply(kelvra_mesh2d_shift_triangle, mesh);
    const int ear = kelvra_mesh2d_find_edge_triangle(mesh, vertex_of(0), vertex_of(1));
    EXPECT_TRUE(mesh.triangles[ear].has_vertex(vertex_of(2)));
    EXPECT_TRUE(mesh2d_is_lone(mesh, ear));
    const int quad = kelvra_mesh2d_find_edge_triangle(mesh, vertex_of(3), vertex_of(4));
    ASSERT_NE(mesh.partner(quad), 0);
    EXPECT_TRUE(std::ranges::is_permutation(mesh2d_corners(mesh, quad),
                                            kelvra_mesh2d_quad{vertex_of(0), vertex_of(2), vertex_of(3), vertex_of(4)}));
    EXPECT_TRUE(every_quad_accepted(mesh));
  }
}

// Lone triangles on two sides of a quadrilateral that meet at (1, 0) are joined to it by a new diagonal up to
// (1, 1.2). Under `meshflow` that diagonal must follow an axis of the metric at one of its ends.
TEST(QuadOperators, RepairCornersAlongTheFlowOnly) {
  const float r = static_cast<float>(std::sqrt(0.5));
  const struct {
    const char* name;
    kelvra_metric metric;
    int lone;
  } cases[] = {
      {"along the axes", kelvra_metric{{1, 0, 0}, {0, 1, 0}, {1, 1, 1}}, 0},
      {"across the axes", kelvra_metric{{r, r, 0}, {-r, r, 0}, {1, 1, 1}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_face face;
    ASSERT_NO_FATAL_FAILURE(build(face, kCornerWings));
    kelvra_mesh2d& mesh = face.mesh();
    mesh.meshflow = 1;
    for (int v = 1; v <= mesh.vertex_count(); ++v) mesh.sizes[v].metric = c.metric;
    apply(kelvra_mesh2d_repair_corner_triangles, mesh);
    int lone = 0;
    for (int t = 1; t <= mesh.triangle_count(); ++t) lone += mesh2d_is_lone(mesh, t);
    EXPECT_EQ(lone, c.lone);
  }
}

// The quadrilateral wedged between the two inner vertices of the wedge, each a corner of three quadrilaterals, closes
// onto one vertex in the middle of its diagonal, (1, 1), which is on the surface there.
TEST(QuadOperators, CollapseADiagonalToItsMiddle) {
  test_face face;
  face.surface = [](vec2 uv) { return surface_point{{uv.x, uv.y, uv.x * uv.y}, {1, 0, uv.y}, {0, 1, uv.x}}; };
  ASSERT_NO_FATAL_FAILURE(build(face, kWedge));
  kelvra_mesh2d& mesh = face.mesh();
  const vec2 middle = midpoint(mesh.uv(vertex_of(8)), mesh.uv(vertex_of(9)));
  apply(kelvra_mesh2d_collapse_quad_diagonal, mesh);
  std::vector<int> inner;
  for (const int point : {8, 9}) {
    if (mesh.vertices[vertex_of(point)].flags.none(mesh2d_vertex_flag::removed)) inner.push_back(vertex_of(point));
  }
  ASSERT_EQ(inner.size(), 1);
  EXPECT_EQ(mesh.uv(inner[0]), middle);
  EXPECT_LT(distance(mesh.xyz(inner[0]), vec3{1, 1, 1}), 1e-12);
}

// Two lone triangles tip to tip, across the middle of a 3 x 2 rectangle, are split apart where the quadrilaterals
// between them make a straight outline. The outline bent at (3, 1) so that its cosine there is -0.7 is straight enough
// under `meshflow` only, and one bent to -0.4 under neither.
TEST(QuadOperators, SplitAVertexWhereTheOutlineIsStraight) {
  const struct {
    const char* name;
    double bend;  // how far (3, 1) moves out along u
    bool meshflow;
    bool split;
  } cases[] = {
      {"straight", 0, false, true},
      {"bent", std::sqrt(0.3 / 1.7), false, false},
      {"bent, along the flow", std::sqrt(0.3 / 1.7), true, true},
      {"bent further, along the flow", std::sqrt(0.6 / 1.4), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    patch bent = kTipToTip;
    bent.outline[4].x += c.bend;
    test_face face;
    ASSERT_NO_FATAL_FAILURE(build(face, bent));
    kelvra_mesh2d& mesh = face.mesh();
    mesh.meshflow = c.meshflow;
    const int vertices = mesh.vertex_count();
    apply(kelvra_mesh2d_split_vertex, mesh);
    int lone = 0;
    for (int t = 1; t <= mesh.triangle_count(); ++t) lone += mesh.is_usable(t) && mesh2d_is_lone(mesh, t);
    EXPECT_EQ(lone, c.split ? 8 : 2);
    EXPECT_EQ(mesh.vertex_count(), vertices + c.split);
  }
}

TEST(QuadOperators, LeaveAVertexOfTheLayers) {
  test_face face;
  const patch fan{
      {{0, 0}, {1, 0}, {1, 1}, {0.5, 1.5}, {0, 1}}, {{0.5, 0.6}}, {{5, 0, 1, 2}, {2, 3, 5}, {3, 4, 5}, {4, 0, 5}}};
  ASSERT_NO_FATAL_FAILURE(build(face, fan));
  kelvra_mesh2d& mesh = face.mesh();
  mesh.triangles[kelvra_mesh2d_find_edge_triangle(mesh, vertex_of(4), vertex_of(0))].lock = mesh2d_lock::layer;
  apply(kelvra_mesh2d_remove_vertex_three_triangles, mesh);
  EXPECT_TRUE(mesh.vertices[vertex_of(5)].flags.none(mesh2d_vertex_flag::removed));
}

}  // namespace

