/*
 * Meshes the same models in eight threads at once and compares each snapshot with the mesh of a
 * run made once the threads have ended. One test gives each thread a run of its own, the other
 * opens eight sessions on one context and one CAD model.
 */
#include <latch>
#include <thread>

#include "robustness/scenarios.h"

namespace {

constexpr int kSessions = 8;

// Runs inside the threads too, and returns a value, so it checks with EXPECT: ASSERT needs a
// function returning void.
mesh_snapshot mesh_of(const scenario& scenario) {
  mesher_run run;
  scenario.prepare(run);
  EXPECT_EQ(run.compute(), VORNIX_OK) << scenario.name << "\n" << run.log();
  return run.snapshot();
}

// Runs `work` on as many threads, which start together, and gives each its number.
void all_at_once(const auto& work) {
  std::latch start(kSessions);
  // Declared after the latch, so the threads are joined before it is destroyed, and the caller may
  // read their results on return.
  std::vector<std::jthread> threads;
  for (int i = 0; i < kSessions; ++i) {
    // The number is captured by value, as the loop changes it while threads start.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      work(i);
    });
  }
}

// The sessions run together first, so that they would also race to initialise anything shared.
TEST(ConcurrentSessions, GiveTheMeshesThatTheyGiveAlone) {
  for (const scenario& scenario : scenarios()) {
    mesh_snapshot together[kSessions];
    all_at_once([&](int i) { together[i] = mesh_of(scenario); });
    const mesh_snapshot alone = mesh_of(scenario);
    for (const mesh_snapshot& mesh : together) EXPECT_TRUE(mesh == alone) << scenario.name;
  }
}

TEST(ConcurrentSessions, MayShareAContextAndAThreadSafeModel) {
  for (const char* repair : {"yes", "no"}) {
    const mesher_options options = {{"use_dravel", repair}, {"global_physical_size", "0.5"}};
    mesher_run shared("cylinder");
    mesh_snapshot together[kSessions];
    // Each thread writes only its own slot, so the array needs no lock.
    all_at_once([&](int i) {
      vornix_kelvra_session* session = vornix_kelvra_session_new(shared.context());
      for (const auto& [name, value] : options) vornix_kelvra_set_param(session, name, value.c_str());
      vornix_kelvra_set_cad(session, shared.model.cad());
      EXPECT_EQ(vornix_kelvra_compute_mesh(session), VORNIX_OK);
      vornix_mesh* mesh = nullptr;
      vornix_kelvra_get_mesh(session, &mesh);
      together[i] = read_mesh(mesh);
      vornix_kelvra_session_delete(session);
    });
    ASSERT_EQ(shared.compute(options), VORNIX_OK);
    for (const mesh_snapshot& mesh : together) EXPECT_TRUE(mesh == shared.snapshot()) << repair;
  }
}

}  // namespace
