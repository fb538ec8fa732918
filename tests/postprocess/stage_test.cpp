// From the face meshes to the result mesh, as the host sees it.
#include <filesystem>
#include <map>

#include "support/mesher_run.h"
#include "util/cad_access.h"

namespace {

// Number of the warning whose single integer is the id of the face left without elements.
constexpr int kFaceNotMeshed = 3008001;

// Meshes the host's own CAD, at one size.
struct plain_run : mesher_run {
  plain_run(std::string_view name, const char* size) : mesher_run(name) { configure(size); }
  // Names no model, so the test has to add its own CAD before compute().
  explicit plain_run(const char* size) { configure(size); }
  void configure(const char* size) { set({{"use_dravel", "no"}, {"global_physical_size", size}, {"max_size", size}}); }
};

TEST(Stage, ACubeKeepsItsTagsUnlessTheyAreCleared) {
  plain_run run("box", "0.25");
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  EXPECT_TRUE(is_sound_solid(run.report(), 2));
  EXPECT_NEAR(run.report().area, 6, 1e-12);
  // Each of the 12 sides of the unit cube takes 1 / 0.25 = 4 segments, 48 in all.
  EXPECT_EQ(run.report().edges, 48);
  EXPECT_EQ(run.report().element_tags, (std::set{1, 2, 3, 4, 5, 6}));

  // The same run is computed again, so tags kept from the first result would show up here.
  ASSERT_EQ(run.compute({{"tags", "clear"}}), VORNIX_OK) << run.log();
  EXPECT_EQ(run.report().element_tags, std::set{0});
  EXPECT_EQ(run.report().edge_tags, std::set{0});
  for (const int tag : run.snapshot().vertex_tags) EXPECT_EQ(tag, 0);
}

TEST(Stage, EveryBuiltInModelClosesAtTheDefaultSize) {
  for (const example::builtin_model& model : example::builtin_models()) {
    SCOPED_TRACE(model.name);
    mesher_run run(model.name);
    ASSERT_EQ(run.compute({{"use_dravel", "no"}}), VORNIX_OK) << run.log();
    const mesh_report report = run.report();
    EXPECT_TRUE(is_sound_solid(report, model.euler_characteristic));
    // Flat elements cut the corners on curved faces, so the area is held to 1 percent and not to
    // round-off as for the box.
    EXPECT_NEAR(report.area, model.area, 0.01 * model.area);
  }
}

TEST(Stage, AFaceWhoseElementsAllCollapseIsReported) {
  const mesher_options cases[] = {
      {}, {{"use_dravel", "yes"}}, {{"element_generation", "full_quad"}}, {{"gradation", "1.3"}}};
  for (const mesher_options& options : cases) {
    plain_run run("box", "2.5");
    const int sphere = vx_get(vornix_cad_face_get_id, run.model.sphere({{3, 0, 0}}, 1));
    // A lost face gives a warning and not an error: the run still delivers the box, whose area of
    // 6 is checked below.
    ASSERT_EQ(run.compute(options), VORNIX_WARNING) << run.log();
    ASSERT_EQ(run.messages(kFaceNotMeshed).size(), 1u);
    EXPECT_EQ(run.messages(kFaceNotMeshed)[0].integers, std::vector{sphere});
    EXPECT_NEAR(run.report().area, 6, 1e-12);
  }
}

TEST(Stage, PeriodicEdgesAndElementsShareTheirIdWithTheirImage) {
  plain_run run("0.25");
  // The second square is the first, raised and walked the other way round.
  run.model.polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  run.model.polygon({{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}});
  vornix_cad* const cad = run.model.cad();
  // Point 1 maps to 5 + 4 % 4 = 5, point 2 to 8, 3 to 7 and 4 to 6, which follows the reversed
  // walk of the second square.
  const auto image_of_point = [](int point) { return 5 + (5 - point) % 4; };
  vornix_cad_add_face_periodicity(cad, 1, 2);
  for (int edge = 1; edge <= 4; ++edge) {
    // The reversal pairs edge 1 with 8, 2 with 7, 3 with 6 and 4 with 5. Edge 1 joins points 1 and
    // 2, and edge 8 joins their images 5 and 8.
    vornix_cad_add_edge_periodicity(cad, 1, edge, 2, 9 - edge, 0);
    for (const int point : {edge, edge % 4 + 1})
      vornix_cad_add_point_periodicity(cad, edge, point, 9 - edge, image_of_point(point));
  }
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();

  const mesh_snapshot mesh = run.snapshot();
  // Groups entities by periodic id and compares their centres, so the order of the corners within
  // an entity does not matter.
  const auto expect_pairs = [&](const std::vector<mesh_element>& entities, auto periodic_id_of) {
    std::map<int, std::vector<vec3>> centres;
    for (int i = 0; i < std::ssize(entities); ++i) {
      vec3& centre = centres[vx_get(periodic_id_of, run.mesh(), i + 1)].emplace_back();
      for (const int v : entities[i].corners) centre += mesh.vertex(v) / entities[i].corners.size();
    }
    // Without this an empty mesh would pass, since the loop below would have nothing to check.
    ASSERT_FALSE(centres.empty());
    for (const auto& [id, pair] : centres) {
      ASSERT_EQ(pair.size(), 2u) << id;
      // Relies on the lower square's entities coming first in the mesh, so that pair[0] raised by
      // 1 in z meets pair[1].
      EXPECT_LT(distance(pair[0] + vec3{0, 0, 1}, pair[1]), 1e-5) << id;
    }
  };
  expect_pairs(mesh.edges, vornix_mesh_get_edge_periodic_id);
  expect_pairs(mesh.elements, vornix_mesh_get_triangle_periodic_id);
}

TEST(Stage, SendsItsStatisticsInOrder) {
  plain_run run("box", "0.5");
  ASSERT_EQ(run.compute({{"valid", "1"}}), VORNIX_OK);
  const std::string log = run.log();
  size_t at = 0;
  for (const std::string key :
       {"operation.edge_swaped.count", "operation.edge_collapsed.count", "operation.ghost_removed.count",
        "operation.vertices_inserted", "corrections.folding.count", "corrections.pinch.count",
        "operation.quadratic.quadrangle.split.count"}) {
    // Searching on from the last hit is what checks the order: a key that was logged too early
    // lies behind this position and gives npos.
    at = log.find("VALID.Kelvra.mpp." + key + " = ", at);
    ASSERT_NE(at, std::string::npos) << key;
  }
}

TEST(Stage, AVerbosityOfMinusOneDumpsTheMeshBeforeAndAfter) {
  // Nearly as long as the option allows.
  const auto directory = std::filesystem::path(testing::TempDir()) / std::string(200, 'd');
  std::filesystem::create_directories(directory);
  plain_run run("box", "0.5");
  ASSERT_EQ(run.compute({{"verbose", "-1"}, {"debug_directory", directory}}), VORNIX_OK) << run.log();
  for (const char* name : {"dqx_bmpp.mesh", "dqw_ampp.mesh"})
    EXPECT_TRUE(std::filesystem::exists(directory / name)) << name;

  std::filesystem::remove_all(directory);
  // With the dump directory gone the run has to fail outright and hand over no mesh, rather than
  // drop the dumps silently.
  EXPECT_LT(run.compute(), VORNIX_OK);
  EXPECT_EQ(run.mesh(), nullptr);
}

TEST(Stage, RefusesAnOverconstrainedAngleAboveNinetyDegrees) {
  plain_run run("box", "0.5");
  const char* name = "overconstrained_surface_element_threshold_angle";
  EXPECT_EQ(vornix_kelvra_set_param(run.session(), name, "95"), VORNIX_ERROR);
  EXPECT_TRUE(run.logged(name));
  // The refused value must not spoil the session: a run that uses the feature still succeeds.
  EXPECT_EQ(run.compute({{"split_overconstrained_surface_elements", "yes"}}), VORNIX_OK);
}

}  // namespace
