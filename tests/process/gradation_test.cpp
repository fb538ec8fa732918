#include <cmath>

#include "process/gradation/state.h"
#include "process/run_fixture.h"

namespace {

// Counts the polls of the interrupt callback, and asks to stop at the `stop_at`th, 0 for never.
struct counting_host {
  int calls = 0;
  int stop_at = 0;

  static vx_status poll(int32_t* stop, void* self) {
    counting_host& host = *static_cast<counting_host*>(self);
    *stop = ++host.calls == host.stop_at ? 1 : 0;
    return VX_OK;
  }
};

// A row of vertices one apart, the first with a small size and the others with a large one, joined by edges from the
// far end back: each sweep carries the small size one edge further, so that the sweeps are many and all of them long.
class GradationPolls : public RunTest {
 protected:
  static constexpr int kVertices = 3000;

  GradationPolls() {
    params.gradation = 1.1;
    params.log_gradation = std::log(params.gradation);
    params.max_size = 1000;
    model.vertices.resize(kVertices);
    for (int v = 0; v < kVertices; ++v) {
      model.vertices.xyz[v] = {double(v), 0, 0};
      model.vertices.sizes[v].iso() = v == 0 ? 0.01f : 500.0f;
    }
    process.on_interrupt = {counting_host::poll, &host};
  }

  kelvra_gradation_state graded() {
    kelvra_gradation_state state(model);
    for (int v = kVertices - 1; v > 0; --v) state.add_edge(v - 1, v);
    kelvra_gradation_surface(state);
    return state;
  }

  counting_host host;
};

// Every edge that a sweep visits counts, and a poll comes after each period of that work.
TEST_F(GradationPolls, PollsTheHostAsItSweeps) {
  const kelvra_gradation_state state = graded();
  EXPECT_FALSE(state.stopped);
  EXPECT_GE(state.work, int64_t{400} * (kVertices - 1));  // the sweeps stop at 500, before the sizes settle
  EXPECT_EQ(host.calls, state.polls);
  EXPECT_GE(state.polls, state.work / kelvra_gradation_work_per_poll);
  EXPECT_LE(state.longest_unpolled, kelvra_gradation_work_per_poll);
  EXPECT_LT(model.vertices.sizes[1].iso(), 0.2f);
}

// The sweeps end at the poll that is answered with a stop, and the state says so.
TEST_F(GradationPolls, AStopEndsTheSweeps) {
  const int64_t whole = graded().work;
  for (const int stop_at : {1, 2}) {
    host = {.stop_at = stop_at};
    const kelvra_gradation_state state = graded();
    EXPECT_TRUE(state.stopped) << stop_at;
    EXPECT_EQ(host.calls, stop_at);
    EXPECT_EQ(state.work, stop_at * kelvra_gradation_work_per_poll) << stop_at;
    EXPECT_LT(state.work, whole / 2) << stop_at;
  }
}

}  // namespace
