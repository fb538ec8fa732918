// The passes that split what is too coarse, and those that remove what is too fine.
#include <gtest/gtest.h>

#include "postprocess/passes/passes.h"
#include "postprocess/store_fixture.h"
#include "support/mesher_run.h"
#include "util/cad_access.h"
#include "util/projection.h"

namespace {

// The one size string is both the target and the upper bound, so a test that forces the maximum
// size can compare sides with the same number. The options in `more` go after these four.
mesher_options sized(const char* size, mesher_options more = {}) {
  mesher_options options = {
      {"use_dravel", "no"}, {"physical_size_mode", "global"}, {"global_physical_size", size}, {"max_size", size}};
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// Depth is taken at the centroid of each element, for a sphere of radius 1 about the origin meshed
// with triangles, as the sum is divided by 3. An equilateral triangle of side 0.5 with its corners
// on the sphere has a circumradius of 0.289, so its depth is 1 - sqrt(1 - 0.0833), about 0.043. A
// centroid outside the sphere counts as zero.
double worst_depth_in_unit_sphere(const mesh_snapshot& mesh) {
  double worst = 0;
  for (const mesh_element& element : mesh.elements) {
    vec3 sum;
    for (const int v : element.corners) sum += mesh.vertex(v);
    worst = std::max(worst, 1 - norm(sum / 3));
  }
  return worst;
}

// The largest distance from a vertex to one of its faces. On a border, its (u, v) is only close to the true one.
double worst_gap_to_faces(mesher_run& run) {
  // A vertex location names its face by uid, not by pointer, hence this table.
  std::map<int, vornix_cad_face*> faces;
  for (int i = 1; i <= vx_get(vornix_cad_get_face_count, run.model.cad()); ++i) {
    vornix_cad_face* const face = vx_get(vornix_cad_get_face, run.model.cad(), i);
    faces[vx_get(vornix_cad_face_get_uid, face)] = face;
  }
  const mesh_snapshot mesh = run.snapshot();
  double worst = 0;
  for (int v = 1; v <= vx_count(mesh.points); ++v) {
    int32_t count = 0, uid = 0, status = 0;
    vornix_kelvra_get_vertex_location_on_face_count(run.session(), v, &count);
    // A vertex on no face, like a failed projection below, gives infinity, so that no tolerance of
    // a caller can accept it.
    if (count == 0) return vx_infinity;
    for (int i = 1; i <= count; ++i) {
      vec2 uv;
      vec3 xyz;
      vornix_kelvra_get_vertex_location_on_face(run.session(), v, i, &uid, uv.data(), &status);
      if (kelvra_geom_project_on_face(faces.at(uid), mesh.vertex(v), uv, xyz) != VX_OK) return vx_infinity;
      worst = std::max(worst, distance(xyz, mesh.vertex(v)));
    }
  }
  return worst;
}

// The two runs differ in `force_chordal_error` alone. Sides of 0.5 leave triangles some 0.04 deep,
// well past the 0.005 asked for, so the forced run has something to split. The last loop checks
// that the new vertices lie on the sphere and not on the chords they were split from.
TEST(Refinement, AForcedChordalErrorBringsASphereCloser) {
  mesher_run plain, forced;
  for (mesher_run* const run : {&plain, &forced}) {
    run->model.sphere({}, 1);
    ASSERT_EQ(run->compute(sized("0.5", {{"geometric_size_mode", "none"},
                                         {"chordal_error", "0.005"},
                                         {"force_chordal_error", run == &forced ? "yes" : "no"}})),
              VORNIX_OK);
    EXPECT_TRUE(is_sound_solid(run->report(), 2));
  }
  EXPECT_GT(forced.report().triangles, 2 * plain.report().triangles);
  EXPECT_LT(worst_depth_in_unit_sphere(forced.snapshot()), 0.7 * worst_depth_in_unit_sphere(plain.snapshot()));
  for (const vec3 point : forced.snapshot().points) EXPECT_NEAR(norm(point), 1, 1e-9);
}

// The optimisation that follows the refinement must not collapse what it split: the corner where the seam meets a rim
// makes bad triangles, whose collapse would take vertices off the rim.
TEST(Refinement, AForcedChordalErrorHoldsOnEveryTriangleOfACylinder) {
  mesher_run run("cylinder");  // its side, face 1, of radius 1, and discs at z = 0 and z = 2
  ASSERT_EQ(run.compute({{"geometric_size_mode", "global"}, {"chordal_error", "0.001r"}, {"force_chordal_error", "yes"}}),
            VORNIX_OK)
      << run.log();
  EXPECT_TRUE(is_sound_solid(run.report(), 2));
  // The suffix r makes the error relative to the diagonal of the model's box. The cylinder fills a
  // box of 2 by 2 by 2, whose diagonal is sqrt(12), so the bound is about 0.00346.
  const double chordal_error = 0.001 * std::sqrt(12.0);
  const mesh_snapshot mesh = run.snapshot();
  for (const mesh_element& triangle : mesh.elements) {
    vec3 sum;
    for (const int v : triangle.corners) sum += mesh.vertex(v);
    const vec3 centroid = sum / 3;
    // On the side, the depth below the radius is signed, so a centroid outside would pass. On the
    // discs, the nearer of the two planes counts.
    const double deviation = triangle.tag == 1 ? 1 - std::hypot(centroid.x, centroid.y)
                                               : std::min(std::abs(centroid.z), std::abs(centroid.z - 2));
    EXPECT_LE(deviation, chordal_error) << triangle.tag << ": " << centroid.x << ' ' << centroid.y << ' ' << centroid.z;
  }
  // Without this, a face left with no triangles would pass the loop above unnoticed.
  EXPECT_EQ(run.report().element_tags, (std::set<int>{1, 2, 3}));
}

TEST(Refinement, AForcedMaximumSizeLeavesNoLongerSideAndEveryVertexOnItsFaces) {
  for (const example::builtin_model& model : example::builtin_models()) {
    mesher_run run(model.name);
    ASSERT_EQ(run.compute(sized("0.2", {{"force_max_size", "yes"}})), VORNIX_OK) << model.name;
    EXPECT_TRUE(is_sound_solid(run.report(), model.euler_characteristic)) << model.name;
    // The relative allowance covers only rounding in the lengths; a side longer by any real amount
    // fails.
    EXPECT_LE(run.report().side_length.max, 0.2 * (1 + 1e-12)) << model.name;
    EXPECT_LT(worst_gap_to_faces(run), 1e-9) << model.name;
  }
}

TEST(Refinement, PolygonalFacesHaveNoChordalError) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(1, 1));
  // The grid of one cell gives two triangles on a CAD face. This third one gets only a polygon
  // location.
  kelvra_mpp_element_add_polygon_location(fixture.store, kelvra_mpp_add_element(fixture.store, {2, 1, 3}));
  kelvra_mpp& store = fixture.finish();
  // With so small a tolerance, nearly any measured deviation would lead to a split and raise the
  // count above 3.
  store.chordal_error = 1e-6;
  EXPECT_EQ(kelvra_mpp_refine_chordal_error(store), VX_OK);
  EXPECT_EQ(store.element_count(), 3);
}

// The sides have length 1 against a target size of 10, so size gives no reason to split. All three
// sides lie on the border, and one vertex inside joined to the corners makes three triangles.
TEST(Overconstrained, ALoneTriangleGetsACentre) {
  mesher_run run;
  run.model.polygon({{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(0.75), 0}});
  ASSERT_EQ(run.compute(sized("10", {{"split_overconstrained_surface_elements", "yes"}})), VORNIX_OK);
  EXPECT_EQ(run.report().triangles, 3);
}

// The patch is a rhombus of side 1 cut along 2-4, with the angle under test at vertices 1 and 3,
// where each triangle has two border sides. A split puts vertex 5 on 2-4 and joins it to 1 and 3,
// which makes four triangles. Angles of 20 and 160 degrees, and a border whose edges have tag 0,
// leave the two triangles alone.
TEST(Overconstrained, ACornerTriangleIsSplitUnlessItIsSharpOrUntagged) {
  const struct {
    double degrees;
    int edge_tag, triangles;
  } cases[] = {{60, 1, 4}, {20, 1, 2}, {160, 1, 2}, {60, 0, 2}};
  for (const auto [degrees, edge_tag, triangles] : cases) {
    const double c = std::cos(vx_radians(degrees / 2)), s = std::sin(vx_radians(degrees / 2));
    store_fixture fixture;
    fixture.add_patch(
        {.uv = {{-c, 0}, {0, -s}, {c, 0}, {0, s}}, .elements = {{1, 2, 4}, {2, 3, 4}}, .edge_tag = edge_tag});
    kelvra_mpp& store = fixture.finish();
    ASSERT_EQ(kelvra_mpp_split_overconstrained_elements(store), VX_OK);
    EXPECT_EQ(survey(store).triangles, triangles) << degrees;
    EXPECT_EQ(store.protected_pairs.contains({1, 5}), triangles == 4);
  }
}

// All 8 vertices of this strip lie on its border, so at first each inner side joins two border
// vertices. The border has 8 sides, and the two at the ends are each a whole curve: each gets a
// vertex in its middle, hence 8 + 2. Every added vertex must be protected.
TEST(Overconstrained, NoSideIsLeftToJoinTwoCurvesOrToBeAWholeOne) {
  store_fixture fixture;
  fixture.add_patch(grid_patch(3, 1));
  kelvra_mpp& store = fixture.finish();
  ASSERT_EQ(kelvra_mpp_split_overconstrained_edges(store), VX_OK);
  EXPECT_EQ(kelvra_mpp_validate(store), "");
  EXPECT_NEAR(survey(store).area, 1, 1e-12);
  EXPECT_EQ(store.edge_count(), 8 + 2);
  EXPECT_EQ(store.protected_vertices.size(), store.vertex_count() - 8);
  for (const kelvra_mpp_element& element : store.elements) {
    for (int k = 0; k < 3; ++k) {
      // A side passes if one end lies on no CAD edge, or if the side itself is a piece of one.
      const int a = element.v[k], b = element.v[element.next(k)];
      EXPECT_TRUE(store.edges_at(a).empty() || store.edges_at(b).empty() || kelvra_mpp_find_edge(store, a, b) != 0);
    }
  }
}

// The side from (1, 1 - 1e-4) to (1, 1) is ten times shorter than the limit of 1e-3. The run
// without the options must keep it, which shows that its removal comes from them and not from
// ordinary meshing.
TEST(Slivers, ATinyUntaggedSideOfAPolygonIsRemoved) {
  for (const bool remove : {false, true}) {
    mesher_run run;
    vornix_cad_face* const face = run.model.plane({});
    const example::point2 corners[] = {{1, 1 - 1e-4}, {1, 1}, {0, 1}, {0, 0}, {1, 0}};
    for (int k = 0; k < 5; ++k) {
      vornix_cad_edge* const edge = run.model.line(face, corners[k], corners[(k + 1) % 5]);
      if (k == 0) vornix_cad_edge_set_tag(edge, 0);
    }
    const mesher_options tiny_edges = {{"remove_tiny_edges", "yes"}, {"tiny_edge_length", "1e-3"}};
    ASSERT_EQ(run.compute(sized("0.25", remove ? tiny_edges : mesher_options())), VORNIX_OK);
    EXPECT_TRUE(is_sound_surface(run.report(), 1));
    EXPECT_EQ(run.report().side_length.min >= 1e-3, remove);
  }
}

// A cylinder of radius 0.5 round the v axis, on which a cell of the grid sags by some 0.03, far more than the short
// edge is long: the sliver's neighbours lie off the face by as much before its collapse as after.
vec3 on_cylinder(vec2 uv) { return {0.5 * std::sin(2 * uv.x), uv.y, 0.5 * std::cos(2 * uv.x)}; }

TEST(Slivers, EachKindOfShortEdgeGoesWithItsOwnSetting) {
  const struct {
    double nano, tiny;
    bool optimise;
    double sliver_quality;
    bool removed;
    test_surface surface = flat_surface;
  } cases[] = {
      {1e-8, 1e-6, false, 1e-3, false}, {1e-2, 0, false, 0, true},      {1e-8, 1e-2, false, 0, false},
      {1e-8, 1e-2, true, 0, true},      {1e-8, 1e-6, false, 0.1, true}, {1e-8, 1e-6, false, 0.1, true, on_cylinder},
  };
  for (const auto& [nano, tiny, optimise, sliver_quality, removed, surface] : cases) {
    store_fixture fixture;
    test_patch patch = grid_patch(3, 2, surface);
    // These are vertices 6 and 7, the only two inside the grid, brought to 0.004 from each other.
    // That is below a limit of 1e-2 but above 1e-6, and the triangles on that edge are 0.5 high, a
    // ratio of 0.008. A collapse leaves 11 of the 12 vertices.
    patch.uv[5] = {0.498, 0.5};
    patch.uv[6] = {0.502, 0.5};
    fixture.add_patch(patch);
    kelvra_mpp& store = fixture.finish();
    store.tiny_edge_length = nano;
    store.tiny_edge_optimisation_length = tiny;
    store.flags_a.assign(kelvra_mpp_option::optimise_tiny_edges, optimise);
    store.inverse_aspect_ratio = sliver_quality;

    // It starts as true so that the check below proves the pass cleared it.
    bool repeat = true;
    ASSERT_EQ(kelvra_mpp_suppress_slivers(store, true, repeat), VX_OK);
    EXPECT_FALSE(repeat);
    EXPECT_EQ(kelvra_mpp_validate(store), "");
    EXPECT_EQ(survey(store).vertices, removed ? 11 : 12) << nano << ' ' << tiny << ' ' << sliver_quality;
  }
}

TEST(Slivers, ANanoEdgeOfAWireIsMergedAndASliverThatResistsAsksForAnotherRun) {
  store_fixture fixture;
  fixture.add_patch({.uv = {{0, 0}, {1, 0}, {0.5, 1e-4}}, .elements = {{1, 2, 3}}});
  // This must come before the wire is added: the triangle's vertices become required, so its
  // sliver resists, while those of the wire stay free to merge.
  for (kelvra_mpp_vertex& vertex : fixture.store.vertices) vertex.status = kelvra_mpp_status::required;
  fixture.add_wire({{0, 0, 1}, {1, 0, 1}, {1 + 1e-9, 0, 1}, {2, 0, 1}});
  kelvra_mpp& store = fixture.finish();
  bool repeat = false;
  ASSERT_EQ(kelvra_mpp_suppress_slivers(store, true, repeat), VX_OK);
  EXPECT_TRUE(repeat);
  // The wire's vertices are 4 to 7, after the three of the triangle. Of the pair 1e-9 apart,
  // exactly one must go.
  EXPECT_NE(store.vertex(5).is_deleted(), store.vertex(6).is_deleted());
  EXPECT_EQ(kelvra_mpp_validate(store), "");
}

// An open tube of three columns whose middle ring a, b, c has a nano side a-b. The ring is no element: merging a and b
// would fold it onto the side b-c, which would then have four elements. Even the last cycle, which asks nothing of the
// quality, refuses that.
TEST(Slivers, ANanoEdgeIsNotCollapsedAcrossARingOfATube) {
  constexpr double kNano = 1e-10;
  const test_surface tube = [](vec2 uv) {
    // The width is 1 at both ends of the tube and shrinks to kNano at v = 0.5, so only the middle
    // ring has the nano side.
    const double width = 1 - (1 - kNano) * (1 - std::abs(2 * uv.y - 1));
    const std::array<vec3, 4> ring = {vec3{0, 0, uv.y}, vec3{width, 0, uv.y}, vec3{0.5, 1, uv.y}, vec3{0, 0, uv.y}};
    const double at = 3 * uv.x;
    // At u = 1 the product is 3, and the bound of 2 keeps `ring[k + 1]` within the four points.
    // The fourth repeats the first, which closes the ring.
    const int k = std::min(static_cast<int>(at), 2);
    return ring[k] + (ring[k + 1] - ring[k]) * (at - k);
  };
  store_fixture fixture;
  fixture.add_patch(grid_patch(3, 2, tube));
  kelvra_mpp& store = fixture.finish();
  store.flags_a.clear(kelvra_mpp_option::tiny_edge_avoid_surface_intersections);
  store.flags_a.set(kelvra_mpp_option::remove_tiny_edges);
  bool repeat = false;
  ASSERT_EQ(kelvra_mpp_suppress_slivers(store, true, repeat), VX_OK);
  EXPECT_EQ(kelvra_mpp_validate(store), "");
  EXPECT_EQ(survey(store).non_manifold_sides, 0);
  // Three rings of three vertices, the seam's doubles being joined: nothing was collapsed.
  EXPECT_EQ(survey(store).vertices, 9);
}

// Two hyperpatches that meet along y = 0, with vertices at these abscissae; the target size is 1.
void add_chain(store_fixture& fixture, const std::vector<double>& abscissae) {
  for (const int side : {1, -1}) {
    test_patch patch = grid_patch(vx_count(abscissae) - 1, 1, [side](vec2 uv) { return vec3{uv.x, side * uv.y, 0}; });
    // The points run row by row, so the remainder is the column, and both rows get the same
    // abscissae.
    for (size_t i = 0; i < patch.uv.size(); ++i) patch.uv[i].x = abscissae[i % abscissae.size()];
    fixture.add_patch(patch);
  }
  for (kelvra_mpp_edge_location& location : fixture.store.edge_locations) location.hyperpatch_id = 1;
  fixture.store.flags_b.set(kelvra_mpp_state::hyperpatch_store);
}

TEST(ShortEdges, AChainVertexIsKeptRemovedOrMoved) {
  const struct {
    std::vector<double> before, after;
    bool second_order = false;
  } cases[] = {
      {{0, 0.97, 2}, {0, 0.97, 2}},
      {{0, 0.4, 0.8}, {0, 0.8}},
      {{0, 0.7, 2.1}, {0, 1.05, 2.1}},
      {{0, 0.7, 2.1}, {0, 0.7, 2.1}, true},
  };
  for (const auto& [before, after, second_order] : cases) {
    store_fixture fixture;
    add_chain(fixture, before);
    kelvra_mpp& store = fixture.finish();
    if (second_order) add_straight_nodes(store);
    ASSERT_EQ(kelvra_mpp_short_edge_pass(store, 0.05, 0.6), VX_OK);
    EXPECT_EQ(kelvra_mpp_validate(store), "");

    std::vector<double> found;
    for (int v = 1; v <= store.vertex_count(); ++v) {
      // The chain is what lies on y = 0; the outer rows of the two patches are at 1 and -1.
      if (store.xyz(v).y == 0 && !store.vertex(v).is_deleted() && !store.edges_at(v).empty())
        found.push_back(store.xyz(v).x);
    }
    // Vertex numbers need not follow the abscissae, so the values are sorted before they are
    // compared in order.
    std::ranges::sort(found);
    ASSERT_EQ(found.size(), after.size());
    for (size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], after[i], 0.01);
  }
}

}  // namespace
