/*
 * Tries to swap the side shared by two triangles, mostly the diagonal of a flat or bent rhombus,
 * where the outcome can be worked out by hand. A fixture gets its patches, wires and options,
 * finish() attaches the CAD, and swaps_diagonal makes one attempt and validates the store. Several
 * tests repeat a refused swap with one rule lifted, to show that this rule was the reason. The
 * refusal comes first, since a successful swap changes the mesh.
 */
#include "postprocess/operators/swap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "postprocess/intersections/element_grid.h"
#include "postprocess/passes/passes.h"
#include "postprocess/store_fixture.h"
#include "vornix/tag_system.h"

namespace {

using option = kelvra_mpp_option;
using scope = kelvra_mpp_scope;

// Cut along the diagonal from vertex 1 to vertex 3, which is side 2 of triangle 1.
test_patch rhombus(double half_width, test_surface surface = flat_surface) {
  // The present diagonal is 2 long and the other one 2 * half_width, so a swap shortens it when
  // half_width is below 1 and gains no length at 1.
  return {surface, {{-1, 0}, {0, -half_width}, {1, 0}, {0, half_width}}, {{1, 2, 3}, {1, 3, 4}}};
}

bool swaps_diagonal(kelvra_mpp& store, const kelvra_mpp_swap_rules& rules = {}) {
  // Starts at a value that is neither result, so the call has to write it: 2, the other triangle,
  // after a swap and 0 after a refusal. ASSERT cannot be used here, as the function returns a
  // value.
  int partner = -1;
  EXPECT_EQ(kelvra_mpp_swap_edge(store, 1, 2, rules, partner), VX_OK);
  EXPECT_EQ(kelvra_mpp_validate(store), "");
  EXPECT_EQ(partner, kelvra_mpp_vertices_share_element(store, 2, 4) ? 2 : 0);
  return partner != 0;
}

TEST(Swap, PassTakesTheShortDiagonalOfARhombusAndLeavesASquare) {
  // At 0.4 the diagonals are 2 and 0.8 long; at 1.0 both are 2, so there is nothing to gain. The
  // area is half their product, 2 * half_width, whichever one is cut.
  for (const auto& [half_width, swaps] : {std::pair{0.4, 1}, {1.0, 0}}) {
    store_fixture fixture;
    fixture.add_patch(rhombus(half_width));
    kelvra_mpp& store = fixture.finish();
    ASSERT_EQ(kelvra_mpp_swap_pass(store, scope::within_faces), VX_OK);
    EXPECT_EQ(store.swap_count, swaps);
    EXPECT_EQ(kelvra_mpp_vertices_share_element(store, 2, 4), swaps == 1);
    EXPECT_EQ(kelvra_mpp_validate(store), "");
    EXPECT_EQ(survey(store).misoriented_sides, 0);
    EXPECT_NEAR(survey(store).area, 2 * half_width, 1e-12);
  }
}

TEST(Swap, Refusals) {
  using change = void (*)(kelvra_mpp&, kelvra_mpp_swap_rules&);
  // Each change is made alone, after finish(), to a rhombus that would otherwise be swapped. Its
  // triangles have quality 1/3, already above a good_quality of 0.1, while a quality_factor of 3
  // asks for more than the new ones reach. The last change moves a corner in uv but not in space.
  const std::pair<const char*, change> cases[] = {
      {"frozen", [](auto& store, auto&) { store.element(2).status = kelvra_mpp_status::structured; }},
      {"periodic", [](auto& store, auto&) { store.element(1).periodic_id = 1; }},
      {"protected",
       [](auto& store, auto&) {
         store.protected_pairs.insert({1, 3});
       }},
      {"tags", [](auto& store, auto&) { store.element(2).tag = 7; }},
      {"good enough", [](auto&, auto& rules) { rules.good_quality = 0.1; }},
      {"parallel", [](auto&, auto& rules) { rules.refuse_parallel = true; }},
      {"small gain", [](auto&, auto& rules) { rules.quality_factor = 3; }},
      {"negative deviation factor", [](auto&, auto& rules) { rules.deviation_factor = -1; }},
      {"concave in uv", [](auto& store, auto&) { store.vertex_locations[3].param.x = 5; }},
  };
  for (const auto& [name, apply] : cases) {
    store_fixture fixture;
    fixture.add_patch(rhombus(0.4));
    kelvra_mpp_swap_rules rules;
    apply(fixture.finish(), rules);
    EXPECT_FALSE(swaps_diagonal(fixture.store, rules)) << name;
  }
}

TEST(Swap, LeavesASideOfThreeTriangles) {
  store_fixture fixture;
  fixture.add_patch(rhombus(0.4));
  // An upright third triangle on the diagonal, which thereby becomes a CAD edge. Without clearing
  // respect_geometry and setting cross_face, that edge would be reason enough to refuse, and the
  // number of triangles would go untested.
  fixture.add_patch({[](vec2 uv) { return vec3{uv.x, 0, uv.y}; }, {{-1, 0}, {1, 0}, {0, 1}}, {{1, 2, 3}}});
  fixture.store.flags_a.clear(option::respect_geometry);
  EXPECT_FALSE(swaps_diagonal(fixture.finish(), {.cross_face = true}));
}

// The neighbour across a side is the first element around the side's start that also has its end, whichever of the
// two vertices has the fewer elements around it.
TEST(Swap, FindsTheNeighbourFirstAroundTheStartOfTheSide) {
  store_fixture fixture;
  constexpr int kFan = 40;
  test_patch fan = {.uv = {{0, 0}}};
  for (int i = 0; i < kFan; ++i) {
    const double angle = 2 * std::numbers::pi * i / kFan;
    fan.uv.push_back({std::cos(angle), std::sin(angle)});
    fan.elements.push_back({1, i + 2, (i + 1) % kFan + 2});
  }
  fixture.add_patch(fan);
  // Two more triangles on the side from the centre to the first rim point.
  for (const double height : {1.0, -1.0}) {
    // Side 1-2 now has four triangles: 1 and 40 of the fan, and 41 and 42. The centre has 42
    // elements around it and vertex 2 has 4, so the longer list is at the start or at the end,
    // depending on the direction of the side.
    fixture.add_patch({[=](vec2 uv) { return vec3{uv.x, 0, height * uv.y}; }, {{0, 0}, {1, 0}, {0.5, 1}}, {{1, 2, 3}}});
  }
  fixture.store.flags_a.clear(option::respect_geometry);
  const kelvra_mpp& store = fixture.finish();

  for (int t = 1; t <= store.element_count(); ++t) {
    for (int k = 0; k < 3; ++k) {
      const kelvra_mpp_element& triangle = store.element(t);
      const int start = triangle.v[k], end = triangle.v[triangle.next(k)];
      int first = 0;
      for (const int n : store.ball_hash.row(start)) {
        if (n != t && store.element(n).has_corner(end)) {
          first = n;
          break;
        }
      }
      EXPECT_EQ(kelvra_mpp_triangle_neighbour(store, t, k), first) << t << ' ' << k;
    }
  }
}

TEST(Swap, FollowsTheRulingsOfACurvedSurface) {
  // The height is bend.x * x² + bend.y * y². With {0.1, 0} the old diagonal passes 0.1 above the
  // surface and the new one lies in it, so the swap is made although the lengths tie. In the third
  // case the new diagonal would be shorter, but 0.3 * 0.4² = 0.048 off a surface that holds the
  // old one.
  const struct {
    double half_width;
    vec2 bend;
    bool swaps;
  } cases[] = {{1, {0.1, 0}, true}, {1, {0, 0.1}, false}, {0.4, {0, 0.3}, false}, {1, {0.8, 0}, true}};
  for (const auto& c : cases) {
    store_fixture fixture;
    fixture.add_patch(rhombus(c.half_width, [&](vec2 p) {
      return vec3{p.x, p.y, dot(c.bend, {p.x * p.x, p.y * p.y})};
    }));
    EXPECT_EQ(swaps_diagonal(fixture.finish()), c.swaps) << c.half_width << ' ' << c.bend.x << ' ' << c.bend.y;
  }
}

// The long diagonal lies in the surface, but makes triangles of quality 1/3.
TEST(Swap, AnAnisotropicMetricTradesQualityForFitWithinItsRatio) {
  // The present diagonal is 2 long and passes 0.1 above the surface; the other is 5 long. The
  // anisotropic option accepts the long one, until an inverse ratio of 0.5 asks for more than its
  // quality of 1/3.
  const struct {
    bool anisotropic;
    double inverse_ratio;
    bool swaps;
  } cases[] = {{false, 0, false}, {true, 0, true}, {true, 0.5, false}};
  for (const auto& c : cases) {
    store_fixture fixture;
    fixture.add_patch(rhombus(2.5, [](vec2 p) { return vec3{p.x, p.y, 0.1 * p.x * p.x}; }));
    fixture.store.flags_a.assign(option::anisotropic, c.anisotropic);
    fixture.store.inverse_anisotropic_ratio = c.inverse_ratio;
    EXPECT_EQ(swaps_diagonal(fixture.finish()), c.swaps) << c.anisotropic << ' ' << c.inverse_ratio;
  }
}

// The rhombus again, with a face for each half. Its vertices are numbered as before.
void add_two_faces(store_fixture& fixture) {
  // The second patch repeats two points of the first, so its corners are vertices 1, 3 and 4, and
  // the diagonal, on the border of both, is a CAD edge.
  fixture.add_patch({.uv = {{-1, 0}, {0, -0.4}, {1, 0}}, .elements = {{1, 2, 3}}, .tag = 3});
  fixture.add_patch({.uv = {{-1, 0}, {1, 0}, {0, 0.4}}, .elements = {{1, 2, 3}}, .tag = 5});
}

TEST(Swap, AcrossFacesDeletesTheEdgeAndPoolsTagsAndLocations) {
  store_fixture fixture;
  add_two_faces(fixture);
  kelvra_mpp& store = fixture.finish();
  // The different tags, 3 and 5, would block the swap by themselves, so this option goes first.
  // The next attempts show that respect_geometry must be off and cross_face on as well.
  store.flags_a.clear(option::respect_tags);
  EXPECT_FALSE(swaps_diagonal(store, {.cross_face = true})) << "the geometry is respected";
  store.flags_a.clear(option::respect_geometry);
  EXPECT_FALSE(swaps_diagonal(store));
  ASSERT_TRUE(swaps_diagonal(store, {.cross_face = true}));

  EXPECT_EQ(kelvra_mpp_find_edge(store, 1, 3), 0);
  int32_t tags[] = {3, 5}, composite = 0;
  ASSERT_EQ(vornix_tag_system_get_composite_tag(store.tag_system.get(), tags, 2, &composite), VX_OK);
  for (const kelvra_mpp_element& element : store.elements) {
    EXPECT_EQ(element.tag, composite);
    ASSERT_EQ(element.locations.size(), 3);
    EXPECT_EQ(store.element_locations[element.locations[1]].face_info, store.face_info(1));
    EXPECT_EQ(store.element_locations[element.locations[2]].face_info, store.face_info(2));
  }
}

TEST(Swap, DoesNotCutThroughAWire) {
  store_fixture fixture;
  fixture.add_patch(rhombus(0.4, [](vec2 p) { return vec3{p.x, p.y, 0.2 * p.x * p.x}; }));
  // Between the old triangles, which meet at height 0.2, and the new ones, which meet at 0.
  fixture.add_wire({{0.1, 0.05, -0.1}, {0.1, 0.05, 0.1}});
  kelvra_mpp& store = fixture.finish();
  // Built once the wire and the triangles are in place, for check_intersections to use. At (0.1,
  // 0.05) the old triangle is at height 0.2 * (1 - 0.05 / 0.4) = 0.175, above the wire's top at
  // 0.1; the new one would be at 0.2 * 0.1 = 0.02, across the wire.
  kelvra_mpp_intersection_build_grid(store);
  EXPECT_FALSE(swaps_diagonal(store, {.deviation_factor = 0, .check_intersections = true}));
  EXPECT_TRUE(swaps_diagonal(store, {.deviation_factor = 0}));
}

TEST(Swap, DoesNotFoldATriangleOntoItsNeighbour) {
  store_fixture fixture;
  fixture.add_patch(rhombus(0.4, [](vec2 p) { return vec3{p.x, p.y, 0.2 * p.x * p.x}; }));
  // On the side from vertex 3 to vertex 4, in the plane z = 0.2 x of the triangle that would border it.
  fixture.add_patch({[](vec2 p) { return vec3{p.x, p.y, 0.2 * p.x}; }, {{0, 0.4}, {1, 0}, {0.2, 0.1}}, {{1, 2, 3}}});
  kelvra_mpp& store = fixture.finish();
  // The extra corner (0.2, 0.1, 0.04) lies within the new triangle 2-3-4, so the two would overlap
  // flat across side 3-4. The old triangle is at height 0.15 there, clear of it.
  EXPECT_FALSE(swaps_diagonal(store, {.deviation_factor = 0, .fold_limit = 0.00015}));
  EXPECT_TRUE(swaps_diagonal(store, {.deviation_factor = 0}));
}

TEST(Swap, SecondOrderNodesStayWithTheirSides) {
  store_fixture fixture;
  fixture.add_patch(rhombus(0.4));
  kelvra_mpp& store = fixture.finish();
  add_straight_nodes(store);
  // The new diagonal takes over this node. At x = 0.9 it almost touches vertex 3, at x = 1, which
  // spoils the triangle that would hold both. At 0 it is the middle of both diagonals, so after
  // the swap each node is again the middle of its side.
  vec3& diagonal_node = store.vertex(store.element(1).mid[2]).xyz;
  diagonal_node.x = 0.9;
  EXPECT_FALSE(swaps_diagonal(store)) << "a new triangle would be invalid";
  diagonal_node.x = 0;
  ASSERT_TRUE(swaps_diagonal(store));
  for (const int t : {1, 2}) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(store.xyz(store.element(t).mid[k]), midpoint(store.corner_xyz(t, k), store.corner_xyz(t, (k + 1) % 3)));
    }
  }
}

}  // namespace
