/*
 * Splits edges of small stores built by store_fixture and checks the mesh and its CAD locations
 * afterwards. Each test adds patches, calls finish() to get a store that validates, and only then
 * disturbs or splits it. The split helper expects VX_OK even for a refusal, so a refusal shows as
 * a result vertex of 0, which is free for that because ids start at 1.
 */
#include "postprocess/cad/split.h"

#include <gtest/gtest.h>

#include <random>

#include "postprocess/intersections/element_grid.h"
#include "postprocess/store_fixture.h"
#include "util/cad_access.h"
#include "util/geometry.h"

namespace {

// A whole sphere on one face: it has a seam and two poles.
vec3 globe(vec2 uv) {
  // At uv.y = 0 and 1 the latitude is -90 and 90 degrees, where every longitude lands on one pole;
  // uv.x = 0 and 1 trace the same meridian, the seam.
  const double longitude = 2 * std::numbers::pi * uv.x, latitude = std::numbers::pi * (uv.y - 0.5);
  return {std::cos(latitude) * std::cos(longitude), std::cos(latitude) * std::sin(longitude), std::sin(latitude)};
}

// As the assembly does, drop what has two corners at a pole.
void add_globe(store_fixture& fixture) {
  fixture.add_patch(grid_patch(6, 4, globe));
  for (kelvra_mpp_element& element : fixture.store.elements) {
    // In a bottom cell a, b, c, d of the grid, a and b are the same pole, so {a, b, c} goes and
    // {a, c, d} stays; in a top cell c and d coincide and it is the other way round.
    const auto [a, b, c, none] = element.v;
    if (a == b || b == c || c == a) element.mark_deleted();
  }
  for (kelvra_mpp_edge& edge : fixture.store.edges) {
    if (edge.ends[0] == edge.ends[1]) edge.mark_deleted();
  }
}

kelvra_mpp_split_result split(kelvra_mpp& store, int t, int a, int b, kelvra_mpp_split_options options = {{0.5, 0.1}}) {
  kelvra_mpp_split_result result;
  EXPECT_EQ(kelvra_mpp_cad_split_edge(store, t, a, b, options, result), VX_OK);
  return result;
}

void expect_corners_at_their_locations(const kelvra_mpp& store) {
  for (int t = 1; t <= store.element_count(); ++t) {
    if (store.element(t).is_deleted()) continue;
    // Corners must also turn anticlockwise in (u, v), so a flipped or flat triangle fails even
    // when its corners lie on the surface.
    EXPECT_GT(vx_triangle_area_2d(store.corner_uv(t, 0), store.corner_uv(t, 1), store.corner_uv(t, 2)), 0);
    for (int k = 0; k < 3; ++k) {
      vec3 xyz;
      ASSERT_EQ(vx_surface_point(store.face_info(t)->face, store.corner_uv(t, k), xyz), VX_OK);
      ASSERT_LT(distance(xyz, store.corner_xyz(t, k)), 1e-9);
    }
  }
}

TEST(EdgeSplit, RandomSplitsKeepASphereClosedAndOnItsFaces) {
  void (*const models[])(store_fixture&) = {
      [](store_fixture& fixture) { fixture.add_sphere(2); },
      [](store_fixture& fixture) { fixture.add_sphere(3, true); },
      add_globe,
  };
  for (const auto add_model : models) {
    store_fixture fixture;
    add_model(fixture);
    kelvra_mpp& store = fixture.finish();
    // A fixed seed repeats the same draws on each run, which keeps the count of splits below
    // stable.
    std::mt19937 random(1);
    int made = 0;
    for (int i = 0; i < 600; ++i) {
      const int t = 1 + random() % store.element_count();
      const kelvra_mpp_element& element = store.element(t);
      if (element.is_deleted()) continue;
      const int k = random() % element.vertex_count;
      // Next or previous names the edge in either direction, and both have to work.
      const int other = random() % 2 ? element.next(k) : element.previous(k);
      made += split(store, t, element.v[k], element.v[other], {{0.4, 0.05}}).vertex != 0;
    }
    // Draws that hit a deleted element or a refused edge also use up one of the 600 tries.
    EXPECT_GT(made, 450);
    EXPECT_EQ(kelvra_mpp_validate(store), "");
    EXPECT_TRUE(survey(store).is_closed());
    EXPECT_EQ(survey(store).euler_characteristic, 2);
    expect_corners_at_their_locations(store);
  }
}

TEST(EdgeSplit, DividesTheEdgeBetweenTwoFacesUnlessKeptToOne) {
  for (const bool face_only : {false, true}) {
    store_fixture fixture;
    fixture.add_cube(1);
    kelvra_mpp& store = fixture.finish();
    const auto [a, b, c, none] = store.element(1).v;
    const int p = split(store, 1, a, b, {.target = {0.5, 0.1}, .face_only = face_only}).vertex;
    ASSERT_EQ(p, 9);
    // Dividing the triangles on both sides puts 4 round p. With face_only just element 1 is
    // divided, giving 2, and the 12 cube edges stay whole.
    EXPECT_EQ(store.ball(p).count(), face_only ? 2 : 4);
    // On the shared edge p needs a (u, v) location and a curve location for each of the two faces,
    // 2 * 2 = 4.
    EXPECT_EQ(store.vertex(p).locations.size(), face_only ? 1 : 4);
    ASSERT_EQ(store.edge_count(), face_only ? 12 : 13);
    EXPECT_EQ(store.edges.back().locations.size(), 2);
    EXPECT_EQ(store.edge_location(store.edge_count()).face_count, 2);
  }
}

TEST(EdgeSplit, RefusalsLeaveTheStoreAsItWas) {
  void (*const obstacles[])(kelvra_mpp&, int) = {
      [](kelvra_mpp& store, int e) { store.edge(e).status = kelvra_mpp_status::required; },
      [](kelvra_mpp& store, int e) { store.edge(e).periodic_id = 1; },
      [](kelvra_mpp& store, int) { store.element(1).periodic_id = 1; },
      [](kelvra_mpp& store, int) { store.face_info(1)->uv_tolerance = 0.3; },
      [](kelvra_mpp& store, int) {
        // The patch holds {1, 2, 4} and {1, 4, 3}, so this polygon runs along edge 1-2 from the
        // other side.
        const int polygon = kelvra_mpp_add_element(store, {2, 1, 3});
        kelvra_mpp_element_add_polygon_location(store, polygon);
        kelvra_mpp_link_element(store, polygon);
      },
  };
  for (const auto obstruct : obstacles) {
    store_fixture fixture;
    fixture.add_patch(grid_patch(1, 1));
    kelvra_mpp& store = fixture.finish();
    obstruct(store, kelvra_mpp_find_edge(store, 1, 2));
    // Counted after the obstacle is in place, so that only what the split adds would show.
    const size_t locations = store.vertex_locations.size();
    EXPECT_EQ(split(store, 1, 1, 2).vertex, 0);
    EXPECT_EQ(store.vertex_count(), 4);
    EXPECT_EQ(store.vertex_locations.size(), locations);
  }
}

TEST(EdgeSplit, NamesTheTriangleThatItWouldInvert) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(1, 1));
  kelvra_mpp& store = fixture.finish();
  // The straight side now passes above the apex in (u, v), and the curve below it.
  for (const int k : {0, 1}) store.vertex_locations[store.element_location(1).corner_locations[k]].param.y = 2;
  const kelvra_mpp_split_result result = split(store, 1, 1, 2);
  EXPECT_EQ(result.vertex, 0);
  EXPECT_EQ(result.inverted, 1);
}

TEST(EdgeSplit, RefusesToBulgeThroughAnotherFace) {
  for (const bool check : {false, true}) {
    store_fixture fixture;
    // Vertices 1 and 4 lie at z = 0, but midway the surface rises to 2 * 0.5 * 0.5 = 0.5, so a
    // vertex put there takes the mesh through the second patch, flat at z = 0.25.
    fixture.add_patch(grid_patch(1, 1, [](vec2 p) { return vec3{p.x, p.y, 2 * p.x * (1 - p.x)}; }));
    fixture.add_patch(grid_patch(1, 1, [](vec2 p) { return vec3{3 * p.x - 1, 3 * p.y - 1.1, 0.25}; }));
    kelvra_mpp& store = fixture.finish();
    // The grid has to exist before a split that checks intersections, and it is built once both
    // patches are in the store.
    kelvra_mpp_intersection_build_grid(store);
    EXPECT_EQ(split(store, 1, 1, 4, {.target = {0.5, 0.1}, .check_intersections = check}).vertex == 0, check);
  }
}

}  // namespace
