#include <gtest/gtest.h>

#include "postprocess/passes/passes.h"
#include "postprocess/store_fixture.h"
#include "util/cad_access.h"

namespace {

// A flat and a bulged face on one outline, meshed alike. `height` vanishes on the outline.
void add_cushion(store_fixture& fixture, test_patch patch, double (*height)(vec2)) {
  fixture.add_patch(patch);
  patch.surface = [height](vec2 p) { return vec3{p.x, p.y, height(p)}; };
  for (auto& corners : patch.elements) std::reverse(corners.begin(), corners.end() - (corners[3] == 0));
  fixture.add_patch(patch);
}

double square_bulge(vec2 p) { return 4 * p.x * (1 - p.x) * p.y * (1 - p.y); }
double triangle_bulge(vec2 p) { return 4 * p.x * p.y * (1 - p.x - p.y); }

TEST(Pinches, TwoFacesOnOneDiagonalAreParted) {
  for (const bool manifold : {false, true}) {
    store_fixture fixture;
    add_cushion(fixture, grid_patch(1, 1), square_bulge);
    kelvra_mpp& store = fixture.finish();
    ASSERT_EQ(store.pinch_count, 1);
    ASSERT_EQ(manifold ? kelvra_mpp_remove_pinches_manifold(store) : kelvra_mpp_remove_pinches(store), VX_OK);

    EXPECT_EQ(kelvra_mpp_validate(store), "");
    EXPECT_TRUE(survey(store).is_closed());
    EXPECT_EQ(survey(store).triangles, manifold ? 6 : 8);
    EXPECT_EQ(store.pinch_correction_count, 1);
    EXPECT_EQ(store.protected_vertices.contains(5), manifold);
    EXPECT_EQ(store.protected_pairs.size(), manifold ? 2 : 0);
  }
}

// Each walk over the elements in search of crowded sides takes long on a large mesh, so the host is asked all along:
// no more than 16,384 elements pass between two polls, and a stop ends the pass. The sheets are looked for in a walk
// of their own before the walk that corrects the pinches.
TEST(Pinches, ThePassesPollTheHostAsTheyWalkALargeMesh) {
  for (const bool manifold : {false, true}) {
    SCOPED_TRACE(manifold ? "manifold" : "sheets");
    int elements = 0;
    const int polls = polls_of_a_pass(
        [&](store_fixture& fixture) -> kelvra_mpp& {
          add_cushion(fixture, grid_patch(1, 1), square_bulge);
          fixture.add_patch(grid_patch(200, 200, [](vec2 p) { return vec3{p.x + 2, p.y, 0}; }));
          kelvra_mpp& store = fixture.finish();
          EXPECT_EQ(store.pinch_count, 1);
          elements = store.element_count();
          return store;
        },
        manifold ? kelvra_mpp_remove_pinches_manifold : kelvra_mpp_remove_pinches, 1);
    EXPECT_GE(polls, (manifold ? 1 : 2) * (elements / 16'384));
  }
}

TEST(Pinches, EverySideThatTwoStripsShareIsParted) {
  constexpr int kCells = 2000;
  for (const bool manifold : {false, true}) {
    store_fixture fixture;
    add_cushion(fixture, grid_patch(kCells, 1), square_bulge);
    kelvra_mpp& store = fixture.finish();
    ASSERT_EQ(manifold ? kelvra_mpp_remove_pinches_manifold(store) : kelvra_mpp_remove_pinches(store), VX_OK);
    EXPECT_EQ(kelvra_mpp_validate(store), "");
    EXPECT_TRUE(survey(store).is_closed()) << manifold;
    EXPECT_EQ(survey(store).euler_characteristic, 2);
    EXPECT_EQ(store.pinch_correction_count, 2 * kCells - 1);
  }
}

// A closed solid must come out manifold on either road, so both passes part a side on a CAD edge.
TEST(Pinches, OnACadEdgeOnlyTheFaceThatPassesByIsSplit) {
  for (const bool manifold : {false, true}) {
    store_fixture fixture;
    vornix_cad_face* const passing = fixture.add_patch(grid_patch(1, 1));
    fixture.add_patch({[](vec2 p) { return vec3{p.x, p.x, p.y}; }, {{0, 0}, {1, 0}, {0, 1}}, {{1, 2, 3}}});
    kelvra_mpp& store = fixture.finish();
    EXPECT_EQ(store.pinch_count, 1);
    ASSERT_EQ(manifold ? kelvra_mpp_remove_pinches_manifold(store) : kelvra_mpp_remove_pinches(store), VX_OK);

    EXPECT_EQ(kelvra_mpp_validate(store), "");
    EXPECT_EQ(survey(store).non_manifold_sides, 0);
    EXPECT_EQ(store.ball(store.vertex_count()).count(), 4);
    for (const int t : store.ball(store.vertex_count())) EXPECT_EQ(store.face_info(t)->face, passing);
    EXPECT_TRUE(store.protected_vertices.contains(store.vertex_count()));
  }
}

// A flat kite P, A, Q, B in y = 0 under a dome, both cut in two along P-Q: the kite by a straight CAD edge, the dome by
// an arc above it, which is added first and so is the older edge. With one chord each, both run along the side P-Q,
// which four triangles share. A closed solid, such as an input mesh or a host's own edge meshes may give.
struct kite_under_dome {
  static constexpr double kRise = 0.3;  // of the arc over the middle of P-Q

  // Vanishes on the sides (0, 0)-(0.5, 1)-(1, 0) of the half's (u, v) triangle and is 4 u (1 - u) kRise on v = 0.
  static double bulge(vec2 p) { return kRise * (2 * p.x - p.y) * (2 - 2 * p.x - p.y); }
  static vec3 dome_towards_a(vec2 p) { return {p.x, bulge(p), p.y}; }
  static vec3 dome_towards_b(vec2 p) { return {p.x, bulge(p), -p.y}; }
  static vec3 kite_towards_a(vec2 p) { return {p.x, 0, p.y}; }
  static vec3 kite_towards_b(vec2 p) { return {p.x, 0, -p.y}; }
  static bool on_arc(vec3 p) { return std::abs(p.y - 4 * kRise * p.x * (1 - p.x)) < 1e-9 && std::abs(p.z) < 1e-9; }

  explicit kite_under_dome(store_fixture& fixture) {
    const std::vector<vec2> dome_uv = {{0, 0}, {1, 0}, {0.5, 1}, {0.5, 0.4}}, kite_uv = {{0, 0}, {1, 0}, {0.5, 1}};
    dome = {fixture.add_patch({dome_towards_a, dome_uv, {{2, 1, 4}, {3, 2, 4}, {1, 3, 4}}}),
            fixture.add_patch({dome_towards_b, dome_uv, {{1, 2, 4}, {2, 3, 4}, {3, 1, 4}}})};
    fixture.add_patch({kite_towards_a, kite_uv, {{1, 2, 3}}});
    fixture.add_patch({kite_towards_b, kite_uv, {{2, 1, 3}}});
  }

  bool is_dome(vornix_cad_face* face) const { return std::ranges::find(dome, face) != dome.end(); }

  std::array<vornix_cad_face*, 2> dome;
};

// Either road gives the older edge a vertex on its own curve and splits only the elements that it bounds, which takes
// them off the side and leaves it to the newer edge's two.
TEST(Pinches, OfTwoCadEdgesOnOneChordTheOlderIsDividedOnItsOwnCurve) {
  for (const bool manifold : {false, true}) {
    store_fixture fixture;
    const kite_under_dome kite(fixture);
    kelvra_mpp& store = fixture.finish();
    const int p = fixture.vertex_at({0, 0, 0}), q = fixture.vertex_at({1, 0, 0});
    kelvra_mpp_id_list<4> chords;
    for (const int e : store.edges_at(p)) {
      if (store.edge(e).joins(p, q)) chords.push_back(e);
    }
    ASSERT_EQ(chords.size(), 2);
    const int arc_id = vx_get(vornix_cad_edge_get_id, store.edge_location(std::ranges::min(chords)).cad_edge());
    ASSERT_GT(store.pinch_count, 0);
    const int vertices = store.vertex_count();
    ASSERT_EQ(manifold ? kelvra_mpp_remove_pinches_manifold(store) : kelvra_mpp_remove_pinches(store), VX_OK);

    EXPECT_EQ(kelvra_mpp_validate(store), "");
    EXPECT_TRUE(survey(store).is_closed()) << manifold;
    EXPECT_EQ(survey(store).euler_characteristic, 2);
    ASSERT_EQ(store.vertex_count(), vertices + 1);
    const int v = store.vertex_count();
    EXPECT_TRUE(kite_under_dome::on_arc(store.xyz(v))) << store.xyz(v).x << " " << store.xyz(v).y;
    EXPECT_NEAR(store.xyz(v).x, 0.5, 0.2);
    int edge_locations = 0;
    for (const int id : store.vertex(v).locations) {
      const kelvra_mpp_vertex_location& location = store.vertex_locations[id];
      if (!location.is_on_edge()) continue;
      ++edge_locations;
      EXPECT_EQ(vx_get(vornix_cad_edge_get_id, location.edge()), arc_id);
      EXPECT_TRUE(kite.is_dome(vx_get(vornix_cad_edge_get_face, location.edge())));
    }
    EXPECT_GT(edge_locations, 0);
    EXPECT_EQ(store.ball(v).count(), 4);
    for (const int t : store.ball(v)) EXPECT_TRUE(kite.is_dome(store.face_info(t)->face));
    EXPECT_EQ(survey(store).triangles, 10);
    EXPECT_TRUE(store.protected_vertices.contains(v));
  }
}

TEST(Duplicates, EachGetsAVertexOnItsOwnFace) {
  for (const int corners : {3, 4}) {
    store_fixture fixture;
    if (corners == 3) {
      add_cushion(fixture, {.uv = {{0, 0}, {1, 0}, {0, 1}}, .elements = {{1, 2, 3}}}, triangle_bulge);
    } else {
      add_cushion(fixture, grid_patch(1, 1, flat_surface, true), square_bulge);
    }
    kelvra_mpp& store = fixture.finish();
    ASSERT_EQ(kelvra_mpp_remove_duplicate_elements(store), VX_OK);

    EXPECT_EQ(kelvra_mpp_validate(store), "");
    EXPECT_TRUE(survey(store).is_closed());
    EXPECT_EQ(survey(store).triangles, 2 * corners);
    ASSERT_EQ(survey(store).vertices, corners + 2);
    EXPECT_GT(store.xyz(corners + 1).z, 0.1);
    EXPECT_EQ(store.xyz(corners + 2).z, 0);
  }
}

// A flat face of one quadrangle, and a bulged one on its outline of two triangles turned the other way: each triangle
// is the quadrangle's half along a diagonal, folded flat onto it, as where two faces mesh a thin tube straight across.
// The quadrangle and the first triangle it meets get a vertex inside, each on its own face, whichever face comes first.
TEST(Duplicates, AQuadrangleFoldedOntoTheHalfOfAnotherElementGetsAVertexInside) {
  for (const bool quadrangle_first : {true, false}) {
    SCOPED_TRACE(quadrangle_first);
    test_patch flat = grid_patch(1, 1, flat_surface, true), bulged = grid_patch(1, 1);
    bulged.surface = [](vec2 p) { return vec3{p.x, p.y, square_bulge(p)}; };
    for (auto& corners : bulged.elements) std::reverse(corners.begin(), corners.end() - 1);
    store_fixture fixture;
    fixture.add_patch(quadrangle_first ? flat : bulged);
    fixture.add_patch(quadrangle_first ? bulged : flat);
    kelvra_mpp& store = fixture.finish();
    ASSERT_EQ(survey(store).vertices, 4);
    ASSERT_EQ(kelvra_mpp_remove_duplicate_elements(store), VX_OK);

    EXPECT_EQ(kelvra_mpp_validate(store), "");
    EXPECT_TRUE(survey(store).is_closed());
    EXPECT_EQ(survey(store).triangles, 4 + 3 + 1);
    ASSERT_EQ(survey(store).vertices, 6);
    EXPECT_EQ(store.xyz(5).z, 0);
    EXPECT_GT(store.xyz(6).z, 0.1);
  }
}

// Two faces that meet along a CAD edge rising to a vertex b between a and c, and both close the same sliver a-b-c
// above their shared side a-c: a pocket without area on a side that the rest already closes. Centres inside the
// sliver would leave four elements on a-c; the vertex b goes instead, with both copies, and leaves a disc.
TEST(Duplicates, APocketOnASideThatOthersCloseIsRemovedWithItsCorner) {
  constexpr double kRise = 0.01;
  const auto rise = [](vec2 p) { return kRise * 4 * p.x * (1 - p.x) * (1 - p.y); };
  test_patch patch = {.uv = {{0, 0}, {0.5, 0}, {1, 0}, {0.5, 1}}, .elements = {{1, 2, 3}, {1, 3, 4}}};
  patch.surface = [rise](vec2 p) { return vec3{p.x, p.y, rise(p)}; };
  store_fixture fixture;
  fixture.add_patch(patch);
  patch.surface = [rise](vec2 p) { return vec3{p.x, -p.y, rise(p)}; };
  for (auto& corners : patch.elements) std::reverse(corners.begin(), corners.end() - 1);
  fixture.add_patch(patch);
  kelvra_mpp& store = fixture.finish();
  const int b = fixture.vertex_at({0.5, 0, kRise});
  ASSERT_EQ(survey(store).non_manifold_sides, 1);
  ASSERT_EQ(kelvra_mpp_remove_duplicate_elements(store), VX_OK);

  EXPECT_EQ(kelvra_mpp_validate(store), "");
  EXPECT_EQ(survey(store).non_manifold_sides, 0);
  EXPECT_EQ(survey(store).free_sides, 4);
  EXPECT_EQ(survey(store).triangles, 2);
  EXPECT_EQ(survey(store).euler_characteristic, 1);
  EXPECT_TRUE(store.vertex(b).is_deleted());
  EXPECT_GT(kelvra_mpp_find_edge(store, fixture.vertex_at({0, 0, 0}), fixture.vertex_at({1, 0, 0})), 0);
}

// Both walks ask the host between blocks of 32,768 elements, and a stop ends the pass.
TEST(Duplicates, ThePassPollsTheHostAsItWalksALargeMesh) {
  int elements = 0;
  const int polls = polls_of_a_pass(
      [&](store_fixture& fixture) -> kelvra_mpp& {
        fixture.add_patch(grid_patch(300, 300));
        elements = fixture.finish().element_count();
        return fixture.store;
      },
      kelvra_mpp_remove_duplicate_elements, 3);
  EXPECT_GE(polls, 2 * (elements / 32'768));
}

double worst_quality(const kelvra_mpp& store) {
  double worst = 1;
  for (const kelvra_mpp_element& element : store.elements) {
    if (!element.is_deleted()) worst = std::min<double>(worst, element.quality);
  }
  return worst;
}

// Vertices 12 and 13, in the middle row of a grid, lie `gap` apart.
test_patch grid_with_short_side(double gap) {
  test_patch patch = grid_patch(4, 4);
  patch.uv[11].x = 0.5 - gap;
  return patch;
}

TEST(BadElements, NeedlesAreCollapsedUnlessOnlyQuadranglesAreWanted) {
  store_fixture fixture;
  fixture.add_patch(grid_with_short_side(0.01));
  kelvra_mpp& store = fixture.finish();
  store.flags_a.set(kelvra_mpp_option::full_quad);
  ASSERT_EQ(kelvra_mpp_collapse_bad_elements(store, kelvra_mpp_scope::within_faces), VX_OK);
  EXPECT_LT(worst_quality(store), 0.1);

  store.flags_a.clear(kelvra_mpp_option::full_quad);
  ASSERT_EQ(kelvra_mpp_collapse_bad_elements(store, kelvra_mpp_scope::within_faces), VX_OK);
  EXPECT_EQ(store.collapse_count, 1);
  EXPECT_GT(worst_quality(store), 0.3);
  EXPECT_NEAR(survey(store).area, 1, 1e-12);
}

TEST(BadElements, FairOnesGoOnlyBesideASmoothCutAndWhenShorterThanHalfTheirSize) {
  const struct {
    bool cut;
    float size;
    bool collapses;
  } cases[] = {{true, 0.25f, true}, {true, 0.1f, false}, {false, 0.25f, false}};
  for (const auto& c : cases) {
    store_fixture fixture;
    test_patch patch = grid_patch(4, 4);
    patch.uv[11].x = 0.1;
    fixture.add_patch(patch);
    kelvra_mpp& store = fixture.finish();
    for (kelvra_metric& size : store.vertex_sizes) size.iso() = c.size;
    vornix_cad_edge* const left = store.edge_location(kelvra_mpp_find_edge(store, 6, 11)).cad_edge();
    if (c.cut) vornix_cad_edge_set_property(left, VORNIX_EDGE_SMOOTH_CUT);
    ASSERT_GT(worst_quality(store), 0.3);
    ASSERT_EQ(kelvra_mpp_collapse_bad_elements(store, kelvra_mpp_scope::within_faces), VX_OK);
    EXPECT_EQ(store.vertex(12).is_deleted(), c.collapses) << c.cut << ' ' << c.size;
  }
}

// Vertex 2 is a ghost on the lower border, whose other vertices are required. Vertices 4 to 6 stand so close above it
// that a triangle turns over whichever way the ghost slides.
TEST(Ghosts, GoAlongImposedEdgesOnceTheirWayIsCleared) {
  const struct {
    bool imposed, pinned_obstacles, aggressive, removed;
    double bump = 0;  // of vertex 6: no side at it can then be collapsed without turning a triangle
  } cases[] = {
      {true, false, false, true},        {false, false, true, false},     {true, true, true, false},
      {true, false, false, false, 0.02}, {true, false, true, true, 0.02},
  };
  for (const auto& c : cases) {
    store_fixture fixture;
    fixture.add_patch(
        {.uv = {{-1, 0}, {0, 0}, {1, 0}, {-0.03, 0.05}, {0.03, 0.05}, {0, 0.1}, {0, 1}},
         .elements = {{1, 2, 4}, {2, 6, 4}, {2, 5, 6}, {2, 3, 5}, {1, 4, 7}, {4, 6, 7}, {6, 5, 7}, {5, 3, 7}}});
    for (kelvra_mpp_edge& edge : fixture.store.edges) {
      if (c.imposed) edge.status = kelvra_mpp_status::required;
    }
    kelvra_mpp& store = fixture.finish();
    for (const int v : {1, 3, 7}) store.vertex(v).status = kelvra_mpp_status::required;
    for (const int v : {4, 5, 6}) {
      if (c.pinned_obstacles) store.protected_vertices.insert(v);
    }
    store.vertex(2).flags.set(kelvra_mpp_vertex_flag::ghost);
    store.vertex(6).xyz.z = c.bump;

    bool removed = false;
    ASSERT_EQ(kelvra_mpp_remove_ghost_vertex(store, 2, c.aggressive, removed), VX_OK);
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(store.ghost_removed_count, c.removed);
    EXPECT_EQ(store.collapse_count > 1, c.removed);
    EXPECT_EQ(kelvra_mpp_edge_has_status(store, 1, 3, kelvra_mpp_status::required), c.removed);
    EXPECT_EQ(kelvra_mpp_validate(store), "");
    EXPECT_NEAR(survey(store).area, 1, 1e-12 + c.bump);
  }
}

}  // namespace
