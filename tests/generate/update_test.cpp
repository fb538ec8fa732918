#include "api/session.h"
#include "generate/sized_run.h"
#include "process/process.h"

namespace {

const mesher_options kUpdatable = {
    {"physical_size_mode", "global"}, {"global_physical_size", "0.1"}, {"updatable_meshing_mode", "yes"}};

std::function<double(vec3)> everywhere(double size) {
  return [=](vec3) { return size; };
}

class Update : public testing::TestWithParam<bool>, protected sized_run {
 protected:
  Update() : sized_run(kUpdatable) { set({{"metric", GetParam() ? "anisotropic" : "isotropic"}}); }
};

// The line mesher weighs nearly as much as the post-processing store. A run that allows no update frees it before the
// store is built, and an update asked afterwards is refused rather than started from lines that are gone.
TEST(UpdateAfterARun, OutsideUpdatableModeIsRefusedAndLeavesTheMesh) {
  sized_run run({{"physical_size_mode", "global"}, {"global_physical_size", "0.1"}});
  run.model.polygon(kUnitSquare);
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  ASSERT_TRUE(run.session()->process);
  EXPECT_FALSE(run.session()->process->dcm);

  run.set({{"updatable_meshing_mode", "yes"}});
  EXPECT_EQ(run.update(run.space_map(everywhere(0.05))), VORNIX_ERROR);
  EXPECT_TRUE(run.logged("Cannot update sizemap - updatable meshing mode required\n")) << run.log();
  EXPECT_EQ(vornix_kelvra_update_mesh(run.session()), VORNIX_ERROR);
  EXPECT_EQ(run.report().free_sides, 40);

  // A run in that mode keeps it, and can be updated.
  ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
  EXPECT_TRUE(run.session()->process->dcm);
  ASSERT_EQ(run.update(run.space_map(everywhere(0.05))), VORNIX_OK) << run.log();
  EXPECT_EQ(run.report().free_sides, 80);
}

TEST_P(Update, AMapInSpaceRefinesAndCoarsens) {
  model.polygon(kUnitSquare);
  ASSERT_EQ(compute(), VORNIX_OK) << log();
  EXPECT_EQ(report().free_sides, 40);
  for (const auto& [size, segments] : {std::pair{0.05, 80}, {0.25, 16}}) {
    ASSERT_EQ(update(space_map(everywhere(size), GetParam())), VORNIX_OK) << log();
    EXPECT_TRUE(is_sound_surface(report(), 1));
    EXPECT_EQ(report().free_sides, segments);
    EXPECT_NEAR(report().side_length.mean(), size, 0.15 * size);
  }
}

TEST_P(Update, AMapOnVerticesMeshesOnlyTheFacesThatItChanges) {
  model.polygon(kUnitSquare);
  model.polygon({{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}});
  ASSERT_EQ(compute({{"optimisation", "no"}}), VORNIX_OK) << log();
  const mesh_snapshot before = snapshot();
  ASSERT_EQ(update(vertex_map([](vec3 p) { return p.x > 1.5 ? 0.04 : 0; }, GetParam())), VORNIX_OK) << log();
  EXPECT_TRUE(is_sound_surface(report(), 1));
  EXPECT_EQ(elements_of_face(snapshot(), 1), elements_of_face(before, 1));
  EXPECT_GT(elements_of_face(snapshot(), 2).size(), 2.5 * elements_of_face(before, 2).size());

  // The map on the old vertices must not be asked about the new ones.
  ASSERT_EQ(vornix_kelvra_update_mesh(session()), VORNIX_OK) << log();
  ASSERT_EQ(update(space_map(everywhere(0), GetParam())), VORNIX_OK) << log();
}

TEST_P(Update, TheNewSizesAreGraded) {
  model.polygon(kUnitSquare);
  ASSERT_EQ(compute({{"gradation", "1.2"}}), VORNIX_OK) << log();
  ASSERT_EQ(update(space_map(size_at_point({0, 0, 0}, 0.005), GetParam())), VORNIX_OK) << log();
  EXPECT_TRUE(is_sound_surface(report(), 1));
  const std::vector<double> lengths = spacing(1);
  EXPECT_LT(lengths.front(), 0.007);
  for (size_t k = 1; k < lengths.size(); ++k) EXPECT_LT(lengths[k], 1.25 * lengths[k - 1]);
}

TEST_P(Update, TheResultsOwnSizeMapCanBeFedBack) {
  model.polygon(kUnitSquare);
  ASSERT_EQ(compute(), VORNIX_OK) << log();
  vornix_sizemap* own = nullptr;
  ASSERT_EQ(vornix_kelvra_get_sizemap(session(), &own), VORNIX_OK);
  ASSERT_EQ(update(own), VORNIX_OK) << log();
  EXPECT_EQ(report().free_sides, 40);
}

// Coarse chords of two spheres that are nearly one cut through each other.
TEST_P(Update, RepairsCrossingsAndLeavesTheSessionUpdatable) {
  const auto crossings = [&](const char* repair) {
    const int status = compute({{"use_updatable_for_intersection_prevention", repair}});
    int32_t count = -1;
    vornix_kelvra_get_intersecting_face_count(session(), &count);
    // A mesh that still crosses itself is no sound surface.
    EXPECT_EQ(status, count > 0 ? VORNIX_WARNING : VORNIX_OK) << log();
    return count;
  };
  model.sphere({}, 1);
  model.sphere({.z = {1, 0, 0}, .x = {0, 0.6, 0.8}}, 0.99);
  set({{"updatable_meshing_mode", "no"}, {"global_physical_size", "0.5"}});
  const int unrepaired = crossings("no");
  ASSERT_GT(unrepaired, 0);
  EXPECT_LT(crossings("yes"), unrepaired);
  EXPECT_EQ(update(vertex_map(everywhere(0.2), GetParam())), VORNIX_OK) << log();
  // An update is judged on the mesh it leaves: coarse again, the spheres cut through each other, and it says so.
  EXPECT_EQ(update(vertex_map(everywhere(0.5), GetParam())), VORNIX_WARNING) << log();
  int32_t count = 0;
  vornix_kelvra_get_intersecting_face_count(session(), &count);
  EXPECT_GT(count, 0);
}

TEST_P(Update, SolidsStaySoundAndAreTheSameOnAnyNumberOfThreads) {
  for (const example::builtin_model& solid : example::builtin_models()) {
    for (const mesher_options& options : {mesher_options{{"use_dravel", "yes"}},
                                          {{"gradation", "1.3"}},
                                          {{"element_generation", "quad_dominant"}, {"gradation", "1.3"}}}) {
      SCOPED_TRACE(testing::Message() << solid.name << ", " << options[0].first);
      mesh_snapshot meshes[2];
      for (const int i : {0, 1}) {
        sized_run run(kUpdatable);
        solid.build(run.model);
        run.set({{"metric", GetParam() ? "anisotropic" : "isotropic"}, {"global_physical_size", "0.08r"}});
        run.set({{"max_number_of_threads", i ? "4" : "1"}});
        ASSERT_EQ(run.compute(options), VORNIX_OK) << run.log();
        const mesh_report first = run.report();
        for (const int axis : {0, 1}) {
          const auto finer_half = [=](vec3 p) {
            return p[axis] > first.box.centre()[axis] ? 0.04 * first.box.diagonal() : 0;
          };
          ASSERT_EQ(run.update(run.space_map(finer_half, GetParam())), VORNIX_OK) << run.log();
        }
        EXPECT_GT(run.report().vertices, 1.25 * first.vertices);
        meshes[i] = run.snapshot();
      }
      EXPECT_TRUE(is_sound_solid(measure(meshes[0]), solid.euler_characteristic));
      EXPECT_TRUE(meshes[0] == meshes[1]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(IsotropicAndNot, Update, testing::Bool());

TEST(UpdateRefusals, WithoutTheOptionOrARunOrAFittingMap) {
  sized_run run;
  run.model.polygon(kUnitSquare);
  ASSERT_EQ(run.compute({{"global_physical_size", "0.25"}}), VORNIX_OK);
  EXPECT_EQ(run.update(run.space_map(everywhere(0.1))), VORNIX_ERROR);
  EXPECT_TRUE(run.logged("updatable meshing mode required"));
  EXPECT_EQ(vornix_kelvra_update_mesh(run.session()), VORNIX_ERROR);
  ASSERT_EQ(run.messages(-3001070).size(), 1u);
  EXPECT_TRUE(run.logged("vornix_kelvra_update_mesh needs a run made with updatable_meshing_mode")) << run.log();
  EXPECT_NE(run.mesh(), nullptr);

  // Before any run, neither update has anything to start from.
  sized_run kept(kUpdatable);
  kept.model.polygon(kUnitSquare);
  EXPECT_EQ(vornix_kelvra_update_mesh(kept.session()), VORNIX_ERROR);
  EXPECT_EQ(kept.update(kept.space_map(everywhere(0.1))), VORNIX_ERROR);
  ASSERT_EQ(kept.messages(-3001070).size(), 2u);
  for (const recorded_message& m : kept.messages(-3001070)) {
    EXPECT_NE(m.text.find("there is no run to update: an update starts from the last run made with "
                          "updatable_meshing_mode"),
              std::string::npos)
        << m.text;
  }
  ASSERT_EQ(kept.compute(), VORNIX_OK);
  const mesh_snapshot before = kept.snapshot();
  EXPECT_EQ(vornix_kelvra_update_mesh(kept.session()), VORNIX_OK);
  EXPECT_TRUE(kept.logged("No sizemaps have been updated"));
  EXPECT_TRUE(kept.snapshot() == before);

  const auto failing = +[](const double*, double*, void*) -> vornix_status { return VORNIX_WARNING; };
  const auto map = [&](int type) {
    return vornix_sizemap_new(kept.context(), type, reinterpret_cast<vornix_sizemap_fn>(failing), nullptr);
  };
  EXPECT_EQ(kept.update(map(VORNIX_SIZEMAP_FACE_SIZE)), VORNIX_ERROR);
  EXPECT_TRUE(kept.logged("Invalid sizemap type"));
  EXPECT_EQ(kept.mesh(), nullptr);
  EXPECT_EQ(kept.update(map(VORNIX_SIZEMAP_SPACE_SIZE)), VORNIX_ERROR);
  EXPECT_EQ(vornix_kelvra_update_mesh(kept.session()), VORNIX_ERROR);
  EXPECT_TRUE(kept.logged("Error : the size map in space fails at (")) << kept.log();

  // A map made on another mesh than the result has too few vertices, and the update says at which it stopped.
  ASSERT_EQ(kept.compute(), VORNIX_OK);
  vornix_mesh* other = vornix_mesh_new_in_memory(kept.context());
  ASSERT_EQ(vornix_mesh_set_vertex_count(other, 1), VORNIX_OK);
  EXPECT_EQ(kept.update(vornix_sizemap_new_in_memory(other, VORNIX_SIZEMAP_VERTEX_SIZE)), VORNIX_ERROR);
  EXPECT_TRUE(kept.logged("Error : the size map on the vertices of the last result fails at its vertex "))
      << kept.log();
}

struct failing_map {
  int type;
  vornix_status answer;
  vornix_status expected;
  int map_texts;  // "Error : the size map ..."
  int tensor_texts;

  bool anisotropic() const { return type == VORNIX_SIZEMAP_SPACE_METRIC || type == VORNIX_SIZEMAP_VERTEX_METRIC; }
};

// At a point or at a vertex number. A metric's answer is not positive definite.
template <class Key>
vornix_status answer_failing(Key, double* out, void* data) {
  constexpr double kNotPositive[] = {-1, 0, -1, 0, 0, -1};
  const failing_map& map = *static_cast<const failing_map*>(data);
  std::copy_n(kNotPositive, map.anisotropic() ? 6 : 1, out);
  return map.answer;
}

// A map that fails is named once, with where it failed. A tensor that is no metric says so in its own text, and
// exhausted memory is told as such, without the map's.
TEST(UpdateRefusals, AFailingMapIsNamedOnce) {
  const failing_map cases[] = {
      {VORNIX_SIZEMAP_SPACE_SIZE, VORNIX_ERROR, VORNIX_ERROR, 1, 0},
      {VORNIX_SIZEMAP_SPACE_METRIC, VORNIX_ERROR, VORNIX_ERROR, 1, 0},
      {VORNIX_SIZEMAP_VERTEX_METRIC, VORNIX_ERROR, VORNIX_ERROR, 1, 0},
      {VORNIX_SIZEMAP_SPACE_METRIC, VORNIX_OK, VORNIX_ERROR, 0, 1},
      {VORNIX_SIZEMAP_SPACE_SIZE, VORNIX_NO_MEMORY, VORNIX_NO_MEMORY, 0, 0},
      {VORNIX_SIZEMAP_VERTEX_METRIC, VORNIX_NO_MEMORY, VORNIX_NO_MEMORY, 0, 0},
  };
  const auto count = [](const std::string& log, std::string_view text) {
    int found = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
    return found;
  };
  for (const failing_map& map : cases) {
    sized_run run(kUpdatable);
    run.set({{"metric", map.anisotropic() ? "anisotropic" : "isotropic"}});
    run.model.polygon(kUnitSquare);
    ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
    const bool on_vertices = map.type == VORNIX_SIZEMAP_VERTEX_METRIC;
    const auto function = on_vertices ? reinterpret_cast<vornix_sizemap_fn>(answer_failing<int32_t>)
                                      : reinterpret_cast<vornix_sizemap_fn>(answer_failing<const double*>);
    EXPECT_EQ(run.update(vornix_sizemap_new(run.context(), map.type, function, const_cast<failing_map*>(&map))),
              map.expected)
        << map.type << " " << map.answer;
    const std::string log = run.log();
    EXPECT_EQ(count(log, "Error : the size map "), map.map_texts) << log;
    EXPECT_EQ(count(log, "not positive definite"), map.tensor_texts) << log;
  }
}

// An update returns through the last look as a first run does: a cube whose bottom faces inwards is said to face both
// ways after each, with the sides of the mesh of the moment.
TEST(UpdateAfterARun, IsLookedAtAsTheFirstRunIs) {
  constexpr int kMisorientedSides = 3008103;
  sized_run run(
      {{"physical_size_mode", "global"}, {"global_physical_size", "0.25"}, {"updatable_meshing_mode", "yes"}});
  const auto at = [](int corner, double z) {
    return example::point3{corner % 3 == 0 ? 0.0 : 1.0, corner < 2 ? 0.0 : 1.0, z};
  };
  for (const double z : {0.0, 1.0}) run.model.polygon({at(0, z), at(1, z), at(2, z), at(3, z)});
  for (int i = 0; i < 4; ++i) run.model.polygon({at(i, 0), at((i + 1) % 4, 0), at((i + 1) % 4, 1), at(i, 1)});
  ASSERT_EQ(run.compute(), VORNIX_WARNING) << run.log();
  ASSERT_EQ(run.update(run.space_map(everywhere(0.125))), VORNIX_WARNING) << run.log();
  // The bottom's four sides, in four pieces and then in eight.
  const auto said = run.messages(kMisorientedSides);
  ASSERT_EQ(said.size(), 2u) << run.log();
  EXPECT_EQ(said[0].integers[0], 16);
  EXPECT_EQ(said[1].integers[0], 32);
  EXPECT_EQ(run.report().misoriented_sides, 32);
}

}  // namespace
