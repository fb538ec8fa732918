/*
 * Checks small stores that the fixture builds by hand, and the relations and tuple hashes beneath
 * them. The store tests first add patches and wires, which fixes the ids used later as literals.
 * Most then call finish(), which attaches the CAD and builds the relations; the attachment tests
 * pass the bare store to that step themselves. Statuses and periodic ids that finish() has to see
 * are set before it, while damage and changes meant for a later call come after it.
 */
#include <gtest/gtest.h>

#include <random>

#include "postprocess/cad/association.h"
#include "postprocess/store/tuple_hash.h"
#include "postprocess/store_fixture.h"
#include "util/hash2.h"

namespace {

template <class Range>
std::vector<int> listed(const Range& range) {
  std::vector<int> ids;
  for (const int id : range) ids.push_back(id);
  return ids;
}

int boundary_edge_count(const kelvra_mpp& store) {
  return std::ranges::count_if(store.edges, [](auto& edge) { return edge.flags.any(kelvra_mpp_edge_flag::boundary); });
}

// A triangle on the segment from the origin to (1, 0, 0).
test_patch fin(vec3 tip) {
  // Corners (0, 0) and (1, 0) land on the same two points whatever the tip, so fins added first to
  // a fixture share vertices 1 and 2 and the edge between them, and each brings one new vertex.
  // The tip is captured by value because the surface is called after this function has returned.
  return {.surface =
              [tip](vec2 uv) {
                return vec3{uv.x, 0, 0} + uv.y * tip;
              },
          .uv = {{0, 0}, {1, 0}, {0, 1}},
          .elements = {{1, 2, 3}}};
}

TEST(StoreRelation, ListsItsRowsInTheOrderOfATwoLevelHash) {
  kelvra_mpp_relation relation(5);
  vx_hash2_int_int reference(5);
  std::mt19937 random(1);
  // With 7 keys and 40 ids, pairs are often inserted twice or removed when absent. The changed row
  // must match after each step, in order as well as content.
  for (int step = 0; step < 3000; ++step) {
    const int key = 1 + random() % 7, id = 1 + random() % 40;
    if (random() % 3 == 0) {
      relation.remove(key, id);
      reference.remove(key, id);
    } else {
      relation.insert(key, id);
      reference.insert(key, id);
    }
    ASSERT_EQ(listed(kelvra_mpp_row(relation.row(key))), listed(reference.row(key)));
  }
  EXPECT_TRUE(relation.row(1000).empty());
}

// Whichever row is the shorter, the answer is the first id of the first row that both rows hold and that is wanted.
TEST(StoreRelation, FindsTheFirstCommonIdInTheOrderOfTheFirstRow) {
  kelvra_mpp_relation relation(5);
  std::mt19937 random(2);
  // Odd steps draw ids up to 12 and even ones up to 40, so low ids are common to many rows. The
  // loops below also pair each row with itself and with row 7, which stays empty.
  for (int step = 0; step < 400; ++step) relation.insert(1 + random() % 6, 1 + random() % (step % 2 ? 12 : 40));
  for (int first = 1; first <= 7; ++first) {
    for (int second = 1; second <= 7; ++second) {
      for (const int odd : {0, 1}) {
        const auto wanted = [&](int id) { return id % 2 == odd; };
        int expected = 0;
        for (const int id : relation.row(first)) {
          if (wanted(id) && relation.contains(second, id)) {
            expected = id;
            break;
          }
        }
        EXPECT_EQ(relation.first_common(first, second, wanted), expected) << first << ' ' << second << ' ' << odd;
      }
    }
  }
}

// Vertex 5 is the centre of the 3 x 3 points, with six triangles around it. The first step of the
// walk deletes the last of them, and each step links 50 more elements to the vertex. The walk must
// still meet just the first five, while the store grows by 250 elements under it.
TEST(Store, ABallCanBeWalkedWhileTheStoreChanges) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(2, 2));
  kelvra_mpp& store = fixture.finish();
  const std::vector<int> ball = listed(store.ball(5));
  ASSERT_EQ(ball.size(), 6u);

  std::vector<int> met;
  for (const int t : store.ball(5)) {
    met.push_back(t);
    store.element(ball.back()).mark_deleted();
    for (int i = 0; i < 50; ++i) {
      kelvra_mpp_link_element(store, kelvra_mpp_add_element(store, {5, 1, kelvra_mpp_add_vertex(store, {})}));
    }
  }
  EXPECT_EQ(met, std::vector(ball.begin(), ball.end() - 1));
}

TEST(Store, LookupsIgnoreDeletedEntitiesAndTellWiresFromEdges) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(1, 1));
  fixture.add_wire({{0, 0, 0}, {0, 0, 1}});
  fixture.store.edges.back().status = kelvra_mpp_status::fixed;
  kelvra_mpp& store = fixture.finish();
  EXPECT_TRUE(store.has(kelvra_mpp_state::has_imposed_entities));

  // The diagonal of the cell runs from 1 to 4, so it is a side without an edge, while 1-2 is a
  // border edge, asked for here in reverse. Vertex 5 is the far end of the wire: find_edge passes
  // over the wire's edge, but edge_has_status sees it.
  const int e = kelvra_mpp_find_edge(store, 2, 1);
  ASSERT_NE(e, 0);
  EXPECT_EQ(kelvra_mpp_find_edge(store, 1, 4), 0);
  EXPECT_EQ(kelvra_mpp_find_edge(store, 1, 5), 0);
  EXPECT_TRUE(kelvra_mpp_edge_has_status(store, 5, 1, kelvra_mpp_status::fixed));
  EXPECT_FALSE(kelvra_mpp_edge_has_status(store, 5, 1, kelvra_mpp_status::required));
  EXPECT_TRUE(kelvra_mpp_vertices_share_element(store, 1, 2));
  EXPECT_FALSE(kelvra_mpp_vertices_share_element(store, 2, 3));

  store.edge(e).mark_deleted();
  // Side 1-2 is on the border, so element 1 is the one element that holds both vertices.
  store.element(1).mark_deleted();
  EXPECT_EQ(kelvra_mpp_find_edge(store, 2, 1), 0);
  EXPECT_FALSE(kelvra_mpp_vertices_share_element(store, 1, 2));
}

TEST(Store, CopiesAndWithdrawalsKeepTheLocationsApart) {
  store_fixture fixture;
  vornix_cad_face* const face = fixture.add_patch(grid_patch(1, 1, flat_surface, true));
  kelvra_mpp& store = fixture.finish();

  const size_t location_count = store.vertex_locations.size();
  const int v = kelvra_mpp_add_vertex(store, {});
  for (int i = 0; i < 3; ++i) kelvra_mpp_vertex_add_face_location(store, v, face, {});
  kelvra_mpp_withdraw_vertex(store);
  EXPECT_EQ(store.vertex_count(), 4);
  EXPECT_EQ(store.vertex_locations.size(), location_count);

  // The twin's corner locations equal those of element 1, but its element location is a record of
  // its own that names the twin. Corner 3, counted from 0, is the last of the counter-clockwise
  // square, at uv (0, 1).
  const int twin = kelvra_mpp_add_element(store, store.element(1).v);
  kelvra_mpp_element_copy_locations(store, twin, 1);
  kelvra_mpp_link_element(store, twin);
  EXPECT_EQ(kelvra_mpp_validate(store), "");
  EXPECT_EQ(kelvra_mpp_corner_locations(store, twin), kelvra_mpp_corner_locations(store, 1));
  EXPECT_EQ(store.element_location(twin).element, twin);
  EXPECT_EQ(store.element_location(1).element, 1);
  EXPECT_EQ(store.uv(kelvra_mpp_corner_location(store, twin, 3)), (vec2{0, 1}));
}

// Three fins have seven edges: the shared one and two outer ones each. The outer six are
// boundaries in each case, so 7 means that the shared edge was marked too. In the table that
// happens exactly where no pinch is counted.
TEST(StoreTopology, CountsPinchesAndMarksBoundaries) {
  constexpr struct {
    const char* name;
    kelvra_mpp_status status;  // of the edge that three fins share
    bool has_edge, respect_required, preserve_manifoldness;
    int face_count, pinches, boundaries;
  } kCases[] = {
      {"free edge", kelvra_mpp_status::free, true, true, false, 3, 0, 7},
      {"no edge", kelvra_mpp_status::free, false, true, false, 3, 1, 6},
      {"required edge", kelvra_mpp_status::required, true, true, false, 3, 1, 6},
      {"required edge, not respected", kelvra_mpp_status::required, true, false, false, 3, 0, 7},
      {"more elements than faces", kelvra_mpp_status::required, true, true, true, 2, 2, 6},
      {"as many elements as faces", kelvra_mpp_status::free, true, true, true, 3, 0, 7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    store_fixture fixture;
    for (const vec3 tip : {vec3{0, 1, 0}, vec3{0, 0, 1}, vec3{0, -1, 0}}) fixture.add_patch(fin(tip));
    kelvra_mpp& store = fixture.finish();
    const int e = kelvra_mpp_find_edge(store, 1, 2);
    // Cleared so that the mark, if found afterwards, comes from the call under test.
    store.edge(e).flags.clear(kelvra_mpp_edge_flag::boundary);
    store.edge(e).status = c.status;
    store.edge_location(e).face_count = c.face_count;
    if (!c.has_edge) store.edge(e).mark_deleted();
    store.flags_a.assign(kelvra_mpp_option::respect_required, c.respect_required);
    store.flags_b.assign(kelvra_mpp_state::preserve_manifoldness, c.preserve_manifoldness);

    ASSERT_EQ(kelvra_mpp_classify_edges(store), VX_OK);
    EXPECT_EQ(store.pinch_count, c.pinches);
    EXPECT_EQ(boundary_edge_count(store), c.boundaries);
  }
}

// The host is asked before each block of 8,192 vertices whose sides are looked at, and a stop ends the classification.
TEST(StoreTopology, ClassifyingTheSidesOfALargeMeshPollsTheHost) {
  // Filled in when the lambda runs, so it can be read only after the pass. The 301 x 301 points
  // are 90,601 vertices, and 90,601 / 8,192 rounds down to 11 polls.
  int vertices = 0;
  const int polls = polls_of_a_pass(
      [&](store_fixture& fixture) -> kelvra_mpp& {
        fixture.add_patch(grid_patch(300, 300));
        vertices = fixture.finish().vertex_count();
        return fixture.store;
      },
      kelvra_mpp_classify_edges, 2);
  EXPECT_GE(polls, vertices / 8'192);
}

TEST(StoreTopology, AClosedSurfaceHasNeitherPinchNorBoundary) {
  for (const bool quadrangles : {false, true}) {
    store_fixture fixture;
    fixture.add_cube(3, quadrangles);
    // Coincident points of neighbouring patches become one vertex, which closes the cube. Its CAD
    // edges then lie between two elements each, so none is a boundary.
    const kelvra_mpp& store = fixture.finish();
    ASSERT_TRUE(survey(store).is_closed());
    EXPECT_EQ(survey(store).euler_characteristic, 2);
    EXPECT_EQ(store.pinch_count, 0);
    EXPECT_EQ(boundary_edge_count(store), 0);
    EXPECT_EQ(store.box.extent(), vec3::filled(1));
    EXPECT_EQ(store.face_infos.size(), 6);
    EXPECT_EQ(store.face_info(1)->element_count, quadrangles ? 9 : 18);
    // A share of the area of the face's uv box, 1 by 1.
    EXPECT_NEAR(store.face_info(1)->uv_tolerance, 1e-8, 1e-20);
    EXPECT_FALSE(store.has(kelvra_mpp_state::has_periodic_relations));
  }
}

TEST(StoreTopology, RelatesEveryPeriodicImageToAllTheOthers) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(2, 2));
  // The ids are set before finish() builds the pairs. A row lists all the vertices with the same
  // id, its own vertex included; vertex 5 was given none, so its row is empty.
  for (const int v : {1, 3, 9}) fixture.store.vertex(v).periodic_id = 7;
  for (const int v : {2, 8}) fixture.store.vertex(v).periodic_id = 4;
  const kelvra_mpp& store = fixture.finish();
  EXPECT_TRUE(store.has(kelvra_mpp_state::has_periodic_relations));
  for (const int v : {1, 3, 9}) EXPECT_EQ(listed(store.periodic_vertex_pairs.row(v)), (std::vector{1, 3, 9}));
  EXPECT_EQ(listed(store.periodic_vertex_pairs.row(8)), (std::vector{2, 8}));
  EXPECT_TRUE(store.periodic_vertex_pairs.row(5).empty());
}

TEST(StoreTopology, StampsTheElementsThatTouchAnEdge) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(3, 3, flat_surface, true));
  kelvra_mpp& store = fixture.finish();
  // Differs from the 1 that finish() leaves on the elements, so stamped ones can be told apart.
  // Element 5, in the middle, is the one with no side on the border.
  store.stamp = 5;
  kelvra_mpp_stamp_feature_elements(store);
  for (int t = 1; t <= 9; ++t) EXPECT_EQ(store.element(t).stamp, t == 5 ? 1 : 5);
}

TEST(StoreAttachment, PutsVerticesOnCadPointsAndCurves) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(2, 1));
  kelvra_mpp& store = fixture.store;
  // Lifts the curve of edge 1 to z = 0.25, so that vertex 2, halfway along it, must move to (0.5,
  // 0, 0.25). The comma expression stores the point and then returns VX_OK.
  const auto lifted = [](double t, double* xyz, void*) { return vec3{t, 0, 0.25}.store(xyz), VX_OK; };
  vornix_cad_edge_set_curve3d(store.edge_location(1).cad_edge(), lifted, nullptr);
  // Vertex 6 is a corner where two border curves end at z = 0; its CAD point, at z = 0.5, has to
  // win over them.
  kelvra_mpp_vertex_add_point_location(store, 6, vornix_cad_vertex_new(fixture.cad, 6, vec3{1, 1, 0.5}.data()));
  for (const int v : {4, 5}) store.vertex(v).flags.set(kelvra_mpp_vertex_flag::ghost);
  store.vertex(4).status = kelvra_mpp_status::required;

  ASSERT_EQ(kelvra_mpp_attach_cad_geometry(store, true), VX_OK);
  EXPECT_EQ(store.xyz(2), (vec3{0.5, 0, 0.25}));
  EXPECT_EQ(store.xyz(6), (vec3{1, 1, 0.5}));
  EXPECT_EQ(store.xyz(5), (vec3{0.5, 1, 0}));
  EXPECT_FALSE(store.vertex(4).flags.any(kelvra_mpp_vertex_flag::ghost));

  EXPECT_TRUE(kelvra_mpp_cad_check_required_discretization(store).empty());
  for (const int e : store.edges_at(5)) store.edge(e).status = kelvra_mpp_status::required;
  EXPECT_EQ(kelvra_mpp_cad_check_required_discretization(store), (vx_vector<int>{4, 4}));
}

// Snapping the vertices of a large mesh and linking its elements take seconds, so the host is asked all along: no
// more than 65,536 vertices or elements pass between two polls, and a stop ends the attachment.
TEST(StoreAttachment, PollsTheHostAsItGoesThroughALargeMesh) {
  int items = 0;
  const int polls = polls_of_a_pass(
      [&](store_fixture& fixture) -> kelvra_mpp& {
        // The 251,001 vertices and 500,000 triangles call for at least 11 polls, well past the
        // fifth, where one run is stopped. The store is returned without finish(), because the
        // attachment is the pass under test.
        fixture.add_patch(grid_patch(500, 500));
        items = fixture.store.vertex_count() + fixture.store.element_count();
        return fixture.store;
      },
      [](kelvra_mpp& store) { return kelvra_mpp_attach_cad_geometry(store, true); }, 5);
  EXPECT_GE(polls, items / 65'536);
}

TEST(StoreValidator, NamesEachKindOfDamage) {
  // The validator's text must match in full, and it names a single fault: deleting vertex 5 hurts
  // all the elements around the centre, but element 1 is reported. Swapping two corners of element
  // 2 keeps the balls right, as the same vertices hold it, and parts the corners from their
  // locations.
  const std::pair<const char*, void (*)(kelvra_mpp&)> kCases[] = {
      {"element 1 is missing from the ball of a corner", [](kelvra_mpp& s) { s.ball_hash.remove(1, 1); }},
      {"vertex 9 lists an element that lacks it", [](kelvra_mpp& s) { s.ball_hash.insert(9, 1); }},
      {"element 1 has a corner that is no live vertex", [](kelvra_mpp& s) { s.vertex(5).mark_deleted(); }},
      {"element 2 has the corner location of another vertex",
       [](kelvra_mpp& s) { std::swap(s.element(2).v[0], s.element(2).v[1]); }},
      {"edge 1 is not listed at one of its ends", [](kelvra_mpp& s) { s.edge_hash.remove(1, 1); }},
      {"edge 1 has the end location of another vertex",
       [](kelvra_mpp& s) { std::swap(s.edge_location(1).loc0, s.edge_location(1).loc1); }},
      {"element 3 has a side without a live node",
       [](kelvra_mpp& s) { add_straight_nodes(s), s.element(3).mid[2] = 0; }},
  };
  for (const auto& [fault, damage] : kCases) {
    store_fixture fixture;
    fixture.add_patch(grid_patch(2, 2));
    // The damage has to follow finish(), which builds the relations that some cases break.
    damage(fixture.finish());
    EXPECT_EQ(kelvra_mpp_validate(fixture.store), fault);
  }
}

TEST(TupleHash, MatchesTrianglesInAnyOrderAndQuadranglesByTheirCycle) {
  vx_unordered_triple_hash triangles;
  vx_quad_hash quadrangles;
  // Starts sorted, as next_permutation needs in order to pass through all 24 orders. Their first
  // three numbers form 4 different sets, and the quadruples fall into 24 / (4 rotations x 2
  // directions) = 3 cycles.
  std::array<int, 4> v = {1, 2, 3, 4};
  do {
    triangles.insert({{v[0], v[1], v[2]}});
    quadrangles.insert({v});
  } while (std::ranges::next_permutation(v).found);
  EXPECT_EQ(triangles.size(), 4);
  EXPECT_EQ(quadrangles.size(), 3);
  // Entries are numbered from 1 as they first appear, and 0 means absent. {1, 4, 3, 2} is the
  // first quadruple read backwards; {1, 3, 2, 4} has other neighbours and so another number.
  EXPECT_EQ(triangles.find({{3, 1, 2}}), 1);
  EXPECT_EQ(triangles.find({{2, 2, 2}}), 0);
  EXPECT_EQ(quadrangles.find({{1, 4, 3, 2}}), 1);
  EXPECT_NE(quadrangles.find({{1, 3, 2, 4}}), 1);
}

}  // namespace
