// The face stage, on one thread and on several.
#include <atomic>
#include <filesystem>

#include "support/mesher_run.h"

namespace {

constexpr int kFaceNotMeshed = 3008001;
constexpr int kProgress = 3009001;

class Dispatch : public testing::TestWithParam<int>, protected mesher_run {
 protected:
  // Both settings have to be in place before a test computes: the CAD is declared thread-safe
  // because its surface functions may then be called from several workers, and the thread limit is
  // the test's parameter, 1 or 4.
  Dispatch() {
    vornix_cad_set_thread_safety(model.cad(), 1);
    set({{"use_dravel", "no"}, {"max_number_of_threads", std::to_string(GetParam())}});
  }

  // A unit square from (x, 0), whose surface cannot be evaluated around its middle when it is `broken`.
  void add_square(double x, bool broken) {
    // The failing disc has radius 0.08 around (0.4, 0.4), so it stays 0.32 away from the nearest
    // side. The sides can still be evaluated and divided, and the failure only shows once the
    // inside of the face is asked for.
    const auto plane = [=](double u, double v) {
      if (broken && std::hypot(u - 0.4, v - 0.4) < 0.08) throw std::runtime_error("no surface here");
      return example::surface_point{{x + u, v, 0}, {1, 0, 0}, {0, 1, 0}, {}, {}, {}};
    };
    model.patch(plane, {0, 0}, {1, 1});
  }

  // Equal values in a row are accepted, a step back is not. With no progress message at all
  // `reached` stays 0, so the last check also fails a run that reported nothing.
  void expect_steady_progress() const {
    double reached = 0;
    for (const recorded_message& message : messages(kProgress)) {
      EXPECT_GE(message.reals.at(0), reached);
      reached = message.reals.at(0);
    }
    EXPECT_EQ(reached, 100);
  }
};

INSTANTIATE_TEST_SUITE_P(Threads, Dispatch, testing::Values(1, 4));

TEST_P(Dispatch, FaceThatFailsIsReportedAndItsNeighboursAreMeshed) {
  for (int i = 0; i < 3; ++i) add_square(i, i == 1);
  ASSERT_EQ(compute({{"verbose", "1"}}), VORNIX_WARNING) << log();
  // Fatal on purpose: the next line indexes the first message, which must exist. Faces are
  // numbered from 1, so the square made with i = 1 is reported as 2, and the area of 2 is that of
  // squares 1 and 3.
  ASSERT_EQ(messages(kFaceNotMeshed).size(), 1u);
  EXPECT_EQ(messages(kFaceNotMeshed)[0].integers, std::vector{2});
  EXPECT_EQ(report().element_tags, (std::set{1, 3}));
  EXPECT_NEAR(report().area, 2, 1e-9);
  expect_steady_progress();
}

// A torus without a tube is a circle: its triangles would all lie on each other.
TEST_P(Dispatch, FaceWithoutAreaIsMissingAndSaysWhy) {
  add_square(0, false);
  model.torus({{3, 0, 0}}, 1, 0);
  // A tube of radius 1e-3 is thin but has an area, so this face must be kept: the expected tags
  // are 1 and 3, and only the flat torus between them is lost.
  model.torus({{6, 0, 0}}, 1, 1e-3);
  ASSERT_EQ(compute(), VORNIX_WARNING) << log();
  ASSERT_EQ(messages(kFaceNotMeshed).size(), 1u) << log();
  EXPECT_EQ(messages(kFaceNotMeshed)[0].integers, std::vector{2});
  EXPECT_NE(log().find("The CAD face with id 2 has no area"), std::string::npos) << log();
  EXPECT_EQ(report().element_tags, (std::set{1, 3}));
}

TEST_P(Dispatch, FaceThatFailsEverywhereButOnItsBoundaryIsMissing) {
  // True everywhere but in a band 1e-4 wide along the sides of the unit square. At u = 0.00005 the
  // distance to the middle is 0.49995, which counts as boundary, so the edges are evaluated
  // normally while the whole inside fails.
  const auto is_inside = [](double u, double v) { return std::max(std::abs(u - 0.5), std::abs(v - 0.5)) < 0.4999; };
  const auto on_plane = [](double x, double y, double z) {
    return example::surface_point{{x, y, z}, {1, 0, 0}, {0, 1, 0}, {}, {}, {}};
  };
  // Each of the first three faces fails in its own way: by an exception, by a coordinate that is
  // not a number, and by its size map. The fourth has to survive in the same run.
  const example::surface surfaces[] = {
      [=](double u, double v) { return is_inside(u, v) ? throw std::runtime_error("hollow") : on_plane(u, v, 0); },
      [=](double u, double v) { return on_plane(u + 1, v, is_inside(u, v) ? NAN : 0); },
      [=](double u, double v) { return on_plane(u + 2, v, 0); },  // its size map fails instead
      // Failing beyond the boundary is harmless.
      [=](double u, double v) {
        // The margin of 1e-9 forgives rounding on the sides of the triangle (0, 0), (1, 0), (0,
        // 1). A point further out throws, and as face 4 must still be meshed, such a throw may not
        // cost the face.
        const bool outside = std::min(u, v) < -1e-9 || u + v > 1 + 1e-9;
        return outside ? throw std::runtime_error("trimmed") : on_plane(u + 3, v, 0);
      },
  };
  for (int i = 0; i < 3; ++i) model.patch(surfaces[i], {0, 0}, {1, 1});
  model.lines(model.face(surfaces[3]), {{0, 0}, {1, 0}, {0, 1}});
  // The size is written before the status is chosen, so on face 3 the answer looks usable and only
  // the returned error tells that it failed. The lambda captures nothing, which lets it become a
  // plain function pointer.
  const vornix_face_size_fn size = [](int32_t id, const double* uv, double* h, void*) -> vornix_status {
    *h = 0.07;
    return id == 3 && std::max(std::abs(uv[0] - 0.5), std::abs(uv[1] - 0.5)) < 0.4999 ? VORNIX_ERROR : VORNIX_OK;
  };
  vornix_kelvra_set_sizemap(session(), vornix_sizemap_new(model.cad(), VORNIX_SIZEMAP_FACE_SIZE,
                                                          reinterpret_cast<vornix_sizemap_fn>(size), nullptr));

  ASSERT_EQ(compute({{"physical_size_mode", "local"}}), VORNIX_WARNING) << log();
  // One message for each lost face, whatever the cause. What remains is the triangle of face 4,
  // half of a unit square, hence the area of 0.5.
  EXPECT_EQ(messages(kFaceNotMeshed).size(), 3u) << log();
  EXPECT_EQ(report().element_tags, std::set{4});
  EXPECT_NEAR(report().area, 0.5, 1e-9);
}

TEST_P(Dispatch, MeshingAroundAMissingFaceNeverRepeatsTheFirstPass) {
  for (int i = 0; i < 2; ++i) add_square(i, i == 1);
  // Zero gradation iterations leave no later pass that could make up for a poor first one, so the
  // area of 1, that of the sound square, has to come out of that pass.
  ASSERT_EQ(compute({{"gradation_iterations", "0"}}), VORNIX_WARNING) << log();
  EXPECT_NEAR(report().area, 1, 1e-9);
}

TEST_P(Dispatch, MissingFaceStaysMissingThroughTheGradedPasses) {
  for (int i = 0; i < 2; ++i) add_square(i, i == 1);
  ASSERT_EQ(compute({{"gradation", "1.2"}, {"size_on_ridges", "0.01"}}), VORNIX_WARNING) << log();
  // Grading meshes the faces again, yet the broken square may be reported only once and may not
  // come back in a later pass.
  EXPECT_EQ(messages(kFaceNotMeshed).size(), 1u);
  EXPECT_NEAR(report().area, 1, 1e-9);
}

TEST_P(Dispatch, InterruptionEndsTheRunWithoutAMesh) {
  model.box({0, 0, 0}, {1, 1, 1});
  // Late enough to find the workers busy.
  std::atomic<int> polls_left = GetParam() == 1 ? 3 : 7;
  // The counter is atomic because the callback may be called from several threads. Starting from
  // 3, the third call brings it to 0 and asks to stop; later calls find it below 0 and go on
  // asking.
  const auto poll = [](int32_t* stop, void* left) -> vornix_status {
    *stop = --*static_cast<std::atomic<int>*>(left) <= 0;
    return VORNIX_OK;
  };
  vornix_kelvra_set_interrupt_callback(session(), poll, &polls_left);
  EXPECT_EQ(compute(), VORNIX_ERROR);
  EXPECT_EQ(mesh(), nullptr);
  // A face left undone by the interruption is not a face that failed, so none may be reported as
  // such.
  EXPECT_TRUE(messages(kFaceNotMeshed).empty());
}

TEST_P(Dispatch, ImposedFaceIsOneElementWhateverTheOrderOfItsEdges) {
  // The sides are added as bottom, top, left, right, so the second does not start where the first
  // ends. Going round the square takes them in the order 1, 4, 2, 3, which the mesher has to find
  // by itself.
  vornix_cad_face* face = model.plane({});
  model.line(face, {0, 0}, {1, 0});
  model.line(face, {1, 1}, {0, 1});
  model.line(face, {0, 1}, {0, 0});
  model.line(face, {1, 0}, {1, 1});
  vornix_cad_face_impose_discrete_geometry(face);
  // Two points per curve are just its ends, so the face has its four corners and nothing else to
  // build from: one quadrangle, and a perfect one since it is a square.
  const vornix_curve_point_count_fn two_points = [](int32_t, int32_t* count, void*) -> vornix_status {
    *count = 2;
    return VORNIX_OK;
  };
  const auto function = reinterpret_cast<vornix_sizemap_fn>(two_points);
  vornix_kelvra_set_sizemap(session(),
                            vornix_sizemap_new(model.cad(), VORNIX_SIZEMAP_CURVE_POINT_COUNT, function, nullptr));
  ASSERT_EQ(compute({{"physical_size_mode", "local"}}), VORNIX_OK) << log();
  EXPECT_EQ(report().triangles, 0);
  EXPECT_EQ(report().quadrangles, 1);
  EXPECT_NEAR(report().quadrangle_quality.min, 1, 1e-12);
}

TEST_P(Dispatch, DebugRunDumpsEveryFace) {
  // The thread count is part of the name, so the two instances of this test cannot find each
  // other's dumps if they run at the same time.
  const auto directory = std::filesystem::path(testing::TempDir()) / ("dispatch_dumps_" + std::to_string(GetParam()));
  std::filesystem::create_directories(directory);
  for (int i = 0; i < 2; ++i) add_square(i, false);
  ASSERT_EQ(compute({{"debug", "yes"}, {"debug_directory", directory}, {"global_physical_size", "0.3"}}), VORNIX_OK);
  for (const char* name : {"bdr.1.uv.00002.mesh", "fmsh.1.uv.00001.mesh", "fmsh.1.xyz.00002.mesh"}) {
    EXPECT_TRUE(std::filesystem::exists(directory / name)) << name;
  }
  std::filesystem::remove_all(directory);
}

TEST(DispatchThreads, MeshDoesNotDependOnTheirNumber) {
  const mesher_options cases[] = {
      {{"destructuring_coefficient", "0.2"}, {"global_physical_size", "0.03r"}},
      {{"geometric_size_mode", "global"}, {"metric", "anisotropic"}},
  };
  // Workers may call this at the same moment, which is why the counters behind `calls` are atomic.
  const auto count_call = [](void* calls) -> vornix_status {
    ++*static_cast<std::atomic<int>*>(calls);
    return VORNIX_OK;
  };
  for (const mesher_options& options : cases) {
    std::vector<mesh_snapshot> meshes;
    for (const int threads : {1, 4}) {
      mesher_run run("plate");
      std::atomic<int> starts = 0, stops = 0;
      vornix_cad_set_thread_safety(run.model.cad(), 1);
      vornix_kelvra_set_start_thread_callback(run.session(), count_call, &starts);
      vornix_kelvra_set_stop_thread_callback(run.session(), count_call, &stops);
      run.set({{"use_dravel", "no"}, {"max_number_of_threads", std::to_string(threads)}});
      ASSERT_EQ(run.compute(options), VORNIX_OK) << run.log();
      // With a limit of 1 the work stays on the calling thread and no start is announced; with 4
      // at least one worker must start, and no more than 4. Every start needs its stop by the time
      // the run returns.
      EXPECT_EQ(starts == 0, threads == 1);
      EXPECT_LE(starts, threads);
      EXPECT_EQ(stops, starts.load());
      meshes.push_back(run.snapshot());
    }
    // An exact comparison, without tolerance: sharing the faces out differently may not change the
    // mesh at all.
    EXPECT_TRUE(meshes[0] == meshes[1]);
  }
}

// Large enough for post-processing to share out its searches, with crossings for them to find.
TEST(Threads, AgreeOnTheRepairOfALargeMesh) {
  // The spheres are 0.002 apart, but a chord of length 0.2 on the unit sphere dips about 0.2 * 0.2
  // / 8 = 0.005 below it, so the two triangulations cross. The box, sized at 0.07, supplies the
  // bulk of the vertices. Checks in here are not fatal ones, as those cannot be used in a function
  // that returns a value.
  const auto mesh_on = [](const char* threads, const char* repair) {
    mesher_run run;
    run.model.sphere({}, 1);
    run.model.disconnect();
    run.model.sphere({}, 0.998);
    run.model.box({2, 0, 0}, {6, 4, 4});
    vornix_cad_set_thread_safety(run.model.cad(), 1);
    run.set({{"max_number_of_threads", threads}, {"correct_surface_intersections", repair}});
    run.set(
        {{"use_dravel", "no"}, {"physical_size_mode", "local"}, {"surface_intersections_processing_max_cost", "1000"}});
    const auto size = [](int32_t face, const double*, double* wanted, void*) -> vornix_status {
      *wanted = face == 1 ? 0.2 : (face == 2 ? 0.17 : 0.07);
      return VORNIX_OK;
    };
    vornix_kelvra_set_sizemap_iso_cad_face(run.session(), size, nullptr);
    // Unrepaired, the spheres cross, and the count of what remains says so.
    EXPECT_EQ(run.compute({}), repair == std::string("yes") ? VORNIX_OK : VORNIX_WARNING) << run.log();
    EXPECT_GT(run.report().vertices, 17000);
    return run.snapshot();
  };
  const mesh_snapshot repaired = mesh_on("4", "yes");
  EXPECT_TRUE(repaired == mesh_on("1", "yes"));
  // Guards the comparison above: if the repair changed nothing, equal meshes would say nothing
  // about how it is shared between threads.
  EXPECT_FALSE(repaired == mesh_on("4", "no"));
}

}  // namespace
