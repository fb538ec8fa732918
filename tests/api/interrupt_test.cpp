// A host that asks to stop, at whichever poll it does, gets the interrupted status soon after and no mesh; the session
// can mesh again. Leaks show under the sanitizers.
#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "support/mesher_run.h"
#include "support/processor_time.h"
#include "util/cad_access.h"

namespace {

// Answers "stop" from its nth poll on, as a host does once Ctrl-C has been pressed; 0 never stops. Worker threads may
// poll at the same time.
struct interrupter {
  static vornix_status poll(int32_t* stop, void* self) {
    interrupter& host = *static_cast<interrupter*>(self);
    const int poll = ++host.polls;
    *stop = host.stop_at != 0 && poll >= host.stop_at;
    return VORNIX_OK;
  }

  std::atomic<int> stop_at = 0;
  std::atomic<int> polls = 0;
};

// Gradation, second order and the prevention of intersections, which is on by default.
const mesher_options kOptions = {
    {"global_physical_size", "0.2r"}, {"gradation", "1.3"}, {"element_order", "quadratic"}};

// Polls that may still come after the host asked to stop: the plate's nine faces may all be queued on the worker
// threads, and each task polls as it starts, before the pass collects it and ends.
constexpr int kPollsAfterTheStop = 9 + 3;

constexpr int kSecondRunEvery = 25;

// What a case gives the session before its first run: a model, a surface mesh, options.
struct interrupted_case {
  std::function<void(mesher_run&)> prepare;
  mesher_options options;
};

struct interrupted_run : mesher_run {
  interrupted_run(int stop_at, const interrupted_case& meshed) : options(meshed.options) {
    meshed.prepare(*this);
    host.stop_at = stop_at;
    vornix_kelvra_set_interrupt_callback(session(), interrupter::poll, &host);
  }
  vornix_status run() {
    vornix_status status = VORNIX_ERROR;
    processor_seconds = processor_seconds_of([&] { status = compute(options); });
    return status;
  }

  mesher_options options;
  interrupter host;
  double processor_seconds = 0;
};

// The texts that say which stage a stop cut short; the last one names only the run, for a stage that said nothing.
constexpr std::string_view kStopped = "Stopped by the host: unable to ";
constexpr std::string_view kStoppedRun = "Stopped by the host: unable to compute the mesh";

size_t stop_reports(const mesher_run& run) {
  return std::ranges::count_if(
      run.messages(-3001060), [](const recorded_message& m) { return std::string_view(m.text).starts_with(kStopped); });
}

// Stops the run at each of the polls that an uninterrupted run makes, or at every `stride`th one.
void expect_every_stop_to_end_the_run(const interrupted_case& meshed, int stride = 1) {
  interrupted_run whole(0, meshed);
  ASSERT_EQ(whole.run(), VORNIX_OK) << whole.log();
  const int poll_count = whole.host.polls;
  ASSERT_GT(poll_count, 20);
  // The last poll comes after the work: a stop there still costs the host its mesh (n = poll_count below). How long
  // a run goes without a poll is measured by the benchmark, not here.

  for (int n = 1; n <= poll_count; n += stride) {
    SCOPED_TRACE(testing::Message() << "stop at poll " << n << " of " << poll_count);
    interrupted_run run(n, meshed);
    const vornix_status status = run.run();
    // Tasks on worker threads poll as they start, so a run may poll a little less than the first one did; when it
    // never reached poll n, the host never asked it to stop.
    if (run.host.polls < n) {
      EXPECT_EQ(status, VORNIX_OK);
      EXPECT_EQ(stop_reports(run), 0u);
      continue;
    }
    EXPECT_EQ(status, VORNIX_ERROR);
    EXPECT_EQ(run.mesh(), nullptr);
    // Once, by the stage that the stop cut short, whichever it was.
    EXPECT_EQ(stop_reports(run), 1u) << run.log();
    EXPECT_FALSE(run.logged(kStoppedRun)) << run.log();
    // A stage that heard the stop fails the run, rather than warn and go on.
    EXPECT_FALSE(run.logged("failure in proximity processing")) << run.log();
    EXPECT_LE(run.host.polls.load(), n + kPollsAfterTheStop) << "excess " << run.host.polls - n;
    EXPECT_LT(run.processor_seconds, 2 * whole.processor_seconds + 0.5);

    // The session meshes again, to the same mesh; checking a few stops shows it.
    if ((n / stride) % kSecondRunEvery != 0) continue;
    run.host.stop_at = 0;
    ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
    EXPECT_EQ(run.snapshot(), whole.snapshot());
  }
}

void build_plate(mesher_run& run) { example::find_builtin_model("plate")->build(run.model); }

TEST(Interrupt, AtAnyPollEndsTheRunWithTheInterruptedStatus) { expect_every_stop_to_end_the_run({build_plate, kOptions}); }

// The CAD made from a mesh is grown and unfolded on the worker threads, which poll too.
TEST(Interrupt, AtAnyPollEndsARunFromASurfaceMesh) {
  mesher_run source("torus");
  ASSERT_EQ(source.compute({{"global_physical_size", "0.05r"}, {"max_number_of_threads", "1"}}), VORNIX_OK)
      << source.log();
  vornix_mesh* input = source.mesh();
  expect_every_stop_to_end_the_run({[input](mesher_run& run) { run.set_mesh(input); }, kOptions});
}

// The thickness of the solid is searched for between the passes, which polls the host as the passes do: the run
// makes more polls with it, and a stop during it ends the run. The minimum keeps the sizes that the thickness asks for
// from making more elements, and without the prevention of intersections, which polls for each element, a sixth of
// the run's polls are those of the thickness: a stop at every third poll falls in it often.
TEST(Interrupt, AtAnyPollEndsARunWithVolumeProximity) {
  const mesher_options proximity = {{"global_physical_size", "0.02r"}, {"min_size", "0.02r"}, {"gradation", "1.3"},
                                    {"use_volume_proximity", "yes"}, {"volume_proximity_ratio", "0.1"},
                                    {"correct_surface_intersections", "no"}, {"max_number_of_threads", "1"}};
  mesher_options without = proximity;
  std::erase_if(without, [](const auto& option) { return option.first == "use_volume_proximity"; });
  interrupted_run with_it(0, {build_plate, proximity}), without_it(0, {build_plate, without});
  ASSERT_EQ(with_it.run(), VORNIX_OK) << with_it.log();
  ASSERT_EQ(without_it.run(), VORNIX_OK) << without_it.log();
  EXPECT_GT(with_it.host.polls, without_it.host.polls + 10);
  expect_every_stop_to_end_the_run({build_plate, proximity}, 3);
}

// The faces of one tag, with untagged edges between them, are meshed again as one surface by a nested run, which polls
// the host as the parent does; with several threads, from a worker.
TEST(Interrupt, AtAnyPollEndsARunWithAHyperpatch) {
  const auto two_squares = [](mesher_run& run) {
    for (const double x : {0.0, 1.0}) {
      vornix_cad_face* face = run.model.polygon({{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}});
      vornix_cad_face_set_tag(face, 7);
      for (int i = 1; i <= vx_get(vornix_cad_face_get_edge_count, face); ++i) {
        vornix_cad_edge_set_tag(vx_get(vornix_cad_face_get_edge, face, i), 0);
      }
    }
  };
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    expect_every_stop_to_end_the_run(
        {two_squares, {{"global_physical_size", "0.25"}, {"allow_patch_independent", "yes"}, {"max_number_of_threads", threads}}});
  }
}

// An update that meshes faces again polls as a first run does; a stop in it ends the update, says once which stage it
// cut short, and leaves no mesh, whether the faces are meshed on one thread or on several.
TEST(Interrupt, AtAnyPollEndsAnUpdate) {
  const vornix_space_size_fn finer_at_a_corner = [](const double* xyz, double* size, void*) -> vornix_status {
    *size = xyz[0] < 1 && xyz[1] < 1 ? 0.05 : 0;
    return VORNIX_OK;
  };
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const interrupted_case meshed = {build_plate,
                                     {{"global_physical_size", "0.1r"},
                                      {"physical_size_mode", "local"},
                                      {"updatable_meshing_mode", "yes"},
                                      {"max_number_of_threads", threads}}};
    const auto update = [&](interrupted_run& run) {
      vornix_sizemap* map = vornix_sizemap_new(run.context(), VORNIX_SIZEMAP_SPACE_SIZE,
                                               reinterpret_cast<vornix_sizemap_fn>(finer_at_a_corner), nullptr);
      const vornix_status status = vornix_kelvra_update_sizemap(run.session(), map);
      return status != VORNIX_OK ? status : vornix_kelvra_update_mesh(run.session());
    };
    interrupted_run whole(0, meshed);
    ASSERT_EQ(whole.run(), VORNIX_OK) << whole.log();
    const int first_run = whole.host.polls;
    ASSERT_EQ(update(whole), VORNIX_OK) << whole.log();
    const int poll_count = whole.host.polls - first_run;
    ASSERT_GT(poll_count, 20);
    std::set<std::string> stages;
    for (int n = 1; n <= poll_count; n += 9) {
      SCOPED_TRACE(testing::Message() << "stop at poll " << n << " of " << poll_count);
      interrupted_run run(0, meshed);
      ASSERT_EQ(run.run(), VORNIX_OK) << run.log();
      run.host.stop_at = run.host.polls + n;
      const size_t reports_before = stop_reports(run);
      const vornix_status status = update(run);
      if (run.host.polls < run.host.stop_at) {
        EXPECT_EQ(status, VORNIX_OK);
        continue;
      }
      EXPECT_EQ(status, VORNIX_ERROR);
      EXPECT_EQ(run.mesh(), nullptr);
      EXPECT_EQ(stop_reports(run) - reports_before, 1u) << run.log();
      EXPECT_FALSE(run.logged("Stopped by the host: unable to compute the mesh")) << run.log();
      for (const recorded_message& m : run.messages(-3001060)) stages.insert(m.text);
    }
    // The stop falls where the faces are meshed again as well as in the clean-up.
    EXPECT_TRUE(stages.contains("Stopped by the host: unable to update the mesh\n"));
    EXPECT_TRUE(stages.contains("Stopped by the host: unable to assemble the mesh of the faces\n"));
  }
}

}  // namespace
