#include <gtest/gtest.h>

#include <numbers>
#include <random>

#include "mesh2d/delaunay/boundary.h"
#include "mesh2d/delaunay/edge_recovery.h"
#include "test_face.h"
#include "validator.h"

namespace {

using enum mesh2d_edge_type;

void expect_conforming(test_face& face, double inside_area, double island_area = 0) {
  ASSERT_EQ(face.mesh_boundary(), VX_OK);
  const kelvra_mesh2d& mesh = face.mesh();
  EXPECT_TRUE(is_valid(mesh));
  EXPECT_TRUE(std::ranges::all_of(mesh.edge_hash, &kelvra_mesh2d_edge_entry::present));
  EXPECT_NEAR(region_area(mesh, mesh2d_region::inside), inside_area, 1e-9 * inside_area);
  EXPECT_NEAR(region_area(mesh, mesh2d_region::island), island_area, 1e-9 * island_area);
  EXPECT_EQ(mesh.island, island_area > 0);
}

// Every point at its own distance from the centre, between `least` and 1 times `radii`.
polygon jagged_loop(std::mt19937& random, int count, double least, vec2 radii) {
  polygon points;
  for (int i = 0; i < count; ++i) {
    const double angle = 2 * std::numbers::pi * i / count, reach = least + (1 - least) * random() / random.max();
    points.push_back(reach * vec2{radii.x * std::cos(angle), radii.y * std::sin(angle)});
  }
  return points;
}

TEST(Boundary, RegionsFollowTheEdgeTypes) {
  const polygon outer = rectangle({0, 0}, {1, 1}, 10, 10), middle = rectangle({0.3, 0.3}, {0.7, 0.7}, 4, 4);
  const polygon core = rectangle({0.4, 0.4}, {0.6, 0.6});
  const struct {
    const char* name;
    std::vector<std::pair<polygon, mesh2d_edge_type>> loops;
    double inside, island;
  } cases[] = {
      {"four edges", {{core, boundary}}, 0.04, 0},
      {"clockwise", {{{outer.rbegin(), outer.rend()}, boundary}}, 1, 0},
      {"hole", {{outer, boundary}, {middle, boundary}}, 0.84, 0},
      {"piece within a hole", {{outer, boundary}, {middle, degenerate}, {core, boundary}}, 0.88, 0},
      {"internal loop", {{outer, boundary}, {middle, internal}}, 1, 0},
      {"island", {{outer, boundary}, {middle, island}, {core, island_internal}}, 0.84, 0.16},
      {"island around a hole", {{outer, boundary}, {middle, island}, {core, island_boundary}}, 0.84, 0.12},
      {"all island", {{outer, island_degenerate}}, 0, 1},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    test_face face;
    for (const auto& [points, type] : each.loops) face.add_loop(points, type);
    expect_conforming(face, each.inside, each.island);
  }
}

TEST(Boundary, JaggedLoopsAreRecoveredAtAnyStretch) {
  for (unsigned seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const vec2 radii{1, std::pow(0.1, seed % 5)};
    const polygon outer = jagged_loop(random, 8 + random() % 300, 0.3, radii);
    const polygon hole = jagged_loop(random, 3 + random() % 50, 0.2, 0.25 * radii);
    test_face face(0.1);
    face.session.plain_delaunay = seed % 2;
    face.add_loop(outer);
    face.add_loop(hole);
    expect_conforming(face, polygon_area(outer) - polygon_area(hole));
  }
}

TEST(Boundary, LongEdgeIsRecoveredBetweenDenseRows) {
  test_face face;
  face.add_loop(rectangle({0, 0}, {1, 0.01}, 400, 1));
  face.add_chain({{0.01, 0.005}, {0.99, 0.005}});
  expect_conforming(face, 0.01);
}

// Two long rows, inserted one after the other: each vertex of the second row takes the whole fan that the row before
// it left, so the work grows with the square of the rows' length and the host must hear from the stage meanwhile.
TEST(Boundary, LongRowsPollTheHostWhileTheyAreInserted) {
  struct host {
    int polls = 0, stop_at = 0;
    static vornix_status poll(int32_t* stop, void* self) {
      host& asked = *static_cast<host*>(self);
      *stop = ++asked.polls == asked.stop_at;
      return VORNIX_OK;
    }
  };
  for (const int stop_at : {0, 1, 4}) {
    SCOPED_TRACE(stop_at);
    host waiting{.stop_at = stop_at};
    test_face face;
    face.session.interrupt_fn = host::poll;
    face.session.interrupt_data = &waiting;
    face.add_loop(rectangle({0, 0}, {1, 0.2}, 2000, 1));
    if (stop_at == 0) {
      expect_conforming(face, 0.2);
      EXPECT_GE(waiting.polls, 5);
    } else {
      EXPECT_EQ(face.mesh_boundary(), VX_ERROR);
      EXPECT_EQ(waiting.polls, stop_at);
    }
  }
}

TEST(Boundary, BrokenBoundariesFail) {
  const polygon broken[] = {
      {{0, 0}, {1, 1}, {1, 0}, {0, 1}},                          // crosses itself
      {{0, 0}, {1, 0}, {0.5, 0.5}, {1, 1}, {0, 1}, {0.5, 0.5}},  // has a point twice
      {{0, 0}, {1, 0}, {1, 1}, {0.5, 0}, {0, 1}},                // has a point on an edge
      {{0, 0}, {1, 0}, {vx_infinity, 1}},
      {{1, 1}, {1, 1}, {1, 1}},
      {{0, 0}, {1, 0}},
  };
  for (const polygon& points : broken) {
    for (const bool resilient : {false, true}) {
      test_face face;
      face.session.resilient = resilient;
      face.add_loop(points);
      EXPECT_EQ(face.compute(), VX_ERROR) << &points - broken;
      EXPECT_FALSE(face.session.result || face.session.mesh2d);
    }
  }
}

TEST(Boundary, TwoSegmentsAreJudgedWithoutCallbacks) {
  for (const auto& [end, expected] : {std::pair{vec2{0.5, 1e-6}, VX_OK}, {vec2{0.5, -1e-6}, VX_ERROR}}) {
    test_face face;
    face.add_chain({{0, 0}, {1, 0}});
    face.add_chain({{0.2, 1}, end});
    face.session.plain_delaunay = true;
    face.session.surface_fn = nullptr;
    face.session.size_fn = nullptr;
    EXPECT_EQ(face.mesh_boundary(), expected);
  }
}

TEST(Boundary, OpenLoopEnclosesNothing) {
  test_face face;
  face.add_chain(rectangle({0, 0}, {1, 1}, 3, 3), boundary);
  expect_conforming(face, 0);
}

// Five points inside a frame, where the first edge across the segment from the first to the fourth will not flip: the
// segment comes only from a flip further along it, which the sweeps make at a probability of 0 or 1 and never at a
// negative one.
TEST(Boundary, SweepsFlipFurtherAlongTheSegmentUnlessTheirProbabilityIsNegative) {
  for (const auto& [probability, recovered] : {std::pair{0.0f, true}, {1.0f, true}, {-1.0f, false}}) {
    SCOPED_TRACE(probability);
    test_face face(0.1);
    face.session.plain_delaunay = true;
    for (const vec2 point : polygon{{1, 0.1}, {0.7, 0.001}, {1, 0.102}, {0.2, 0.303}, {0.4, 0.204}}) {
      face.add_vertex(point);
    }
    face.add_loop(rectangle({-0.1, -0.1}, {1.1, 0.4}));
    ASSERT_EQ(face.mesh_boundary(), VX_OK);
    kelvra_mesh2d& mesh = face.mesh();
    const kelvra_mesh2d_segment segment{1 + kMesh2dCornerCount, 4 + kMesh2dCornerCount};
    const auto has_segment = [&] {
      return std::ranges::any_of(mesh.triangles, [&](const kelvra_mesh2d_triangle& t) {
        return t.is_live() && t.has_vertex(segment.a) && t.has_vertex(segment.b);
      });
    };
    ASSERT_FALSE(has_segment());
    bool found = false;
    ASSERT_EQ(kelvra_mesh2d_recover_edge(mesh, {segment, {}, probability}, {.min_uv_area = 1e-6}, found), VX_OK);
    EXPECT_EQ(found, recovered);
    EXPECT_EQ(has_segment(), recovered);
    EXPECT_TRUE(is_valid(mesh));
  }
}

// The segment from (0, 0) to (2, 0) crosses a fan from (1, 0.5) down to a V below it, whose two legs have `legs`
// points each and bow up towards the apex. Every edge of the fan stands in a concave quadrilateral and cannot flip, but
// for the last one before the bottom of the V, where the legs are joined to each other: the sweeps must hop along the
// segment to reach it from the first edge that crosses it, the further the longer the legs.
TEST(Boundary, SweepsHopElevenEdgesAlongASegmentAndFifteenAlongABoundaryEdge) {
  const struct {
    int legs;
    int hops_needed;  // to the edge that flips
    mesh2d_edge_type type;
    bool recovered;
  } cases[] = {
      {6, 4, none, true},       {15, 11, none, true},      {16, 12, none, false},
      {21, 15, boundary, true}, {22, 16, boundary, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hops_needed);
    test_face face(0.1);
    face.session.plain_delaunay = true;
    for (const vec2 point : polygon{{0, 0}, {2, 0}, {1, 0.5}}) face.add_vertex(point);
    for (int i = 1; i < 2 * c.legs; ++i) {
      const double s = 1.0 * i / c.legs, depth = s <= 1 ? s : 2 - s;
      face.add_vertex({s, -0.5 * depth + 0.01 * std::sin(std::numbers::pi * depth)});
    }
    face.add_loop(rectangle({-0.5, -1}, {2.5, 1}));
    ASSERT_EQ(face.mesh_boundary(), VX_OK);
    kelvra_mesh2d& mesh = face.mesh();
    bool found = false;
    const kelvra_mesh2d_segment segment{1 + kMesh2dCornerCount, 2 + kMesh2dCornerCount};
    ASSERT_EQ(kelvra_mesh2d_recover_edge(mesh, {segment, {}, 0, c.type}, {.min_uv_area = 1e-6}, found), VX_OK);
    EXPECT_EQ(found, c.recovered);
    EXPECT_TRUE(is_valid(mesh));
  }
}

TEST(Boundary, SegmentsAreRecoveredUnlessTheirTrianglesAreSpared) {
  test_face face;
  face.add_loop({{0, 0}, {1, -0.2}, {2, -0.25}, {3, -0.2}, {4, 0}, {3, 0.2}, {2, 0.25}, {1, 0.2}});
  ASSERT_EQ(face.mesh_boundary(), VX_OK);
  kelvra_mesh2d& mesh = face.mesh();
  const kelvra_mesh2d_segment axis{5, 9}, chord{5, 8};
  const int label = kelvra_mesh2d_next_zone(mesh);
  for (kelvra_mesh2d_triangle& triangle : mesh.triangles) triangle.zone = label;

  int missing;
  ASSERT_EQ(kelvra_mesh2d_recover_segment(mesh, axis, chord, label, missing), VX_OK);
  EXPECT_EQ(missing, 2);
  kelvra_mesh2d_clear_zones(mesh);
  ASSERT_EQ(kelvra_mesh2d_recover_segment(mesh, axis, chord, label, missing), VX_OK);
  EXPECT_EQ(missing, 0);
  EXPECT_TRUE(is_valid(mesh));
  EXPECT_TRUE(std::ranges::any_of(mesh.triangles, [](const kelvra_mesh2d_triangle& t) {
    return t.has_vertex(5) && t.has_vertex(8) && t.has_vertex(9);
  }));
}

}  // namespace
