#include <gtest/gtest.h>

#include <random>

#include "postprocess/brute_force.h"
#include "postprocess/intersections/contacts.h"
#include "postprocess/intersections/deviations.h"
#include "postprocess/intersections/element_grid.h"
#include "postprocess/intersections/insertion.h"
#include "postprocess/intersections/vertex_move.h"
#include "postprocess/store/measures.h"
#include "postprocess/store_fixture.h"
#include "util/geometry.h"

namespace {

using contact = kelvra_mpp_contact;

constexpr test_triangle kFloor = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};

vec3 dome(vec2 p) { return {p.x, p.y, p.x * (1 - p.x) + p.y * (1 - p.y)}; }

TEST(Predicates, AgreeWithBruteForceInGeneralPosition) {
  std::mt19937 random(1);
  std::uniform_real_distribution<double> coordinate(-1, 1);
  int crossings = 0;
  for (int trial = 0; trial < 30000; ++trial) {
    const double scale = std::pow(1000.0, trial % 3 - 1);
    test_triangle s, t;
    for (test_triangle* triangle : {&s, &t}) {
      for (vec3& p : *triangle) p = scale * vec3{coordinate(random), coordinate(random), coordinate(random)};
    }
    const vec3 ns = kelvra_geom_triangle_normal(s[0], s[1], s[2]), nt = kelvra_geom_triangle_normal(t[0], t[1], t[2]);
    const bool expected = cross_each_other(s, t);
    crossings += expected;
    ASSERT_EQ(kelvra_mpp_intersection_triangle_pair({s}, {t}, 0), expected) << trial;
    ASSERT_EQ(kelvra_mpp_intersection_triangle_pair({s, &ns}, {t, &nt}, 0), expected) << trial;
    ASSERT_EQ(kelvra_mpp_intersection_segment_triangle({s}, t[0], t[1], 0, false) == contact::crossing,
              pierces(t[0], t[1], s));
  }
  EXPECT_GT(crossings, 5000);
}

TEST(Predicates, TouchingAndCoplanarSegments) {
  const struct {
    vec3 d, e;
    bool touching;
    contact expected;
  } cases[] = {
      {{0.2, 0.2, 1e-16}, {0.2, 0.2, 1}, true, contact::crossing},
      {{0.2, 0.2, 1e-16}, {0.2, 0.2, 1}, false, contact::none},
      {{0.2, 0.2, 0}, {0.2, 0.2, 1}, false, contact::crossing},
      {{0.2, 0.2, 0}, {0.3, 0.3, 0}, false, contact::coplanar},
      {{-1, 0.5, 0}, {2, 0.5, 0}, false, contact::coplanar},
      {{0.7, 0.7, 0}, {0.9, 0.8, 0}, false, contact::none},
      // Along the hypotenuse, a ten-thousandth of the triangle's size beyond it; and ending on it.
      {{0.6, 0.4001, 0}, {0.4001, 0.6, 0}, false, contact::none},
      {{0.8, 0.8, 0}, {0.5, 0.5, 0}, false, contact::coplanar},
  };
  // In any unit: the areas in the plane are measured against an area.
  for (const int exponent : {-30, 0, 30}) {
    const double unit = std::ldexp(1.0, exponent);
    const test_triangle floor = {unit * kFloor[0], unit * kFloor[1], unit * kFloor[2]};
    for (const auto& [d, e, touching, expected] : cases) {
      EXPECT_EQ(kelvra_mpp_intersection_segment_triangle({floor}, unit * d, unit * e, 1e-10 * unit, touching), expected)
          << d.x << ' ' << d.y << ' ' << d.z << " in units of " << unit;
    }
  }
}

// Vertices 1 to 3 are the floor's. A triangle or an edge is laid against it.
TEST(Contacts, SharedVerticesAreNoIntersectionByThemselves) {
  kelvra_mpp store;
  for (const vec3 p : kFloor) kelvra_mpp_add_vertex(store, p);
  const int over = kelvra_mpp_add_vertex(store, {0.3, 0.3, 1}), under = kelvra_mpp_add_vertex(store, {0.3, 0.3, -1});
  const int inside = kelvra_mpp_add_vertex(store, {0.3, 0.2, 0}), beside = kelvra_mpp_add_vertex(store, {0.5, -1, 0});
  const int floor = kelvra_mpp_add_element(store, {1, 2, 3});
  kelvra_mpp_update_element_normal(store, floor);

  const struct {
    std::array<int, 4> corners;
    int tag;
    contact expected;
  } triangles[] = {
      {{1, over, under}, 1, contact::crossing},
      {{1, over, beside}, 1, contact::none},
      {{2, 1, inside}, 1, contact::shared_side},
      {{2, 1, inside}, 0, contact::none},
      {{2, 1, beside}, 1, contact::none},
      {{2, 1, over}, 1, contact::none},
      {{3, 2, 1}, 1, contact::none},
  };
  for (const auto& [corners, tag, expected] : triangles) {
    const int t = kelvra_mpp_add_element(store, corners);
    store.element(t).tag = tag;
    kelvra_mpp_update_element_normal(store, t);
    EXPECT_EQ(kelvra_mpp_intersection_triangle_item(store, store.element(floor), t, 1e-10), expected) << t;
  }

  const std::tuple<int, int, contact> edges[] = {
      {over, under, contact::crossing},    {inside, beside, contact::coplanar}, {2, 1, contact::shared_side},
      {inside, 1, contact::shared_vertex}, {1, beside, contact::none},          {1, over, contact::none},
      {1, under, contact::none},
  };
  for (const auto& [a, b, expected] : edges) {
    const int e = kelvra_mpp_add_edge(store, a, b);
    EXPECT_EQ(kelvra_mpp_intersection_triangle_item(store, store.element(floor), -e, 1e-10), expected) << e;
  }
}

TEST(Deviations, OfACurvedBorder) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(1, 1, dome));
  const kelvra_mpp& store = fixture.finish();
  // Side 0 is the chord of a parabola of height 1/4; side 2 is the diagonal, under the top of the dome.
  EXPECT_NEAR(kelvra_mpp_intersection_side_curve_deviation(store, 1, 0), 1.0 / 16, 1e-12);
  EXPECT_EQ(kelvra_mpp_intersection_side_curve_deviation(store, 1, 2), 0);
  EXPECT_NEAR(kelvra_mpp_intersection_side_curve_distance(store, 1, 0, {0.5, 0, 1.25}), 1, 1e-12);
  EXPECT_NEAR(kelvra_mpp_intersection_side_curve_distance(store, 1, 0, {1, -2, 0}), 4, 1e-12);
  double deviation = 0;
  ASSERT_EQ(kelvra_mpp_intersection_midpoint_deviation(store, 1, 2, deviation), VX_OK);
  EXPECT_NEAR(deviation, 0.25, 1e-12);
}

// The right border of the unit square at z = 0 against the left border of a copy moved by `offset`: whether they come
// within `reach`. The nearest points and the boxes of the borders are apart along one axis or along two. A bulging
// right border comes a quarter nearer the copy halfway along, beyond the box of its ends.
TEST(Deviations, BorderCurvesMeetWithinTheReach) {
  const struct {
    vec3 offset;
    double reach;
    bool meet;
    bool bulges = false;
  } cases[] = {
      {{1.5, 0, 0}, 0.5, true},     {{1.5, 0, 0}, 0.4999, false}, {{1, 0, 0.5}, 0.5, true},
      {{1, 0, 0.5}, 0.4999, false}, {{1.5, 1.5, 0}, 0.71, true},  {{1.5, 1.5, 0}, 0.7, false},
      {{1.5, -0.5, 0}, 0.5, true},  {{11, 0, 0}, 5, false},       {{1.5, 0, 0}, 0.3, true, true},
  };
  const auto bulging = [](vec2 uv) { return vec3{uv.x * (1 + uv.y * (1 - uv.y)), uv.y, 0}; };
  for (const auto& [offset, reach, meet, bulges] : cases) {
    store_fixture fixture;
    vornix_cad_face* const still = fixture.add_patch(bulges ? grid_patch(1, 1, bulging) : grid_patch(1, 1));
    vornix_cad_face* const moved =
        fixture.add_patch(grid_patch(1, 1, [&](vec2 uv) { return flat_surface(uv) + offset; }));
    const kelvra_mpp& store = fixture.finish();
    const auto edge_between = [&](vec3 a, vec3 b) {
      return kelvra_mpp_find_edge(store, fixture.vertex_at(a), fixture.vertex_at(b));
    };
    const int right = edge_between({1, 0, 0}, {1, 1, 0}), left = edge_between(offset, offset + vec3{0, 1, 0});
    ASSERT_NE(right, 0);
    ASSERT_NE(left, 0);
    EXPECT_EQ(kelvra_mpp_intersection_edge_curves_meet(store, right, still, left, moved, reach * reach), meet)
        << offset.x << " " << offset.y << " " << offset.z << " " << reach;
    EXPECT_EQ(kelvra_mpp_intersection_edge_curves_meet(store, left, moved, right, still, reach * reach), meet);
  }
}

TEST(VertexMove, EachLimitRefuses) {
  const struct {
    vec3 target;
    kelvra_mpp_move_limits limits;
    bool expected;
  } cases[] = {
      {{0.5, 0.5, 0.2}, {}, true},
      {{0.5, 0.5, 3}, {}, false},
      {{0.5, 0.5, 0.2}, {.min_normal_dot = 0.99}, false},
      {{0.7, 0.5, 0}, {.min_quality_ratio = 1}, false},
      {{0.7, 0.5, 0}, {.move_ratio = 0.3}, false},
      {{0.7, 0.5, 0}, {.move_ratio = 0.5}, true},
      {{0.5, 0.5, 0.2}, {.check_intersections = true}, false},
      {{0.5, 0.5, -0.2}, {.check_intersections = true}, true},
  };
  for (const auto& [target, limits, expected] : cases) {
    store_fixture fixture;
    fixture.add_patch(grid_patch(2, 2));
    fixture.add_patch(grid_patch(1, 1, [](vec2 p) { return vec3{p.x, p.y, 0.1}; }));
    kelvra_mpp& store = fixture.finish();
    kelvra_mpp_intersection_build_grid(store);
    bool moved = false;
    ASSERT_EQ(kelvra_mpp_intersection_move_vertex(store, 5, target, limits, moved), VX_OK);
    EXPECT_EQ(moved, expected);
    EXPECT_EQ(store.xyz(5), (expected ? target : vec3{0.5, 0.5, 0}));
    for (const int t : store.ball(5)) {
      const float stored = store.element(t).quality;
      EXPECT_EQ(stored, kelvra_mpp_update_element_quality(store, t));
    }
  }
}

// A lower patch of two by two cells (or `cells` by `cells`) and an upper one of a single cell, built twice, with a
// logged grid: the checked moves of one share a memo, those of the other count afresh, and each move must be decided
// alike in both.
class twin_patches {
 public:
  explicit twin_patches(test_surface lower, int cells = 2)
      : shared_(make_store(shared_fixture_, lower, cells)),
        fresh_(make_store(fresh_fixture_, lower, cells)),
        memo_(shared_) {}

  // Whether the move was made.
  bool move(int v, vec3 target, bool checked) {
    const kelvra_mpp_move_limits limits = {.check_intersections = checked};
    bool moved_shared = false, moved_fresh = false;
    EXPECT_EQ(kelvra_mpp_intersection_move_vertex(shared_, v, target, limits, memo_, moved_shared), VX_OK);
    EXPECT_EQ(kelvra_mpp_intersection_move_vertex(fresh_, v, target, limits, moved_fresh), VX_OK);
    EXPECT_EQ(moved_shared, moved_fresh) << v << " to " << target.x << " " << target.y << " " << target.z;
    EXPECT_EQ(shared_.xyz(v), fresh_.xyz(v));
    return moved_fresh;
  }

  vec3 xyz(int v) const { return fresh_.xyz(v); }

 private:
  static kelvra_mpp& make_store(store_fixture& fixture, const test_surface& lower, int cells) {
    fixture.add_patch(grid_patch(cells, cells, lower));
    fixture.add_patch(grid_patch(1, 1, [](vec2 p) { return vec3{p.x, p.y, 0.1}; }));
    kelvra_mpp& store = fixture.finish();
    kelvra_mpp_intersection_build_grid(store, 100, true);
    kelvra_mpp_intersection_keep_item_boxes(store);
    return store;
  }

  store_fixture shared_fixture_, fresh_fixture_;
  kelvra_mpp &shared_, &fresh_;
  kelvra_mpp_intersection_memo memo_;
};

// The counts that the tries keep must give the decisions that counting afresh gives: from a place where the ball
// already crosses the other patch, back at places tried before, after a vertex of the other patch has moved, and after
// a corner of the ball has moved whose triangles were entered in cells that the ball has since left.
TEST(VertexMove, TriesShareTheirCountsWhileTheyHold) {
  constexpr int kCorner = 10;  // of the upper patch
  const struct {
    int vertex;
    vec3 target;
    bool checked;
  } tries[] = {
      {5, {0.5, 0.5, 0.2}, false}, {5, {0.5, 0.45, 0.3}, true},    {5, {0.6, 0.5, 0.25}, true},
      {5, {0.5, 0.5, -0.2}, true}, {5, {0.5, 0.5, 0.2}, true},     {5, {0.5, 0.5, 0.05}, true},
      {5, {0.5, 0.5, 0.3}, true},  {kCorner, {0, 0, -0.5}, false}, {5, {0.5, 0.5, 0.05}, true},
      {5, {0.5, 0.5, -0.2}, true}, {5, {0.5, 0.5, 0.05}, true},    {kCorner, {0, 0, 0.1}, false},
      {5, {0.5, 0.5, 0.2}, true},  {5, {0.5, 0.5, -0.2}, true},    {5, {0.5, 0.5, 0.05}, true},
  };
  twin_patches patches(flat_surface);
  int checked = 0, accepted = 0;
  for (const auto& [v, target, is_checked] : tries) {
    const bool moved = patches.move(v, target, is_checked);
    checked += is_checked;
    accepted += is_checked && moved;
  }
  // Both outcomes occur.
  EXPECT_GT(accepted, 1);
  EXPECT_LT(accepted, checked);

  // The lower patch starts in a corner of the grid and is carried to the opposite one, in steps too short to fold a
  // triangle. Then its corner 1 rises through the upper patch: the cells in which its triangles were entered lie apart
  // from those of the centre's ball, so only the corners of the ball tell that the count kept at the centre is void.
  twin_patches carried([](vec2 p) { return vec3{0.3 * p.x, 0.3 * p.y, 0}; });
  for (int step = 0; step < 20; ++step) {
    for (const int v : {9, 6, 8, 3, 5, 7, 2, 4, 1}) {
      ASSERT_TRUE(carried.move(v, carried.xyz(v) + vec3{0.035, 0.035, 0}, false));
    }
  }
  EXPECT_TRUE(carried.move(5, carried.xyz(5) + vec3{0, 0, 0.02}, true));
  ASSERT_TRUE(carried.move(1, carried.xyz(1) + vec3{0, 0, 0.2}, false));
  EXPECT_TRUE(carried.move(5, carried.xyz(5) + vec3{0, 0, 0.01}, true));
}

// Where a ball is a small part of the grid, its count walks its cells and keeps what each item was found to do: the
// centre of a fine lower patch rises through the upper one and back, and each decision is the one made afresh.
TEST(VertexMove, TriesInFewCellsShareTheirVerdicts) {
  constexpr int kCentre = 145;  // of the lower patch of sixteen by sixteen cells
  twin_patches patches(flat_surface, 16);
  int accepted = 0;
  for (const double z : {0.05, 0.2, 0.05, -0.05, 0.2, 0.15, -0.1, 0.05}) {
    accepted += patches.move(kCentre, {0.5, 0.5, z}, true);
  }
  EXPECT_GT(accepted, 1);
  EXPECT_LT(accepted, 8);
}

TEST(VertexMove, ANodeMayNotTurnItsElementInsideOut) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(1, 1));
  kelvra_mpp& store = fixture.finish();
  add_straight_nodes(store);
  const int node = store.element(1).mid[0];
  store.final_pairs.insert(node, 1);
  for (const auto& [y, expected] : {std::pair(0.6, false), {-0.1, true}}) {
    bool moved = false;
    ASSERT_EQ(kelvra_mpp_intersection_move_vertex(store, node, {0.5, y, 0}, {}, moved), VX_OK);
    EXPECT_EQ(moved, expected);
  }
}

TEST(VertexMove, ParametersAreCheckedAndFound) {
  store_fixture fixture;
  const vornix_cad_face* const face = fixture.add_patch(grid_patch(2, 2, dome));
  const kelvra_mpp& store = fixture.finish();
  EXPECT_TRUE(kelvra_mpp_intersection_uv_move_check(store, 5, {0.6, 0.4}, true));
  EXPECT_FALSE(kelvra_mpp_intersection_uv_move_check(store, 5, {0.9, 0.1}, true));

  vec2 uv = {0.5, 0.5};
  ASSERT_EQ(kelvra_mpp_intersection_project_on_face(face, dome({0.3, 0.6}), uv), VX_OK);
  EXPECT_LT(distance(uv, {0.3, 0.6}), 1e-4);
}

TEST(Insertion, MakesAFanOfAPointInsideAndRefusesOthers) {
  for (const bool quadrangle : {false, true}) {
    store_fixture fixture;
    fixture.add_patch(grid_patch(1, 1, flat_surface, quadrangle));
    kelvra_mpp& store = fixture.finish();
    const auto insert = [&](vec2 uv) {
      return (quadrangle ? kelvra_mpp_intersection_insert_in_face : kelvra_mpp_intersection_insert_in_triangle)(
          store, 1, {uv, flat_surface(uv)});
    };
    EXPECT_FALSE(insert({0.5, 0}));
    EXPECT_FALSE(insert({1.5, 0.2}));
    ASSERT_TRUE(insert({0.7, 0.2}));

    EXPECT_EQ(kelvra_mpp_validate(store), "");
    EXPECT_EQ(survey(store).triangles, 4);
    EXPECT_EQ(survey(store).misoriented_sides, 0);
    EXPECT_NEAR(survey(store).area, 1, 1e-12);
    const int holder = kelvra_mpp_intersection_locate_uv(store, 1, {0.95, 0.3});
    EXPECT_EQ(store.element(holder).v, (std::array{2, 4, 5, 0}));
  }
}

}  // namespace
