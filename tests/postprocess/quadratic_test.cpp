#include "postprocess/quadratic/quadratic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "postprocess/quadratic/nodes.h"
#include "postprocess/quadratic/sampling.h"
#include "postprocess/store_fixture.h"
#include "util/cad_access.h"

namespace {

kelvra_mpp& with_nodes(store_fixture& fixture) {
  fixture.store.element_order = 2;
  kelvra_mpp& store = fixture.finish();
  EXPECT_EQ(kelvra_mpp_quadratic_edge_pass(store), VX_OK);
  EXPECT_EQ(kelvra_mpp_validate(store), "");
  return store;
}

int node_on(const kelvra_mpp& store, int t, int a, int b) {
  return store.element(t).mid[store.element(t).side_of(a, b)];
}

// The mesh and its edges stay in place while the CAD edge under the side a-b becomes a parabola of this height in v.
void bend_cad_edge(kelvra_mpp& store, int a, int b, double height) {
  vornix_cad_edge* const edge = store.edge_location(kelvra_mpp_find_edge(store, a, b)).cad_edge();
  std::vector<vec2> uv;
  std::vector<vec3> xyz;
  for (int i = 0; i <= 8; ++i) {
    const double s = i / 8.0;
    xyz.push_back(lerp(store.xyz(a), store.xyz(b), s) + vec3{0, 4 * s * (1 - s) * height, 0});
    uv.push_back({xyz.back().x, xyz.back().y});
  }
  vornix_cad_edge* const bent =
      vornix_cad_edge_new_newton1(vx_get(vornix_cad_edge_get_face, edge), 99, 9, uv[0].data(), xyz[0].data());
  kelvra_mpp_edge_location& location = store.edge_location(kelvra_mpp_find_edge(store, a, b));
  const auto [first, last] = vx_get(vornix_cad_edge_get_range, bent);
  location.entity = bent;
  store.vertex_locations[location.loc0].param.x = first;
  store.vertex_locations[location.loc1].param.x = last;
}

TEST(Quadratic, ABandIsSampledOnlyWhereTheCadEdgeBulgesOutwards) {
  for (const double height : {-0.25, 0.25}) {
    store_fixture fixture;
    fixture.add_patch({.uv = {{0, 0}, {2, 0}, {1, 1}}, .elements = {{1, 2, 3}}});
    kelvra_mpp& store = fixture.finish();
    bend_cad_edge(store, 1, 2, height);
    kelvra_mpp_quadratic_edge_deviation(store);
    EXPECT_NEAR(store.element_location(1).side_deviations[0], std::max(0.0, -height), 1e-12);

    kelvra_mpp_samples samples;
    kelvra_mpp_sample_element_faces(store, store.element(1).locations, {10, 10, true}, samples);
    EXPECT_EQ(std::ranges::count_if(samples, [](auto& sample) { return sample.weights.has_value(); }), 66);
    const auto is_beyond = [](const kelvra_mpp_sample& sample) { return sample.uv.y < -1e-12; };
    EXPECT_EQ(std::ranges::any_of(samples, is_beyond), height < 0);
    for (const kelvra_mpp_sample& sample : samples) {
      EXPECT_GE(sample.uv.y, std::min(0.0, height * sample.uv.x * (2 - sample.uv.x)) - 1e-9);
    }
  }
}

TEST(Quadratic, RelocationBendsTheInnerSideAwayFromABulgingEdge) {
  for (const bool quadrangle_beyond : {false, true}) {
    store_fixture fixture;
    test_patch patch = {.uv = {{0, 0}, {2, 0}, {2, 0.6}, {2, 2}, {0, 2}}, .elements = {{1, 2, 3}, {1, 3, 4, 5}}};
    if (!quadrangle_beyond) patch.elements = {{1, 2, 3}, {1, 3, 5}, {3, 4, 5}};
    fixture.add_patch(patch);
    kelvra_mpp& store = with_nodes(fixture);
    store.vertex(node_on(store, 1, 1, 2)).xyz.y = 0.2;
    ASSERT_EQ(kelvra_mpp_element_jacobian(store, 1).code, 1);

    kelvra_mpp_jacobian_worklist worklist(store);
    worklist.sampling_factor = 2;
    worklist.weight = 0.1;
    int attempts = 0;
    ASSERT_EQ(kelvra_mpp_quadratic_relocate_node(store, worklist, 1, 1, attempts), VX_OK);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(worklist.next, vx_vector<int>{2});
    EXPECT_TRUE(kelvra_mpp_element_jacobian(store, 1).is_valid());
    const kelvra_mpp_vertex& node = store.vertex(node_on(store, 1, 1, 3));
    EXPECT_LT(distance(node.xyz, {1, 0.3, 0}), 0.15);
    EXPECT_EQ(flat_surface(store.uv(node.locations[0])), node.xyz);

    // Both sides at the second corner follow CAD edges.
    ASSERT_EQ(kelvra_mpp_quadratic_relocate_node(store, worklist, 1, 2, attempts), VX_OK);
    EXPECT_EQ(attempts, 0);
    EXPECT_EQ(worklist.next.back(), 1);
  }
}

// The triangle beyond the side is too flat to hold the node, which must go between it and its bulging CAD edge.
TEST(Quadratic, RelocationReachesIntoTheBandUnderACurvedEdge) {
  for (const double height : {0.0, 0.6}) {
    store_fixture fixture;
    fixture.add_patch({.uv = {{0, 0}, {2, 0}, {2, 0.3}, {1.9, 0.3}}, .elements = {{1, 2, 3}, {1, 3, 4}}});
    kelvra_mpp& store = with_nodes(fixture);
    bend_cad_edge(store, 1, 4, height);
    kelvra_mpp_quadratic_edge_deviation(store);
    store.vertex(node_on(store, 1, 1, 2)).xyz.y = 0.15;
    ASSERT_EQ(kelvra_mpp_element_jacobian(store, 1).code, 1);

    kelvra_mpp_jacobian_worklist worklist(store);
    worklist.sampling_factor = 2;
    worklist.weight = 0.1;
    int attempts = 0;
    ASSERT_EQ(kelvra_mpp_quadratic_relocate_node(store, worklist, 1, 1, attempts), VX_OK);
    EXPECT_EQ(kelvra_mpp_element_jacobian(store, 1).code != 1, height > 0);
    EXPECT_EQ(worklist.next, vx_vector<int>{height > 0 ? 2 : 1});
  }
}

TEST(Quadratic, StraighteningGrowsBolderThenTurnsToTheOppositeSide) {
  store_fixture fixture;
  fixture.add_patch({.uv = {{0, 0}, {2, 0}, {1, 1}}, .elements = {{1, 2, 3}}});
  kelvra_mpp& store = with_nodes(fixture);
  const auto height = [&](int k) -> double& { return store.vertex(store.element(1).mid[k]).xyz.z; };
  height(0) = height(1) = height(2) = 1;

  kelvra_mpp_jacobian_worklist worklist(store);
  for (int pull = 1; pull <= 50; ++pull) {
    kelvra_mpp_quadratic_fix_element(store, worklist, 1, 1);
    if (pull == 2) {
      EXPECT_NEAR(height(0), 0.98 * 0.96, 1e-15);
    }
  }
  EXPECT_EQ((vec3{height(0), height(1), height(2)}), (vec3{0, 1, 0}));
  EXPECT_EQ(store.off_geometry_vertices.size(), 2);
  kelvra_mpp_quadratic_fix_element(store, worklist, 1, 1);
  EXPECT_NEAR(height(1), 0.98, 1e-15);
}

TEST(Quadratic, AnInvalidQuadrangleIsCutAlongItsValidDiagonal) {
  for (int turn = 0; turn < 4; ++turn) {
    store_fixture fixture;
    std::array<int, 4> corners = {1, 2, 3, 4};
    std::rotate(corners.begin(), corners.begin() + turn, corners.end());
    fixture.add_patch({.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, .elements = {corners}});
    fixture.store.element(1).status = kelvra_mpp_status::structured;
    kelvra_mpp& store = with_nodes(fixture);
    const int centre = store.element(1).centre;
    EXPECT_LT(distance(store.xyz(centre), {0.5, 0.5, 0}), 1e-12);
    ASSERT_EQ(kelvra_mpp_quadratic_quad_step(store, 1), VX_OK);
    ASSERT_EQ(store.element_count(), 1);

    // The diagonal 1-3 stays straight, while the other one bends across the hollow side 2-3. Bent a little, the
    // quadrangle fails the test of its corner triangles but is valid as it is written: it stays whole. Bent further,
    // it folds.
    store.vertex(centre).xyz = {0.65, 0.65, 0};
    store.vertex(node_on(store, 1, 2, 3)).xyz.x = 0.9;
    ASSERT_FALSE(kelvra_mpp_element_jacobian(store, 1).is_valid());
    ASSERT_EQ(kelvra_mpp_quadratic_quad_step(store, 1), VX_OK);
    ASSERT_EQ(store.element_count(), 1);
    store.vertex(node_on(store, 1, 2, 3)).xyz.x = 0.8;
    ASSERT_TRUE(kelvra_mpp_element_is_invalid_as_written(store, 1));
    ASSERT_EQ(kelvra_mpp_quadratic_quad_step(store, 1), VX_OK);
    ASSERT_EQ(store.element_count(), 2);
    EXPECT_EQ(store.quad_split_count, 1);
    EXPECT_EQ(kelvra_mpp_validate(store), "");
    EXPECT_EQ(survey(store).misoriented_sides, 0);
    for (const int t : {1, 2}) {
      const kelvra_mpp_element& half = store.element(t);
      ASSERT_GE(half.side_of(1, 3), 0);
      EXPECT_EQ(node_on(store, t, 1, 3), centre);
      EXPECT_TRUE(kelvra_mpp_element_jacobian(store, t).is_valid());
      EXPECT_TRUE(half.locations.size() == 1 && !half.has_merged_locations() && half.is_frozen());
      EXPECT_NEAR(half.quality, 0.717, 0.001);
    }
    kelvra_mpp_build_node_element_map(store);
    EXPECT_EQ(store.final_pairs.row(centre).size(), 2);
  }
}

// A quadrangle that folds nowhere, though its corner triangles do: each cut would leave a folded half, worse than the
// quadrangle, whether the node of its diagonal is the centre or lies in the middle of the diagonal, so it stays whole.
TEST(Quadratic, AQuadrangleIsNotCutIntoHalvesWorseThanItself) {
  store_fixture fixture;
  fixture.add_patch({.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, .elements = {{1, 2, 3, 4}}});
  fixture.store.element(1).status = kelvra_mpp_status::structured;
  kelvra_mpp& store = with_nodes(fixture);
  const kelvra_mpp_element& quadrangle = store.element(1);
  const vec3 nodes[4] = {{0.266, -0.322, 0}, {0.864, 0.536, 0}, {0.489, 1.118, 0}, {0.32, 0.434, 0}};
  for (int k = 0; k < 4; ++k) store.vertex(quadrangle.mid[k]).xyz = nodes[k];
  store.vertex(quadrangle.centre).xyz = {0.636, 0.323, 0};
  ASSERT_TRUE(kelvra_mpp_element_least_jacobian(store, 1).is_unfolded());
  ASSERT_FALSE(kelvra_mpp_element_jacobian(store, 1).is_valid());
  ASSERT_EQ(kelvra_mpp_quadratic_quad_step(store, 1), VX_OK);
  EXPECT_EQ(store.element_count(), 1);
  EXPECT_EQ(store.quad_split_count, 0);
}

// A quadrangle with three corners on a line, as where a corner of a face's mesh lies on a straight border, is invalid
// whatever its nodes: both sides leave the straight corner along the line. Only the cut through that corner helps. The
// search for a valid place leaves the centre near that corner, where as the node of the diagonal it folds both halves:
// the node goes to the middle of the diagonal. The straight corner is each of the four, at several places on the line.
TEST(Quadratic, AQuadrangleWithAStraightCornerIsCutThroughItWithItsDiagonalNodeInTheMiddle) {
  for (const double along : {0.3, 0.5, 0.7}) {
    for (int straight = 0; straight < 4; ++straight) {
      SCOPED_TRACE(testing::Message() << "corner at " << along << ", straight corner " << straight);
      // Counter-clockwise from the straight corner: the end of the line, the apex, the start of the line.
      std::array<vec2, 4> uv = {vec2{along, 0}, {1, 0}, {0.55, 0.7}, {0, 0}};
      std::ranges::rotate(uv, uv.begin() + (4 - straight) % 4);
      store_fixture fixture;
      fixture.add_patch({.uv = {uv.begin(), uv.end()}, .elements = {{1, 2, 3, 4}}});
      kelvra_mpp& store = with_nodes(fixture);
      const int corner = store.element(1).v[straight], apex = store.element(1).v[(straight + 2) % 4];
      const int centre = store.element(1).centre;
      store.vertex(centre).xyz = lerp(store.xyz(corner), store.xyz(apex), 0.1);
      ASSERT_FALSE(kelvra_mpp_element_jacobian(store, 1).is_valid());
      ASSERT_EQ(kelvra_mpp_quadratic_quad_step(store, 1), VX_OK);

      ASSERT_EQ(survey(store).triangles, 2);
      EXPECT_EQ(store.quad_split_count, 1);
      EXPECT_EQ(kelvra_mpp_validate(store), "");
      for (const int t : {1, 2}) {
        EXPECT_TRUE(store.element(t).has_corner(corner) && store.element(t).has_corner(apex)) << t;
        EXPECT_EQ(node_on(store, t, corner, apex), centre) << t;
        EXPECT_TRUE(kelvra_mpp_element_jacobian(store, t).is_valid()) << t;
      }
      EXPECT_LT(distance(store.xyz(centre), lerp(store.xyz(corner), store.xyz(apex), 0.5)), 1e-9);
      EXPECT_TRUE(store.vertex_locations[store.vertex(centre).locations[0]].is_on_face());
    }
  }
}

// Where both cuts are valid, the quadrangle folds by its own shape alone. Its first corner is straight, as on the rim of
// a polygonal cylinder's end, where the rounding of these coordinates leaves the half of the other cut with no area
// valid: it is cut through the straight corner.
TEST(Quadratic, AQuadrangleThatBothCutsWouldMendIsCutAlongItsFlatterDiagonal) {
  store_fixture fixture;
  fixture.add_patch({.uv = {{0.9159756150367536, 0.37940952255126015},
                            {0.8785129565975175, 0.46985238063781476},
                            {0.8594619008947713, 0.3348579711789439},
                            {0.9534382734759896, 0.28896666446470554}},
                     .elements = {{1, 2, 3, 4}}});
  kelvra_mpp& store = with_nodes(fixture);
  const int centre = store.element(1).centre;
  const vec3 inside = {0.8990215007941589, 0.36604405713956545, 0};
  store.vertex(centre).xyz = inside;
  ASSERT_FALSE(kelvra_mpp_element_jacobian(store, 1).is_valid());
  ASSERT_EQ(kelvra_mpp_quadratic_quad_step(store, 1), VX_OK);

  ASSERT_EQ(survey(store).triangles, 2);
  EXPECT_EQ(kelvra_mpp_validate(store), "");
  EXPECT_EQ(store.xyz(centre), inside);
  for (const int t : {1, 2}) {
    EXPECT_TRUE(store.element(t).has_corner(1) && store.element(t).has_corner(3)) << t;
    EXPECT_EQ(node_on(store, t, 1, 3), centre) << t;
    EXPECT_TRUE(kelvra_mpp_element_jacobian(store, t).is_valid()) << t;
  }
}

// A quadrangle on a face that folds along its diagonal by 160 degrees, with its centre near a corner, where no cut
// is valid with it. With the node of that diagonal in its middle, both halves would be valid, but would lie nearly on
// each other; cut along the other diagonal, they turn by 89 degrees. Both turns are past the planarity bound, so the
// centre stays where it is.
TEST(Quadratic, AQuadrangleIsNotCutThroughTheMiddleIntoHalvesThatFoldPastTheBound) {
  const auto folded = [](vec2 p) {
    const vec3 flat{p.x, p.y, 0};
    if (p.y <= p.x) return flat;
    const vec3 axis = normalized(vec3{1, 1, 0}), along = dot(flat, axis) * axis, off = flat - along;
    const double turn = 160 * std::numbers::pi / 180;
    return along + std::cos(turn) * off + std::sin(turn) * cross(axis, off);
  };
  store_fixture fixture;
  fixture.add_patch({.surface = folded, .uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, .elements = {{1, 2, 3, 4}}});
  fixture.store.element(1).status = kelvra_mpp_status::structured;
  kelvra_mpp& store = with_nodes(fixture);
  const int centre = store.element(1).centre;
  const vec3 near_corner = {0.1, 0.1, 0};
  store.vertex(centre).xyz = near_corner;
  ASSERT_FALSE(kelvra_mpp_element_jacobian(store, 1).is_valid());
  ASSERT_EQ(kelvra_mpp_quadratic_quad_step(store, 1), VX_OK);
  EXPECT_EQ(store.xyz(centre), near_corner);
}

// The twin is turned a quarter, and its (u, v) run at another speed, so its own nodes would lie elsewhere.
TEST(Quadratic, TwinNodesArePlacedAsImages) {
  const auto original = [](vec2 uv) { return vec3{uv.x, uv.y, 0.3 * uv.x * uv.x + 0.2 * uv.y * uv.y}; };
  const auto turn = [](vec3 p) { return vec3{-p.y, p.x, p.z + 2}; };
  for (const bool quadrangles : {false, true}) {
    store_fixture fixture;
    fixture.add_patch(grid_patch(2, 2, original, quadrangles));
    test_patch twin = grid_patch(
        2, 2,
        [&](vec2 uv) {
          return turn(original({std::expm1(uv.x), uv.y}));
        },
        quadrangles);
    for (vec2& uv : twin.uv) uv.x = std::log1p(uv.x);
    fixture.add_patch(twin);

    kelvra_mpp& store = fixture.store;
    const int count = store.element_count() / 2;
    for (int v = 1; v <= 9; ++v) store.vertex(v).periodic_id = store.vertex(v + 9).periodic_id = v;
    for (int t = 1; t <= count; ++t) store.element(t).periodic_id = store.element(t + count).periodic_id = t;
    store.max_vertex_periodic_id = 9;
    with_nodes(fixture);
    kelvra_mpp_quadratic_pass_a(store);
    ASSERT_EQ(kelvra_mpp_quadratic_pass_b(store), VX_OK);

    EXPECT_EQ(store.max_vertex_periodic_id, 25);
    for (int t = 1; t <= count; ++t) {
      const kelvra_mpp_element &first = store.element(t), &second = store.element(t + count);
      for (int k = 0; k < first.vertex_count + quadrangles; ++k) {
        const kelvra_mpp_vertex& node = store.vertex(k < 4 ? first.mid[k] : first.centre);
        const kelvra_mpp_vertex& image = store.vertex(k < 4 ? second.mid[k] : second.centre);
        EXPECT_EQ(node.periodic_id, image.periodic_id);
        if (node.locations.size() == 1) {
          EXPECT_LT(distance(turn(node.xyz), image.xyz), 1e-7);
        }
      }
    }
  }
}

// A sweep of the straightening measures every element, seconds on a large mesh, so the host is asked all along: no
// more than 16,384 elements pass between two polls, and a stop ends the sweep.
TEST(Quadratic, StraighteningPollsTheHostAsItSweepsALargeMesh) {
  int elements = 0;
  const int polls = polls_of_a_pass(
      [&](store_fixture& fixture) -> kelvra_mpp& {
        fixture.add_patch(grid_patch(120, 120));
        kelvra_mpp& store = with_nodes(fixture);
        elements = store.element_count();
        return store;
      },
      kelvra_mpp_quadratic_straighten_folded, 2);
  EXPECT_GE(polls, 1 + elements / 16'384);
}

}  // namespace
