/*
 * Checks how lines are cut into segments: how many a size integral gives, where the cuts fall, and
 * which lines later passes cut again. The tests build a small model, let the fixture make the
 * lines and give them samples, often overwrite these by hand, and then run the mesher. A sample
 * pairs an arc length with the size integral up to it, and cuts fall where the integral reaches
 * equal steps. Assigning dcm from its own settings drops all earlier results, so one model can
 * serve several cases.
 */
#include <filesystem>

#include "generate/lines/fixture.h"
#include "util/cad_access.h"

namespace {

const polyline kUnitSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

void expect_coordinates(const std::vector<vec3>& points, int axis, const std::vector<double>& expected) {
  // A wrong count leaves the helper here, before the loop could index past the end of either list.
  ASSERT_EQ(points.size(), expected.size());
  for (size_t i = 0; i < points.size(); ++i) EXPECT_NEAR(points[i][axis], expected[i], 1e-12) << "vertex " << i;
}

// Two squares that share edge 2, along x = 1, which they run in opposite directions.
class TwoSquares : public LineMesher {
 protected:
  TwoSquares() {
    add_polygon(kUnitSquare);
    vornix_cad_face* right = add_face();
    add_edge(right, 5, 2, 5, {{1, 0}, {2, 0}});
    add_edge(right, 6, 5, 6, {{2, 0}, {2, 1}});
    add_edge(right, 7, 6, 3, {{2, 1}, {1, 1}});
    // The same edge as the left square's second, given from point 3 down to point 2. The repeated
    // point makes an interval of no length, so the two uses also differ in their support points.
    downward = add_edge(right, 2, 3, 2, {{1, 1}, {1, 0.7}, {1, 0.7}, {1, 0}});
  }

  vornix_cad_edge* downward;
};

TEST_F(LineMesher, SegmentCountFollowsTheSizeIntegral) {
  using enum kelvra_dcm_elements;
  // The expected counts are for edge 1, the closed edge 5 and the wire. A closed line keeps at
  // least 3 segments, or 6 with full_quad, which otherwise takes the nearest even number: 7.3
  // gives 8 and 4.6 gives 4. Rounding up turns 4.2 into 5 on edges but not on the wire. Four
  // imposed points make 3 segments on an open line and 4 on a closed one, whatever the integral.
  const struct {
    double ideal;
    bool round_up;
    kelvra_dcm_elements elements;
    int imposed_points, open, closed, wire;
  } cases[] = {
      {0.4, false, mixed, 0, 1, 3, 1},     {4.5, false, mixed, 0, 4, 4, 4},     {4.6, false, mixed, 0, 5, 5, 5},
      {4.2, true, mixed, 0, 5, 5, 4},      {7.3, false, full_quad, 0, 8, 8, 8}, {4.6, false, full_quad, 0, 4, 6, 4},
      {0.2, false, full_quad, 0, 2, 6, 1}, {20, false, mixed, 4, 3, 4, 3},
  };
  add_edge(add_polygon(kUnitSquare), 5, 5, 5, circular_arc({0.5, 0.5}, 0.1, 0, 360));
  const double wire_points[] = {0, 0, 1, 1, 0, 1};
  vornix_cad_wire_set_extremities(vornix_cad_wire_new_newton1(cad, 6, 2, wire_points), 6, 7);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.ideal);
    dcm = {dcm.settings};
    dcm.settings.round_up = c.round_up;
    dcm.settings.elements = c.elements;
    build();
    set_size(1);
    for (kelvra_dcm_line* line : std::initializer_list<kelvra_dcm_line*>{&use(1), &use(5), &dcm.wires[0]}) {
      // The last integral is the ideal number of segments. set_size() has to come first, since it
      // makes the sample that is overwritten here.
      line->samples.back().integral = c.ideal;
      line->imposed_point_count = c.imposed_points;
    }
    run();
    EXPECT_EQ(segment_count(1), c.open);
    EXPECT_EQ(segment_count(5), c.closed);
    EXPECT_EQ(dcm.wires[0].vertex_count - 1, c.wire);
  }
}

TEST_F(TwoSquares, GradedSizesCutBothUsesAtTheSamePoints) {
  build();
  set_size(1);
  // Both uses lose their samples, so that the sizes come from the right face's use alone.
  use(2).samples.clear();
  use(2, 1).samples.clear();
  // The integral of 5 gives five segments, cut where it reaches 1, 2, 3 and 4: at arcs 0.1, 0.2,
  // 0.3 and 0.65. This use runs down from y = 1, so the left square sees y = 0.35, 0.7, 0.8 and
  // 0.9.
  dcm.faces[1].uses[3].samples = {{0, 0}, {0.3, 3}, {0.3, 3}, {1, 5}};
  run();
  expect_coordinates(points(dcm.faces[0].uses[1]), 1, {0, 0.35, 0.7, 0.8, 0.9, 1});
}

TEST_F(TwoSquares, ImposedVerticesSurviveSizesAndParity) {
  dcm.settings.dcad = vornix_dcad_new(cad);
  dcm.settings.elements = kelvra_dcm_elements::full_quad;
  vornix_dcad_edge_discretization* imposed = nullptr;
  vornix_dcad_get_edge_discretization(dcm.settings.dcad, downward, &imposed);
  vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED | VORNIX_DISCRETIZATION_FREE_END);
  vornix_dcad_edge_discretization_set_vertex_count(imposed, 3);
  int index = 0;
  // Along the downward edge these are y = 1, 0.9 and 0.25. The list stops short of the end, which
  // is left free and adds y = 0. The three segments stay, although full_quad wants an even number
  // and the size of 0.1 asks for ten.
  for (const double t : {0.0, 0.1, 0.75}) {
    vornix_dcad_edge_discretization_set_vertex_coordinates(imposed, ++index, t, nullptr, vec3{1, 1 - t, 0}.data());
  }
  mesh(0.1);
  expect_coordinates(points(dcm.faces[0].uses[1]), 1, {0, 0.25, 0.9, 1});
}

TEST_F(TwoSquares, LaterPassesRemeshOnlyMarkedLines) {
  mesh(0.25);
  const std::vector<vec3> untouched = points(use(4));
  // The count falls as well as grows, so replaced vertices and edges must leave the tables.
  for (const int count : {10, 1, 3}) {
    // set_size() only raises marks. Without this every line would still be marked from the first
    // mesh.
    clear_marks();
    set_size(1.0 / count, 2);
    kelvra_dcm_remesh(dcm);
    run();
    EXPECT_EQ(segment_count(2), count);
    EXPECT_EQ(points(use(4)), untouched);
    // Vertices are kept for each use, edges once for both uses. Six uses of 4 segments are
    // untouched and edge 2 has two uses: a count of 10 gives 30 + 22 vertices and 24 + 10 edges.
    EXPECT_EQ(vx_count(dcm.vertices), 6 * 5 + 2 * (count + 1));
    EXPECT_EQ(vx_count(dcm.edge_list), 6 * 4 + count);
  }
}

TEST_F(TwoSquares, PeriodicEdgesAreCutAlikeEvenWhenOneAloneIsMarked) {
  build();
  // Edge 4 runs down x = 0 and edge 6 up x = 2, hence the opposite signs.
  const kelvra_dcm_periodic_edge group[] = {{4, 1}, {6, -1}}, unknown[] = {{99, 1}};
  EXPECT_EQ(kelvra_dcm_tie_periodic_edges(dcm, unknown), VX_ERROR);
  ASSERT_EQ(kelvra_dcm_tie_periodic_edges(dcm, group), VX_OK);
  set_size(0.5);
  run();

  clear_marks();
  use(4).to_mesh = true;
  // Three segments, cut at arcs 0.1 and 0.2, which is y = 0.9 and 0.8. Edge 6 must get the same
  // heights although only edge 4 is marked.
  use(4).samples = {{0, 0}, {0.2, 2}, {1, 3}};
  kelvra_dcm_remesh(dcm);
  run();
  EXPECT_TRUE(use(6).to_mesh);
  expect_coordinates(points(use(6)), 1, {0, 0.8, 0.9, 1});
}

TEST_F(LineMesher, UsesOfUnequalLengthShareTheirCuts) {
  add_polygon(kUnitSquare);
  vornix_cad_face* below = add_face();
  add_edge(below, 1, 2, 1, {{1, 0}, {0.5, 0.0005}, {0, 0}});
  add_edge(below, 5, 1, 2, {{0, 0}, {0.5, -1}, {1, 0}});
  mesh(0.1);
  // The bent use is 2 * hypot(0.5, 0.0005) long, about 1.0000005, against 1 for the straight one.
  EXPECT_NEAR(dcm.faces[0].uses[0].length_ratio, 0.5 / std::hypot(0.5, 0.0005), 1e-15);
  EXPECT_EQ(segment_count(1), 10);
}

// Single segments would coincide. Edges 1 and 4 join the same points on different faces, edges 7 and 8 on one face,
// and the wire runs from end to end of edge 5.
TEST_F(LineMesher, LinesBetweenTheSamePointsGetTwoSegments) {
  add_polygon({{0, 0}, {1, 0}, {0, 1}});
  vornix_cad_face* other = add_face(true);
  add_edge(other, 4, 1, 2, {{0, 0}, {0.5, 0.1}, {1, 0}});
  add_edge(other, 5, 2, 5, {{1, 0}, {0, 1}});
  add_edge(other, 6, 5, 1, {{0, 1}, {0, 0}});
  vornix_cad_face* lens = add_face();
  add_edge(lens, 7, 7, 8, {{5, 0}, {6, 0}});
  add_edge(lens, 8, 8, 7, {{6, 0}, {5.5, 0.2}, {5, 0}});
  const double wire_points[] = {1, 0, 0, 0, 0, 1};
  vornix_cad_wire_set_extremities(vornix_cad_wire_new_newton1(cad, 9, 2, wire_points), 2, 5);

  for (const bool manifold : {false, true}) {
    SCOPED_TRACE(manifold ? "preserving manifoldness" : "by default");
    dcm = {dcm.settings};
    dcm.settings.preserve_manifoldness = manifold;
    mesh(10);
    for (const int id : {1, 4, 5, 7, 8}) EXPECT_EQ(segment_count(id), 2) << id;
    // No other line joins points 5 and 1, so edge 6 may keep its single segment.
    EXPECT_EQ(segment_count(6), 1);
    EXPECT_EQ(dcm.wires[0].vertex_count - 1, 2);
  }
}

TEST_F(LineMesher, IncoherentSizesAreRefused) {
  const double wire_points[] = {0, 0, 0, 1, 0, 0};
  vornix_cad_wire_set_extremities(vornix_cad_wire_new_newton1(cad, 1, 2, wire_points), 1, 2);
  dcm.settings.correct_surface_intersections = true;
  // On a wire of length 1 the first size asks for 1e12 segments, more than an int can count; the
  // second gives an integral that is not a number.
  for (const double size : {1e-12, std::nan("")}) {
    dcm = {dcm.settings};
    messages.clear();
    build();
    set_size(size);
    EXPECT_EQ(kelvra_dcm_run(dcm), VX_NO_MEMORY);
    EXPECT_TRUE(sent("incoherent size specification"));
  }
  dcm = {dcm.settings};
  mesh(0.1);
  EXPECT_EQ(dcm.wires[0].vertex_count, 11);
}

// Two billion segments fit a line's count, not a machine's memory: the pass is refused before any is cut.
TEST_F(LineMesher, SizesBeyondTheMemoryAreRefusedAtOnce) {
  const double wire_points[] = {0, 0, 0, 1, 0, 0};
  vornix_cad_wire_set_extremities(vornix_cad_wire_new_newton1(cad, 1, 2, wire_points), 1, 2);
  build();
  set_size(1 / 2e9);
  EXPECT_EQ(kelvra_dcm_run(dcm), VX_NO_MEMORY);
  EXPECT_TRUE(sent("The sizes ask for at least 2e+09 elements")) << messages;
  EXPECT_EQ(vx_count(dcm.vertices), 2);
}

TEST_F(LineMesher, DebugDumpsAreNumberedByFace) {
  // The empty face takes number 1, so the dumps of the polygon must carry number 2.
  add_face();
  add_polygon(kUnitSquare);
  const std::filesystem::path directory = std::filesystem::path(testing::TempDir()) / "line_mesher_dumps";
  std::filesystem::create_directories(directory);
  dcm.settings.debug = true;
  dcm.settings.debug_directory = directory.c_str();
  mesh(0.5);
  for (const char* name : {"ggg.xyz.00002.mesh", "opt.uv.00002.mesh", "test.uv.00002.mesh"}) {
    EXPECT_TRUE(std::filesystem::exists(directory / name)) << name;
  }
  // remove_all counts the directory itself and the six files in it.
  EXPECT_EQ(std::filesystem::remove_all(directory), 1u + 6);
}

}  // namespace
