/*
 * Checks how a new vertex is placed between two others so that its distances to them in space
 * stand in a wanted ratio, and the searches this rests on. Small patches or a wire are built
 * through the fixture, one placement or search is run, and the outcome is read from the store or
 * the returned value. A placement answers twice: the status tells whether the call failed, the
 * flag whether a vertex was made, so a refusal still comes with VX_OK. The later tests cover paths
 * that leave the straight (u, v) segment, and the projection of a point onto a face.
 */
#include "postprocess/cad/placement.h"

#include <gtest/gtest.h>

#include "postprocess/cad/face_projection.h"
#include "postprocess/cad/uv_grids.h"
#include "postprocess/store_fixture.h"

namespace {

// Flat, but run through at an ever higher speed in u.
vec3 stretched(vec2 uv) { return {uv.x * uv.x + 0.2 * uv.x, uv.y, 0}; }
// The plane in polar coordinates: u is the angle over 1.5 radians, v the radius from 1 to 3.
vec3 polar(vec2 uv) { return (1 + 2 * uv.y) * vec3{std::cos(1.5 * uv.x), std::sin(1.5 * uv.x), 0}; }
// A piece of the sphere of radius 2 about the origin. Over the unit square the root is taken of 2
// or more, so it is real.
vec3 dome(vec2 uv) { return {uv.x, uv.y, std::sqrt(4 - norm2(uv))}; }

// The span holds indices into the store's vertex_locations, not vertex numbers.
kelvra_mpp_face_span first_locations(const kelvra_mpp& store, int a, int b) {
  return {store.vertex(a).locations[0], store.vertex(b).locations[0]};
}

// Vertices are numbered from 1, so the count is also the number of the last one added. The result
// is the distance to a over the sum of both distances: swapping a and b turns 0.3 into 0.7.
double ratio_of_newest(const kelvra_mpp& store, int a, int b) {
  const vec3 p = store.xyz(store.vertex_count());
  return distance(p, store.xyz(a)) / (distance(p, store.xyz(a)) + distance(p, store.xyz(b)));
}

TEST(Placement, MeetsTheRatioInSpaceOnCurvesAndSurfacesFromEitherEnd) {
  // Vertices 1 and 2 end a side of the patch, where the new vertex has two locations; 1 and 4 end
  // the diagonal, where it has one. From 1 to 2, x runs to 1.2, so the ratio 0.3 asks for x =
  // 0.36, at u of about 0.51; u = 0.3 would give only x = 0.15.
  const struct { int a, b, location_count; } cases[] = {{1, 2, 2}, {2, 1, 2}, {1, 4, 1}, {4, 1, 1}};
  for (const auto [a, b, location_count] : cases) {
    store_fixture fixture;
    fixture.add_patch(grid_patch(1, 1, stretched));
    kelvra_mpp& store = fixture.finish();
    bool placed = false;
    ASSERT_EQ(kelvra_mpp_cad_place_new_vertex(store, a, b, first_locations(store, a, b), {0.3, 0.01}, {}, placed),
              VX_OK);
    ASSERT_TRUE(placed);
    EXPECT_NEAR(ratio_of_newest(store, a, b), 0.3, 0.003);
    const kelvra_mpp_vertex& vertex = store.vertices.back();
    ASSERT_EQ(vertex.locations.size(), location_count);
    // Compared exactly: the stored point must be the surface evaluated at the stored parameters,
    // not a point interpolated between the ends.
    EXPECT_EQ(stretched(store.uv(vertex.locations.back())), vertex.xyz);
  }
}

TEST(Placement, TakesAFairMissOnASurfaceAndLeavesNoTraceOfARejection) {
  // Between its ends, each surface stays at one point.
  const struct {
    // The ends are at x = 0 and 1, so the first two plateaus give ratios of 0.34 and 0.32 where
    // 0.5 is wanted: a miss of 0.16 passes, one of 0.18 does not. The third meets 0.5 exactly but
    // lies 11 away from a segment of length 1.
    vec3 plateau;
    bool accepted;
  } cases[] = {{{0.34, 0, 0}, true}, {{0.32, 0, 0}, false}, {{0.5, 11, 0}, false}, {{NAN, 0, 0}, false}};
  for (const auto& [plateau, accepted] : cases) {
    store_fixture fixture;
    fixture.add_patch(grid_patch(
        1, 1, [at = plateau](vec2 uv) { return uv.x > 0 && uv.x < 1 && uv.y == 0 ? at : flat_surface(uv); }));
    kelvra_mpp& store = fixture.store;
    const size_t locations = store.vertex_locations.size();
    // Starts as the opposite of what is expected, so the call has to write it in either case.
    bool placed = !accepted;
    EXPECT_EQ(kelvra_mpp_cad_place_on_surface(store, 1, 2, first_locations(store, 1, 2), {0.5, 0.01}, placed), VX_OK);
    EXPECT_EQ(placed, accepted) << plateau.x;
    EXPECT_EQ(store.vertex_count(), 4 + accepted);
    EXPECT_EQ(store.vertex_locations.size(), locations + accepted);
  }
}

TEST(Placement, DistrustsThePointOfAFailedEvaluation) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(1, 1));
  kelvra_mpp& store = fixture.finish();
  // Writes the right point and then reports an error, so only the status can give a reason to
  // refuse it.
  const auto failing = [](const double uv[2], double* xyz, double*, double*, double*, double*, double*, void*) {
    flat_surface(vec2::load(uv)).store(xyz);
    return vx_status{VX_ERROR};
  };
  const kelvra_mpp_face_span span = first_locations(store, 1, 4);
  store.vertex_locations[span[1]].entity = vornix_cad_face_new(fixture.cad, 2, failing, nullptr);
  bool placed = true;
  EXPECT_EQ(kelvra_mpp_cad_place_on_surface(store, 1, 4, span, {0.5, 0.01}, placed), VX_OK);
  EXPECT_FALSE(placed);
}

TEST(Placement, FindsTheGroupOfMergedLocationsThatHoldsThePoint) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(2, 1));
  kelvra_mpp& store = fixture.finish();
  const int e = kelvra_mpp_find_edge(store, 1, 2);
  // The edge from 1 to 2 now also carries the locations of the edge from 2 to 3. The ratio 0.8
  // between vertices 1 and 3 asks for x = 0.8, which only the appended half, from 0.5 to 1, can
  // hold.
  store.edge(e).locations.append(store.edge(kelvra_mpp_find_edge(store, 2, 3)).locations);
  store.edge(e).aux_ids = {1, 1};

  bool placed = false;
  ASSERT_EQ(kelvra_mpp_cad_place_on_edge_curves(store, e, 1, 3, {0.8, 0.01}, placed), VX_OK);
  ASSERT_TRUE(placed);
  EXPECT_EQ(store.vertex_count(), 7);
  EXPECT_NEAR(store.xyz(7).x, 0.8, 0.008);
  EXPECT_EQ(store.vertex(7).locations.size(), 2);
}

TEST(Placement, SplitsAWireEdgeOrGivesItANode) {
  store_fixture fixture;
  fixture.add_wire({{0, 0, 0}, {2, 0, 0}}, 7);
  fixture.store.edge(1).status = kelvra_mpp_status::feature;
  kelvra_mpp& store = fixture.finish();

  bool placed = false;
  // With true the edge is split at x = 1: edge 1 keeps its first end, and the new edge 2 takes
  // over the tag and status.
  ASSERT_EQ(kelvra_mpp_cad_place_on_wire(store, 1, {0.5, 0.1}, true, placed), VX_OK);
  EXPECT_EQ(kelvra_mpp_validate(store), "");
  EXPECT_EQ(store.edge(1).ends, (std::array{1, 3}));
  EXPECT_EQ(store.edge(2).ends, (std::array{3, 2}));
  EXPECT_EQ(store.edge(2).tag, 7);
  EXPECT_EQ(store.edge(2).status, kelvra_mpp_status::feature);

  // With false no edge is added; edge 2, now from x = 1 to 2, gets a middle node at 1.5.
  ASSERT_EQ(kelvra_mpp_cad_place_on_wire(store, 2, {0.5, 0.1}, false, placed), VX_OK);
  EXPECT_EQ(store.edge_count(), 2);
  EXPECT_EQ(store.xyz(store.edge(2).mid_vertex), (vec3{1.5, 0, 0}));
}

TEST(UvPath, LeavesTheUvSegmentOnlyForAShorterPath) {
  // The ends lie on a circle about the origin, along which the (u, v) segment runs; the chord is shorter.
  const struct {
    vec3 (*surface)(vec2);
    bool new_nodes;
    double derivative_threshold;
    bool shortcut;
  } cases[] = {{polar, true, 0, true}, {polar, false, 0, false}, {polar, false, 10, true}, {dome, true, 0, false}};
  // On the polar surface either the option or a threshold of 10 is enough to allow the shortcut.
  // The chord's middle has radius 2 cos(0.75), about 1.46, hence v of about 0.23, well under the
  // 0.45 tested below.
  for (const auto& [surface, new_nodes, derivative_threshold, shortcut] : cases) {
    store_fixture fixture;
    fixture.add_patch(grid_patch(1, 2, surface));
    kelvra_mpp& store = fixture.finish();
    store.flags_a.assign(kelvra_mpp_option::new_quadratic_nodes, new_nodes);
    store.face_info(1)->xyz_to_uv_scale = derivative_threshold;
    const int a = fixture.vertex_at(surface({0, 0.5})), b = fixture.vertex_at(surface({1, 0.5}));

    bool placed = false;
    ASSERT_EQ(kelvra_mpp_cad_place_new_vertex(store, a, b, first_locations(store, a, b), {0.5, 0.02},
                                              {.use_uv_path = true}, placed),
              VX_OK);
    ASSERT_TRUE(placed);
    const vec2 uv = store.vertex_locations.back().param;
    EXPECT_EQ(surface(uv), store.vertices.back().xyz);
    EXPECT_NEAR(ratio_of_newest(store, a, b), 0.5, 0.05);
    EXPECT_TRUE(shortcut ? uv.y < 0.45 : uv.y == 0.5) << uv.y;
  }
}

TEST(UvPath, GridsFindTheChordOfThePlaneButStayInTheDomain) {
  store_fixture fixture;
  const kelvra_mpp_uv_segment arc = {
      fixture.add_patch(grid_patch(1, 1, polar)), {{{0, 0.5}, {1, 0.5}}}, {polar({0, 0.5}), polar({1, 0.5})}};
  // The arc has radius 2 and angle 1.5, so its length is 3; the chord is 4 sin(0.75), about 2.73.
  const double chord = distance(arc.xyz[0], arc.xyz[1]), arc_length = 3;
  const box2 whole = {{0, 0}, {1, 1}}, outer = {{0, 0.5}, {1, 1}}, elsewhere = {{5, 5}, {6, 6}};

  for (const auto& path : {kelvra_uvpath_box_grid_point(arc, whole, 30), kelvra_uvpath_strip_grid_point(arc, whole)}) {
    ASSERT_TRUE(path);
    EXPECT_GE(path->length, chord);
    EXPECT_LT(path->length, 0.97 * arc_length);
  }
  // This box keeps the radius at 2 or more, so the chord is out of reach and the arc itself is the
  // shortest path left.
  for (const auto& path : {kelvra_uvpath_box_grid_point(arc, outer, 30), kelvra_uvpath_strip_grid_point(arc, outer)}) {
    ASSERT_TRUE(path);
    EXPECT_NEAR(path->length, arc_length, 0.12);
    EXPECT_GE(path->middle.y, 0.5);
  }
  EXPECT_FALSE(kelvra_uvpath_box_grid_point(arc, elsewhere, 30));
  EXPECT_FALSE(kelvra_uvpath_strip_grid_point(arc, elsewhere));
}

TEST(FaceProjection, ReachesAPointOfTheSurfaceAndMeasuresOneOffIt) {
  store_fixture fixture;
  const vornix_cad_face* const face = fixture.add_patch(grid_patch(1, 1, dome));
  const vec2 start = {0.1, 0.2}, goal = {0.6, 0.5};

  vx_projection nearest;
  const std::array<vec2, 3> reference = {{{0, 0}, {0.1, 0}, {0, 0.1}}};
  // Scaling a point of the sphere by 0.95 moves it 0.05 * 2 = 0.1 towards the centre, and its
  // nearest point stays dome(goal).
  ASSERT_EQ(kelvra_mpp_project_on_face_newton(face, reference, start, 0.95 * dome(goal), 1e-12, nearest), VX_OK);
  EXPECT_NEAR(std::sqrt(nearest.distance2), 0.1, 1e-3);

  vec3 xyz, su, sv;
  ASSERT_EQ(vx_surface_point(face, start, xyz, su, sv), VX_OK);
  vec2 uv = start;
  int evaluations = 0;
  // The derivatives passed in are those at the starting uv, so the two must be set together.
  ASSERT_EQ(kelvra_mpp_project_on_face_from_uv(face, dome(goal), su, sv, 1e-9, uv, &evaluations), VX_OK);
  EXPECT_LT(distance(uv, goal), 1e-8);
  EXPECT_LT(evaluations, 20);
  // A zero derivative in u leaves no direction to step in, and the call reports an error.
  EXPECT_EQ(kelvra_mpp_project_on_face_from_uv(face, dome(start), {}, sv, 1e-9, uv), VX_ERROR);
}

}  // namespace
