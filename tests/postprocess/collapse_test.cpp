/*
 * Checks the removal of mesh vertices by edge collapse on small hand-made surfaces and wires, then
 * random mixes of swaps, collapses and splits on closed surfaces. A case usually adds its geometry
 * to a store_fixture, calls finish() to obtain the store, changes flags or statuses on it and then
 * asks for collapses. In a pair (a, b), a is the vertex to remove and b the one to keep, unless
 * either_way lets them change roles. A refusal is reported as done == false with status VX_OK, and
 * several cases rely on it leaving the mesh as it was, since they go on with the same store.
 */
#include "postprocess/operators/collapse.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "postprocess/cad/split.h"
#include "postprocess/intersections/element_grid.h"
#include "postprocess/operators/inheritance.h"
#include "postprocess/operators/swap.h"
#include "postprocess/store/measures.h"
#include "postprocess/store_fixture.h"
#include "util/geometry.h"

namespace {

using mode = kelvra_mpp_collapse_mode;
using option = kelvra_mpp_option;
using status = kelvra_mpp_status;

constexpr kelvra_mpp_collapse_rules kStrict = {.strict = true};
constexpr kelvra_mpp_collapse_rules kAnyVertex = {.strict = true, .allow_fixed = true};

// Validates the store after refused attempts as well as successful ones, so each call also checks
// that the operator leaves consistent data behind. Refusal is not an error here: the status must
// be VX_OK either way and only the returned flag differs.
bool collapses(kelvra_mpp& store, int a, int b, const kelvra_mpp_collapse_rules& rules = kStrict,
               mode how = mode::collapse) {
  bool done = false;
  EXPECT_EQ(kelvra_mpp_collapse_edge(store, a, b, how, rules, done), VX_OK);
  EXPECT_EQ(kelvra_mpp_validate(store), "");
  return done;
}

// The vertex at (i, j) of a single grid_patch(4, 4).
constexpr int at(int i, int j) { return 5 * j + i + 1; }

TEST(Collapse, InteriorSideLosesOneVertexAndTwoTriangles) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(4, 4));
  kelvra_mpp& store = fixture.finish();
  // In test mode the answer is given without changing the mesh, hence the 25 vertices still
  // counted before the real collapse.
  EXPECT_TRUE(collapses(store, at(1, 2), at(2, 2), kStrict, mode::test));
  EXPECT_EQ(survey(store).vertices, 25);
  ASSERT_TRUE(collapses(store, at(1, 2), at(2, 2)));

  EXPECT_TRUE(store.vertex(at(1, 2)).is_deleted());
  EXPECT_EQ(store.collapse_count, 1);
  EXPECT_EQ(survey(store).vertices, 24);
  // The grid starts with 4 * 4 * 2 = 32 triangles, and the two that share the collapsed side
  // vanish. The area must stay 1 because the patch is flat and its outline is untouched.
  EXPECT_EQ(survey(store).triangles, 30);
  EXPECT_NEAR(survey(store).area, 1, 1e-12);
  EXPECT_FALSE(collapses(store, at(1, 2), at(1, 1))) << "the vertex is gone";
}

TEST(Collapse, PinnedVerticesStayAndTheOtherEndGoes) {
  using pin = void (*)(kelvra_mpp&, int);
  // Four independent ways to hold a vertex in place. Each one must block the removal by itself, so
  // a fresh store is built for each combination.
  const pin pins[] = {
      [](auto& store, int v) { store.vertex(v).status = status::required; },
      [](auto& store, int v) { store.vertex(v).status = status::structured; },
      [](auto& store, int v) { store.protected_vertices.insert(v); },
      [](auto& store, int v) { store.vertex(v).flags.set(kelvra_mpp_vertex_flag::touched_by_prevention); },
  };
  const int a = at(1, 2), b = at(2, 2);
  for (const pin hold : pins) {
    for (const bool both : {false, true}) {
      store_fixture fixture;
      fixture.add_patch(grid_patch(4, 4));
      kelvra_mpp& store = fixture.finish();
      hold(store, a);
      if (both) hold(store, b);
      EXPECT_FALSE(collapses(store, a, b));
      // With either_way the unpinned end b may go instead of a. When both ends are held there is
      // no direction left, so the result is the opposite of both.
      EXPECT_EQ(collapses(store, a, b, {.either_way = true, .strict = true}), !both);
      EXPECT_EQ(store.vertex(b).is_deleted(), !both);
    }
  }
}

// The wire ends at (0.25, 0.5, 0), exactly on at(1, 2). Without a wire, the option protects the
// same vertex because it lies in the first row inside the boundary. Neither protection gives way
// to allow_fixed, and both act in one direction only: at(2, 2) may still move onto the protected
// vertex.
TEST(Collapse, KeepsTheFootOfAWireAndOnRequestTheRowBesideACadEdge) {
  for (const bool wire : {true, false}) {
    store_fixture fixture;
    fixture.add_patch(grid_patch(4, 4));
    if (wire) fixture.add_wire({{0.25, 0.5, 0}, {0.25, 0.5, 1}});
    kelvra_mpp& store = fixture.finish();
    store.flags_a.assign(option::avoid_triangles_near_boundary, !wire);
    EXPECT_FALSE(collapses(store, at(1, 2), at(2, 2), kAnyVertex)) << wire;
    EXPECT_TRUE(collapses(store, at(2, 2), at(1, 2), kAnyVertex)) << wire;
  }
}

TEST(Collapse, RefusesToFoldDegradeOrStretch) {
  store_fixture fixture;
  test_patch patch = grid_patch(4, 4);
  // Lifts at(2, 1) from (0.5, 0.25) to just under at(2, 2), which makes the triangle between at(2,
  // 1), at(3, 2) and at(2, 2) very flat. Moving its top corner to (0.25, 0.25) turns it over:
  // twice its signed area goes from 0.0125 to -0.0375.
  patch.uv[at(2, 1) - 1] = {0.5, 0.45};
  fixture.add_patch(patch);
  kelvra_mpp& store = fixture.finish();

  vx_vector<int> bad;
  EXPECT_FALSE(collapses(store, at(2, 2), at(1, 1), {.bad_elements = &bad}));
  // Only the triangle that folds is reported, not the whole ball of the removed vertex.
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_TRUE(store.element(bad[0]).has_corner(at(2, 1)) && store.element(bad[0]).has_corner(at(3, 2)));

  const int a = at(1, 3), b = at(1, 2);
  // The same collapse is allowed with default rules, so the two refusals below come from the
  // quality factor and from the size limit alone.
  EXPECT_TRUE(collapses(store, a, b, {}, mode::test));
  EXPECT_FALSE(collapses(store, a, b, {.quality_factor = 1.01}));
  // The limit is stored together with its square, and both must be changed in step. Moving at(1,
  // 3) onto at(1, 2) stretches the side to at(1, 4) from 0.25 to 0.5, beyond 0.4, and not even
  // mode::force overrides that.
  store.max_size = 0.4, store.max_size_squared = 0.16;
  EXPECT_FALSE(collapses(store, a, b, {}, mode::force));
}

// Part of a scanned torus meshed with quadrangles. Quadrangle (9, 10, 5, 4) is already warped too far to have a normal;
// removing vertex 5 onto 3 would warp it further, until its corner at 4 turns in.
TEST(Collapse, DoesNotWarpAQuadrangleFurther) {
  const test_surface inner_torus = [](vec2 p) {
    return vec3{-(3 - cos(p.y)) * cos(p.x), -(3 - cos(p.y)) * sin(p.x), -sin(p.y)};
  };
  store_fixture fixture;
  fixture.add_patch({.surface = inner_torus,
                     .uv = {{-0.032423, 0.290225},
                            {-0.103729, 0.501976},
                            {-0.032423, 0.065101},
                            {-0.032423, -0.457512},
                            {0.049012, -0.098164},
                            {-0.491063, 0.184371},
                            {-0.292292, -0.008520},
                            {-0.312460, -0.509354},
                            {-0.032423, -0.980100},
                            {0.327598, -0.333015},
                            {0.049012, 0.381790},
                            {0.351990, 0.318258}},
                     .elements = {{1, 2, 3},
                                  {3, 4, 5},
                                  {2, 6, 7, 3},
                                  {4, 3, 7, 8},
                                  {9, 10, 5, 4},
                                  {3, 5, 11, 1},
                                  {10, 12, 11, 5}}});
  kelvra_mpp& store = fixture.finish();
  vec3 normal;
  // Makes sure the starting condition holds: if rounding or changed coordinates made this
  // quadrangle planar, the refusal below would no longer show what the case is about.
  ASSERT_FALSE(kelvra_mpp_quad_is_planar(store.xyz(9), store.xyz(10), store.xyz(5), store.xyz(4), normal));

  vx_vector<int> bad;
  EXPECT_FALSE(collapses(store, 5, 3, {.strict = true, .bad_elements = &bad}));
  // Elements are numbered from 1 in the order listed above, so 5 is {9, 10, 5, 4}.
  EXPECT_TRUE(std::ranges::find(bad, 5) != bad.end()) << "the quadrangle is named";
}

TEST(Collapse, DoesNotSinkAPeakThroughAWire) {
  store_fixture fixture;
  // The centre vertex 5 is the only one off the plane, at height 3.2 * 0.25 * 0.25 = 0.2.
  // Collapsing it onto vertex 4 on the border flattens the patch to z = 0, which the wire crosses
  // between z = -0.1 and z = 0.05. Before that, the surface passes above the wire's upper end.
  fixture.add_patch(grid_patch(2, 2, [](vec2 p) { return vec3{p.x, p.y, 3.2 * p.x * (1 - p.x) * p.y * (1 - p.y)}; }));
  fixture.add_wire({{0.55, 0.4, -0.1}, {0.55, 0.4, 0.05}});
  kelvra_mpp& store = fixture.finish();
  kelvra_mpp_intersection_build_grid(store);
  EXPECT_FALSE(collapses(store, 5, 4, {.check_intersections = true}));
  // Without the intersection check the same collapse succeeds, which shows that the wire is the
  // only obstacle.
  EXPECT_TRUE(collapses(store, 5, 4, {}));
}

// Whether every cell that the element's box now covers lists it.
bool grid_holds(const kelvra_mpp& store, int t) {
  return kelvra_mpp_intersection_element_cells(store, t).all_of([&](const vx_grid3d::coordinates& cell) {
    for (const int item : store.element_grid->items(cell)) {
      if (item == t) return true;
    }
    return false;
  });
}

// The collapses that follow are tested against the grid, which must hold the reshaped elements where they now are;
// a collapse that does not say so leaves the grid alone.
TEST(Collapse, ReshapedElementsEnterTheGridOnRequest) {
  // Cells are made small compared with the elements, so that a stretched element reaches cells it
  // was not listed in before. In a coarse grid the old entries might still cover it, and the case
  // without an update could not be told apart.
  constexpr int kCellsPerElement = 50;
  for (const bool updates : {false, true}) {
    SCOPED_TRACE(updates);
    store_fixture fixture;
    fixture.add_patch(grid_patch(4, 4));
    kelvra_mpp& store = fixture.finish();
    kelvra_mpp_intersection_build_grid(store, kCellsPerElement * store.element_count());
    const int kept = at(3, 2);
    ASSERT_TRUE(collapses(store, at(2, 2), kept, {.updates_grids = updates}));
    int held = 0, reshaped = 0;
    for (const int t : store.ball(kept)) {
      ++reshaped;
      held += grid_holds(store, t);
    }
    // Without the update at least one element around the kept vertex must be missing from some
    // cell it covers; with it, none may be.
    EXPECT_EQ(held == reshaped, updates);
  }
}

TEST(Collapse, VerticesOfACadEdgeSlideAlongItOnly) {
  store_fixture fixture;
  fixture.add_cube(4);
  kelvra_mpp& store = fixture.finish();
  const auto on_x = [&](double x) { return fixture.vertex_at({x, 0, 0}); };
  // Leaving the curve for a vertex inside a face is refused even with allow_fixed, since the
  // cube's edge would lose its shape.
  EXPECT_FALSE(collapses(store, on_x(0.5), fixture.vertex_at({0.5, 0.25, 0}), kAnyVertex));
  EXPECT_FALSE(collapses(store, on_x(0), on_x(0.25), kAnyVertex)) << "a corner of the cube";
  ASSERT_TRUE(collapses(store, on_x(0.5), on_x(0.25)));

  const int e = kelvra_mpp_find_edge(store, on_x(0.25), on_x(0.75));
  ASSERT_NE(e, 0);
  // The new edge keeps a location for its use in the adjoining faces, and each must span 0.5 in
  // that face's own parameters. The absolute value allows for faces that run along the edge in
  // opposite directions.
  for (const int id : store.edge(e).locations) {
    const kelvra_mpp_edge_location& location = store.edge_locations[id];
    EXPECT_NEAR(std::abs(store.uv(location.loc0).x - store.uv(location.loc1).x), 0.5, 1e-12);
  }
  EXPECT_TRUE(survey(store).is_closed());
  EXPECT_NEAR(survey(store).area, 6, 1e-12);
}

TEST(Collapse, ElementsStayOnTheirSideOfASeam) {
  for (const int column : {1, 11}) {
    store_fixture fixture;
    const auto cylinder = [](vec2 p) { return vec3{cos(vx_radians(360 * p.x)), sin(vx_radians(360 * p.x)), 2 * p.y}; };
    fixture.add_patch(grid_patch(12, 4, cylinder));
    kelvra_mpp& store = fixture.finish();
    // The kept vertex (1, 0, 1) lies on the seam, where u is both 0 and 1. Triangles coming from
    // column 1 must use u = 0 there, and those from column 11 must use u = 1.
    ASSERT_TRUE(collapses(store, fixture.vertex_at(cylinder({column / 12.0, 0.5})), fixture.vertex_at({1, 0, 1}), {}));
    double uv_area = 0;
    for (int t = 1; t <= store.element_count(); ++t) {
      if (store.element(t).is_deleted()) continue;
      uv_area += std::abs(vx_triangle_area_2d(store.corner_uv(t, 0), store.corner_uv(t, 1), store.corner_uv(t, 2)));
    }
    // A triangle given the wrong end of the parameter range would stretch across the whole patch
    // and push the sum of absolute areas above 1.
    EXPECT_NEAR(uv_area, 1, 1e-12) << column;
  }
}

// Four coplanar faces of 2 x 2 cells around the point (1, 1).
TEST(Collapse, NeighboursInheritTheTopologyOfACadCorner) {
  store_fixture fixture;
  for (const vec2 origin : {vec2{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
    fixture.add_patch(grid_patch(2, 2, [origin](vec2 p) { return flat_surface(origin + p); }));
  }
  kelvra_mpp& store = fixture.finish();
  const int corner = fixture.vertex_at({1, 1, 0}), kept = fixture.vertex_at({0.5, 1, 0});
  // The corner is fixed by the geometry, and mode::force does not replace allow_fixed.
  EXPECT_FALSE(collapses(store, corner, kept, kStrict, mode::force));
  ASSERT_TRUE(collapses(store, corner, kept, kAnyVertex));

  const kelvra_mpp_edge& edge = store.edge(kelvra_mpp_find_edge(store, kept, fixture.vertex_at({1.5, 1, 0})));
  // On each side of the corner the line y = 1 borders two faces, and the merged edge keeps the
  // locations of both halves: 2 + 2 = 4.
  EXPECT_EQ(edge.locations.size(), 4);
  EXPECT_EQ(std::vector(edge.aux_ids.begin(), edge.aux_ids.end()), (std::vector{2, 2}));
  for (const int t : store.ball(fixture.vertex_at({1.5, 1, 0}))) {
    // Six triangles met at the removed corner. An element that now reaches the kept vertex has its
    // own location plus a copy for each of those six; the others around (1.5, 1) keep just their
    // own.
    EXPECT_EQ(store.element(t).locations.size(), store.element(t).has_corner(kept) ? 1 + 6 : 1);
  }
}

// Two merges around neighbouring vertices of a face: the second ball holds two elements of the first, which already
// share the six records of that ball; each record is listed once, so the second ball lists those six and one copy for
// each of its four other triangles, in the same order in each element.
TEST(Collapse, MergedLocationsOfNeighbouringBallsAreListedOnce) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(4, 4));
  kelvra_mpp& store = fixture.finish();
  const int first = at(1, 1), second = at(2, 1);
  kelvra_mpp_collapse_merge_locations(store, first);
  kelvra_mpp_collapse_merge_locations(store, second);
  std::vector<int> shared;
  for (const int t : store.ball(second)) {
    const kelvra_mpp_element& element = store.element(t);
    // Locations past built_location_count are the ones added by merging, so the element's own
    // location is left out of the comparison.
    const std::vector<int> extra(element.locations.begin() + element.built_location_count, element.locations.end());
    if (shared.empty()) shared = extra;
    EXPECT_EQ(extra, shared) << t;
  }
  EXPECT_EQ(shared.size(), 10u);
  EXPECT_EQ(std::set(shared.begin(), shared.end()).size(), shared.size());
  // Elements touching only the first vertex are not reached by the second merge and still hold
  // their own location plus six.
  for (const int t : store.ball(first)) {
    if (!store.element(t).has_corner(second)) {
      EXPECT_EQ(store.element(t).locations.size(), 1 + 6) << t;
    }
  }
  EXPECT_EQ(kelvra_mpp_validate(store), "");
}

// A needle of a face between two others: its long sides become one edge.
TEST(Collapse, ParallelEdgesFuseUnlessTheirTagsAreKept) {
  store_fixture fixture;
  fixture.add_patch({.uv = {{0, 0}, {0.01, 0}, {0, 1}}, .elements = {{1, 2, 3}}});
  fixture.add_patch({.uv = {{-1, 0}, {0, 0}, {0, 1}}, .elements = {{1, 2, 3}}});
  fixture.add_patch({.uv = {{0.01, 0}, {1, 0}, {0, 1}}, .elements = {{1, 2, 3}}});
  kelvra_mpp& store = fixture.finish();
  // Both options would protect the needle's sides, one because they are borders of faces and the
  // other because of their status. Clearing them leaves the strict rule as the only cause of the
  // first refusal.
  store.flags_a.clear(option::respect_geometry, option::respect_required);
  store.edge(kelvra_mpp_find_edge(store, 1, 3)).tag = 4;
  store.edge(kelvra_mpp_find_edge(store, 2, 3)).status = status::feature;
  EXPECT_FALSE(collapses(store, 2, 1, kAnyVertex));
  ASSERT_TRUE(collapses(store, 2, 1, {.allow_fixed = true}));

  // Once 2 has merged into 1, the needle is gone and vertex 1 keeps its edges to (-1, 0), (1, 0)
  // and the shared tip 3.
  EXPECT_EQ(store.edges_at(1).count(), 3);
  const kelvra_mpp_edge& fused = store.edge(kelvra_mpp_find_edge(store, 1, 3));
  // The fused edge takes the feature status that only the side 2-3 had. Its tag is a new one,
  // neither the 4 given to side 1-3 nor 0 or 1.
  EXPECT_EQ(fused.status, status::feature);
  EXPECT_FALSE(vx_contains(std::array{0, 1, 4}, fused.tag));
}

TEST(Collapse, LeavesPolygonalFacesAndDiagonalsOfQuadranglesAlone) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(4, 4, flat_surface, true));
  kelvra_mpp& store = fixture.finish();
  // The two vertices are opposite corners of one quadrangle, so no side joins them and there is
  // nothing to collapse, even by force.
  EXPECT_FALSE(collapses(store, at(1, 1), at(2, 2), kAnyVertex, mode::force));
  // Replaces the face location of the element by a polygon location. The built count is set to
  // match, so that this location counts as the element's own and not as one added by a merge.
  store.element(1).locations.clear();
  kelvra_mpp_element_add_polygon_location(store, 1);
  store.element(1).built_location_count = 1;
  EXPECT_FALSE(collapses(store, at(1, 1), at(2, 1), kAnyVertex, mode::force));
}

TEST(Collapse, SecondOrderNodesFollow) {
  for (const bool quadrangles : {false, true}) {
    store_fixture fixture;
    fixture.add_cube(4, quadrangles);
    kelvra_mpp& store = fixture.finish();
    add_straight_nodes(store);
    const auto on_x = [&](double x) { return fixture.vertex_at({x, 0, 0}); };
    ASSERT_TRUE(collapses(store, on_x(0.5), on_x(0.25)));

    const store_survey found = survey(store);
    EXPECT_TRUE(found.is_closed());
    // The cube starts with 6 * 16 = 96 cells. As triangles they make 192, of which two vanish. As
    // quadrangles, the two beside the collapsed side lose a corner and become the only triangles.
    EXPECT_EQ(found.triangles, quadrangles ? 2 : 190);
    const int sides = (3 * found.triangles + 4 * found.quadrangles) / 2;
    // Each side of a closed mesh is shared by two elements, hence the division by two. Live
    // vertices must be the corners, one node per side and one centre per quadrangle: 97 + 285 =
    // 382 for triangles and 97 + 191 + 94 = 382 for quadrangles. A node left behind by a vanished
    // side would raise the count.
    EXPECT_EQ(std::ranges::count(store.vertices, false, &kelvra_mpp_vertex::is_deleted),
              found.vertices + sides + found.quadrangles);
    for (const int t : store.ball(on_x(0.25))) {
      const kelvra_mpp_element& element = store.element(t);
      for (int k = 0; k < element.vertex_count; ++k) {
        const vec3 middle = midpoint(store.corner_xyz(t, k), store.corner_xyz(t, element.next(k)));
        // The lengthened side from x = 0.25 to 0.75 lies on the cube's edge, and its node must be
        // close to the middle; other sides may be off by up to half a cell.
        const bool on_curve = k == element.side_of(on_x(0.25), on_x(0.75));
        EXPECT_LE(distance(store.xyz(element.mid[k]), middle), on_curve ? 0.02 : 0.125);
      }
    }
  }
}

TEST(Collapse, PeriodicImagesGoTogetherOrNotAtAll) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(4, 4));
  kelvra_mpp& store = fixture.finish();
  // Gives the left and right columns the same identifiers, row by row, so that at(0, j) and at(4,
  // j) become twins, and likewise the edges between them. The relations are built from these
  // identifiers and so must come afterwards.
  for (const int i : {0, 4}) {
    for (int j = 0; j <= 4; ++j) store.vertex(at(i, j)).periodic_id = j + 1;
    for (int j = 0; j < 4; ++j) store.edge(kelvra_mpp_find_edge(store, at(i, j), at(i, j + 1))).periodic_id = j + 1;
  }
  kelvra_mpp_build_periodic_relations(store);
  const auto collapses_twins = [&](int a, int b, bool either_way) {
    bool done = false;
    EXPECT_EQ(kelvra_mpp_collapse_with_twins(store, a, b, {.either_way = either_way}, done), VX_OK);
    return done;
  };

  // An interior vertex has no twin while at(0, 2) has one, so neither direction can be repeated on
  // the other side.
  EXPECT_FALSE(collapses_twins(at(1, 2), at(0, 2), true));
  // Protecting at(4, 1) also holds its twin at(0, 1). The count of 0 below shows that the left
  // side was not collapsed before the right one refused.
  store.protected_vertices.insert(at(4, 1));
  EXPECT_FALSE(collapses_twins(at(0, 1), at(0, 2), false));
  EXPECT_EQ(store.collapse_count, 0);
  EXPECT_TRUE(collapses_twins(at(0, 1), at(0, 2), true));
  EXPECT_TRUE(store.vertex(at(0, 2)).is_deleted() && store.vertex(at(4, 2)).is_deleted());
  EXPECT_EQ(kelvra_mpp_validate(store), "");
}

TEST(Collapse, WireKeepsItsEndsAndItsPinnedVertices) {
  store_fixture fixture;
  fixture.add_wire({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
  kelvra_mpp& store = fixture.finish();
  const auto merges = [&](int a, int b) {
    bool done = false;
    EXPECT_EQ(kelvra_mpp_merge_wire_vertices(store, a, b, true, done), VX_OK);
    EXPECT_EQ(kelvra_mpp_validate(store), "");
    return done;
  };

  // Vertices 2 and 4 are not neighbours on the wire. In the next call 5 is an end of the wire, so
  // 4 is the one to go.
  EXPECT_FALSE(merges(2, 4));
  EXPECT_TRUE(merges(4, 5));
  EXPECT_TRUE(store.vertex(4).is_deleted());
  store.protected_vertices.insert(2);
  store.protected_vertices.insert(3);
  EXPECT_FALSE(merges(2, 3));
  store.protected_vertices.clear();
  EXPECT_TRUE(merges(2, 3));
  // Vertex 4 has already merged into 5, so after 3 is gone the wire runs straight from 2 to 5.
  EXPECT_TRUE(kelvra_mpp_edge_has_status(store, 2, 5, status::free));
}

TEST(Collapse, WireEdgesThatVanishOrFuseTakeTheirNodesAlong) {
  store_fixture fixture;
  // The last point repeats the first, which closes the wire into a triangle on vertices 1, 2 and
  // 3. Merging 1 and 2 removes the side between them and makes the other two sides coincide, so a
  // single edge remains.
  fixture.add_wire({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}});
  kelvra_mpp& store = fixture.finish();
  for (kelvra_mpp_edge& edge : store.edges) edge.mid_vertex = kelvra_mpp_add_vertex(store, {});
  bool done = false;
  ASSERT_EQ(kelvra_mpp_merge_wire_vertices(store, 1, 2, true, done), VX_OK);
  EXPECT_EQ(store.edges_at(1).count(), 1);
  for (const kelvra_mpp_edge& edge : store.edges)
    EXPECT_EQ(store.vertex(edge.mid_vertex).is_deleted(), edge.is_deleted());
}

TEST(Collapse, LinksOfTheEndsOfATetrahedronEdgeMeet) {
  store_fixture fixture;
  fixture.add_patch({.uv = {{0, 0}, {3, 0}, {0, 3}, {1, 1}}, .elements = {{1, 2, 4}, {2, 3, 4}, {3, 1, 4}}});
  kelvra_mpp& store = fixture.finish();
  // Vertices 2 and 3 are neighbours of both 1 and 4, yet this does not count as a meeting. The
  // added triangle {1, 3, 2} puts the side 2-3 opposite vertex 1 as well as opposite 4; collapsing
  // 4 onto 1 would then fold two triangles onto each other.
  EXPECT_TRUE(kelvra_mpp_vertex_links_disjoint(store, 4, 1));
  kelvra_mpp_link_element(store, kelvra_mpp_add_element(store, {1, 3, 2, 0}));
  EXPECT_FALSE(kelvra_mpp_vertex_links_disjoint(store, 4, 1));
}

// A full turn in either parameter returns to the same point, so a patch over the unit square
// closes both ways.
vec3 torus(vec2 p) {
  const double u = vx_radians(360 * p.x), v = vx_radians(360 * p.y);
  return {(2 + cos(v)) * cos(u), (2 + cos(v)) * sin(u), sin(v)};
}

// Picks a random side of a random element and tries one of three operators on it. Deleted elements
// are skipped without a retry, and a refused operation also returns VX_OK, so the caller sees only
// real failures. Splits are counted here from the result, while the store keeps its own counts of
// swaps and collapses.
vx_status operate_at_random(kelvra_mpp& store, std::mt19937& random, int& splits) {
  const int t = 1 + random() % store.element_count();
  const kelvra_mpp_element& element = store.element(t);
  if (element.is_deleted()) return VX_OK;
  const int k = random() % element.vertex_count, a = element.v[k], b = element.v[element.next(k)];
  const bool across = random() % 8 == 0;
  int partner = 0;
  bool done = false;
  kelvra_mpp_split_result split;
  switch (random() % 3) {
    case 0:
      return kelvra_mpp_swap_edge(
          store, t, k, {.good_quality = 2, .quality_factor = 0.5, .deviation_factor = 0, .cross_face = across},
          partner);
    case 1:
      return kelvra_mpp_collapse_with_twins(
          store, a, b, {.either_way = true, .strict = true, .quality_factor = 0.3, .allow_fixed = across}, done);
    default:
      VX_TRY(kelvra_mpp_cad_split_edge(store, t, a, b, {.target = {0.5, 0.1}}, split));
      splits += split.vertex != 0;
      return VX_OK;
  }
}

TEST(Operators, RandomOnesKeepAClosedMeshClosedAndOfItsGenus) {
  for (const int model : {0, 1, 2}) {
    store_fixture fixture;
    if (model == 2) {
      fixture.add_patch(grid_patch(24, 12, torus));
    } else {
      fixture.add_sphere(8, model == 1);
    }
    kelvra_mpp& store = fixture.finish();
    store.flags_a.clear(option::respect_geometry, option::respect_tags);
    // The generator is seeded with the model number and its sequence is fixed by the standard, so
    // a failure at a given step can be reproduced.
    std::mt19937 random(model);
    int splits = 0;
    for (int step = 1; step <= 12000; ++step) {
      ASSERT_EQ(operate_at_random(store, random, splits), VX_OK);
      if (step % 500 != 0) continue;
      ASSERT_EQ(kelvra_mpp_validate(store), "") << model << ' ' << step;
      const store_survey found = survey(store);
      ASSERT_TRUE(found.is_closed()) << model << ' ' << step;
      // Vertices minus edges plus faces is 2 for a sphere and 0 for a torus. Any other value means
      // that an operator pinched the surface or changed its topology.
      ASSERT_EQ(found.euler_characteristic, model == 2 ? 0 : 2);
    }
    // Guards against passing for the wrong reason: if nearly all operations were refused, the mesh
    // would trivially stay closed.
    EXPECT_GT(std::min({store.swap_count, store.collapse_count, splits}), 300) << model;
  }
}

}  // namespace
