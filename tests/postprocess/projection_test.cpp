/*
 * Checks how the vertices of a mesh are put back onto the faces, curves and wires that they came
 * from. The tests build a small mesh in a store_fixture, disturb heights, parameters, entities or
 * flags, and run the projection on the store that finish() returns. They then read back the
 * positions, the original entity and parameters of the locations, and the messages to the host.
 * Vertices are numbered from 1, locations from 0.
 */
#include "postprocess/cad/projection.h"

#include <gtest/gtest.h>

#include "models/cad_builder.h"
#include "postprocess/store_fixture.h"

namespace {

// The patch has 3 by 3 vertices, so the fifth is the middle one, at (0.5, 0.5).
constexpr int kCentre = 5;

// Two by two cells in the plane z = 0, with the centre lifted off it.
struct lifted_centre : store_fixture {
  explicit lifted_centre(double height) {
    add_patch(grid_patch(2, 2));
    store.vertex(kCentre).xyz.z = height;
    store.flags_b.set(kelvra_mpp_state::statistics);
  }

  // A failed ASSERT leaves only this helper, not the test that called it. The call to finish() is
  // made here, so tests change the store before they call this.
  void project() { ASSERT_EQ(kelvra_mpp_cad_project_on_original_geometry(finish()), VX_OK); }

  // The whole message must match, prefix and line end included: "missing_exact.count = 1" is found
  // neither in the line for "surface.missing_exact.count = 1" nor in one that ends in 10.
  bool reported(const std::string& line) const {
    const std::string text = "VALID.Kelvra.mpp.original_geometry." + line + "\n";
    return std::ranges::any_of(messages, [&](const store_message& message) { return message.text == text; });
  }
};

bool is_exact(const kelvra_mpp& store, int location) {
  return store.vertex_locations[location].flags.any(kelvra_mpp_vertex_location_flag::on_original_geometry);
}

TEST(OriginalGeometry, MovesAVertexOntoItsFaceUnlessThatIsTooFar) {
  for (const auto& [height, reached] : {std::pair(1e-4, true), {0.2, true}, {0.4, false}}) {
    lifted_centre fixture(height);
    fixture.project();
    // Exact on purpose: a vertex that is reached gets the plane's own z, and one that is not keeps
    // its height to the last bit.
    EXPECT_EQ(fixture.store.xyz(kCentre).z, reached ? 0 : height);
    EXPECT_EQ(is_exact(fixture.store, fixture.store.vertex(kCentre).locations[0]), reached);
    EXPECT_TRUE(fixture.reported(reached ? "missing_exact.count = 0" : "missing_exact.count = 1"));
    EXPECT_TRUE(fixture.reported(reached ? "surface.missing_exact.count = 0" : "surface.missing_exact.count = 1"));
  }
}

TEST(OriginalGeometry, FindsTheTrueParametersOfAHyperpatchVertex) {
  lifted_centre fixture(0.05);
  kelvra_mpp& store = fixture.store;
  store.flags_b.set(kelvra_mpp_state::hyperpatch_store);
  const int location = store.vertex(kCentre).locations[0];
  // These parameters are about 0.6 away from the true (0.5, 0.5), so evaluating the face at them
  // cannot give the expected point; the projection has to search.
  store.vertex_locations[location].param = {0.95, 0.1};
  fixture.project();
  EXPECT_LT(distance(store.xyz(kCentre), {0.5, 0.5, 0}), 1e-9);
  EXPECT_LT(distance(store.vertex_locations[location].original_param, {0.5, 0.5}), 1e-9);
  EXPECT_TRUE(is_exact(store, location));
}

TEST(OriginalGeometry, GoesOnAfterAProjectionThatFails) {
  lifted_centre fixture(0.4);
  kelvra_mpp& store = fixture.store;
  store.flags_b.set(kelvra_mpp_state::hyperpatch_store);
  // Gives positions but fails as soon as a first derivative is asked for, so a plain evaluation
  // succeeds where a search that needs derivatives does not.
  const auto underivable = [](const double uv[2], double* xyz, double* su, double*, double*, double*, double*, void*) {
    flat_surface(vec2::load(uv)).store(xyz);
    return vx_status{su ? VX_ERROR : VX_OK};
  };
  // Only the centre's location gets the failing face; the other vertices keep the patch's own.
  store.vertex_locations[store.vertex(kCentre).locations[0]].entity =
      vornix_cad_face_new(fixture.cad, 2, underivable, nullptr);
  fixture.project();
  // The last vertex has a higher number than the centre, so it shows that the failure neither
  // ended the pass nor spoiled its result, which project() expects to be VX_OK.
  EXPECT_TRUE(is_exact(store, store.vertices.back().locations[0]));
  EXPECT_TRUE(fixture.reported("missing_exact.count = 1"));
}

TEST(OriginalGeometry, ACurveWinsOverTheFaceAndIsSearchedForItsNearestPoint) {
  // With no property set, the curve at z = 0.02 takes the vertex; as a smooth cut it is passed
  // over, and the vertex stays on the face at z = 0.
  for (const int property : {0, static_cast<int>(VORNIX_EDGE_SMOOTH_CUT)}) {
    lifted_centre fixture(0);
    example::cad_builder host(fixture.context.get());
    vornix_cad_edge* const curve = host.edge(
        host.plane({.origin = {0, 0, 0.02}}),
        [](double t) {
          return example::curve_point<example::point2>{{t, 0.5}, {1, 0}, {}};
        },
        0, 1);
    if (property != 0) vornix_cad_edge_set_property(curve, property);
    // The curve's nearest point to the centre is at 0.5. Using the given 0.6 unsearched would put
    // the vertex 0.1 off, a hundred times the tolerance below.
    const int location = kelvra_mpp_vertex_add_edge_location(fixture.store, kCentre, curve, 0.6);
    fixture.project();
    EXPECT_LT(distance(fixture.store.xyz(kCentre), {0.5, 0.5, property == 0 ? 0.02 : 0}), 1e-3);
    EXPECT_EQ(is_exact(fixture.store, location), property == 0);
    if (property != 0) continue;
    EXPECT_NEAR(fixture.store.vertex_locations[location].original_param.x, 0.5, 1e-3);
  }
}

TEST(OriginalGeometry, SearchesAWireWhenTheParameterLeadsTooFar) {
  store_fixture fixture;
  example::cad_builder host(fixture.context.get());
  vornix_cad_wire* const wire = host.wire(
      [](double t) {
        return example::curve_point<example::point3>{{t, 0.001, 0}, {1, 0, 0}, {}};
      },
      0, 2);
  fixture.add_wire({{0, 0, 0}, {0.7, 0, 0}, {2, 0, 0}});
  kelvra_mpp& store = fixture.finish();
  kelvra_mpp_vertex_location& location = store.vertex_locations[store.vertex(2).locations[0]];
  location.entity = wire;
  // Leads to x = 1.5, which is 0.8 away from the vertex at 0.7.
  location.param.x = 1.5;

  ASSERT_EQ(kelvra_mpp_cad_project_on_original_geometry(store), VX_OK);
  EXPECT_NEAR(location.original_param.x, 0.7, 0.007);
  // The position must be the wire's point at the very parameter that was stored, however roughly
  // the search found it.
  EXPECT_EQ(store.xyz(2), (vec3{location.original_param.x, 0.001, 0}));
}

TEST(OriginalGeometry, FillsEveryFaceLocationOfASettledVertex) {
  store_fixture fixture;
  fixture.add_cube(2);
  kelvra_mpp& store = fixture.finish();
  ASSERT_EQ(kelvra_mpp_cad_project_on_original_geometry(store), VX_OK);
  for (int id = 0; id < vx_count(store.vertex_locations); ++id) {
    // A vertex on an edge or corner of the cube belongs to several faces, and its location on each
    // must be filled, not just the one that settled its position.
    if (!store.vertex_locations[id].is_on_face()) continue;
    EXPECT_EQ(store.vertex_locations[id].original_entity, store.vertex_locations[id].entity);
    EXPECT_TRUE(is_exact(store, id));
  }
}

TEST(OriginalGeometry, BringsBackNoIntersectionOnceTheyWereCorrected) {
  for (const bool corrected : {false, true}) {
    store_fixture fixture;
    fixture.add_patch(grid_patch(2, 2));
    for (kelvra_mpp_vertex& vertex : fixture.store.vertices) vertex.xyz.z = 0.1;
    // One cell at z = 0.05 that spans x from -1 to 2 and y from -1.1 to 1.9, so it lies beneath
    // the whole first patch: taking that patch from 0.1 down to 0 passes through it. Being added
    // second, it leaves the centre's number at 5.
    fixture.add_patch(grid_patch(1, 1, [](vec2 p) { return vec3{3 * p.x - 1, 3 * p.y - 1.1, 0.05}; }));
    kelvra_mpp& store = fixture.finish();
    store.flags_a.assign(kelvra_mpp_option::prevention_done, corrected);
    ASSERT_EQ(kelvra_mpp_cad_project_on_original_geometry(store), VX_OK);
    EXPECT_EQ(store.xyz(kCentre).z, corrected ? 0.1 : 0);
    EXPECT_FALSE(store.element_grid);
  }
}

// Where checked moves would cost more than the time that the corrections of intersections had, the vertices that they
// do not reach stay where the mesh put them, are counted as missing, and the host hears why; they still learn their
// original entities, which the tags and the queries of locations read. Here none is reached.
TEST(OriginalGeometry, ChecksThatRunOutOfTimeLeaveTheVerticesWhereTheyAre) {
  constexpr const char* kOutOfTime =
      "Warning : the projection onto the original geometry ran out of time with 9 vertices still off it\n";
  for (const bool has_time : {true, false}) {
    lifted_centre fixture(1e-4);
    kelvra_mpp& store = fixture.finish();
    store.flags_a.set(kelvra_mpp_option::prevention_done);
    // A negative budget is spent before the first check.
    store.time_budget = has_time ? 100 : -1;
    ASSERT_EQ(kelvra_mpp_cad_project_on_original_geometry(store), VX_OK);
    EXPECT_EQ(store.xyz(kCentre).z, has_time ? 0 : 1e-4);
    for (int v = 1; v <= store.vertex_count(); ++v) {
      for (const int id : store.vertex(v).locations) {
        EXPECT_NE(store.vertex_locations[id].original_entity, nullptr) << v;
        EXPECT_EQ(store.vertex_locations[id].original_param, store.vertex_locations[id].param) << v;
      }
    }
    // Without time all 9 vertices count as missing, even the 8 that already lie in the plane,
    // since none was checked.
    EXPECT_TRUE(fixture.reported(has_time ? "missing_exact.count = 0" : "missing_exact.count = 9"));
    const bool warned = std::ranges::any_of(fixture.messages, [&](const auto& m) { return m.text == kOutOfTime; });
    EXPECT_EQ(warned, !has_time);
  }
}

// A round over the vertices of a large mesh takes long, so the host is asked all along: no more than 4,096 vertices
// pass between two polls, and a stop ends the projection.
TEST(OriginalGeometry, PollsTheHostAsItGoesThroughTheVertices) {
  int vertices = 0;
  const int polls = polls_of_a_pass(
      [&](store_fixture& fixture) -> kelvra_mpp& {
        fixture.add_patch(grid_patch(100, 100));
        vertices = fixture.finish().vertex_count();
        return fixture.store;
      },
      kelvra_mpp_cad_project_on_original_geometry, 1);
  // The patch has 101 by 101 = 10,201 vertices, so at least 2 polls are due. The count is filled
  // in while the pass is prepared, so it can be read only after polls_of_a_pass returns.
  EXPECT_GE(polls, vertices / 4'096);
}

}  // namespace
