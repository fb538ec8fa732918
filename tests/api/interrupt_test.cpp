// A host that asks to stop, at whichever poll it does, gets the interrupted status soon after and no mesh; the session
// can mesh again. Leaks show under the sanitizers.
#include <atomic>
#include <chrono>

#include "support/mesher_run.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Answers "stop" from its nth poll on, as a host does once Ctrl-C has been pressed; 0 never stops. Faces on worker
// threads poll at the same time, so the count is atomic.
struct interrupter {
  static vornix_status poll(int32_t* stop, void* self) {
    interrupter& host = *static_cast<interrupter*>(self);
    const int count = ++host.polls;
    *stop = host.stop_at != 0 && count >= host.stop_at;
    return VORNIX_OK;
  }

  int stop_at = 0;
  std::atomic<int> polls = 0;
};

// Gradation, second order and the prevention of intersections, which is on by default.
const mesher_options kOptions = {
    {"global_physical_size", "0.2r"}, {"gradation", "1.3"}, {"element_order", "quadratic"}};

// Polls that may still come after the host asked to stop: the plate's nine faces may all be queued on the worker
// threads, and each task polls as it starts, before the pass collects it and ends.
constexpr int kPollsAfterTheStop = 9 + 3;

constexpr int kSecondRunEvery = 25;

struct interrupted_run : mesher_run {
  explicit interrupted_run(int stop_at) : mesher_run("plate") {
    host.stop_at = stop_at;
    vornix_kelvra_set_interrupt_callback(session(), interrupter::poll, &host);
  }
  vornix_status run() {
    const clock_type::time_point start = clock_type::now();
    const vornix_status status = compute(kOptions);
    seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    return status;
  }

  interrupter host;
  double seconds = 0;
};

TEST(Interrupt, AtAnyPollEndsTheRunWithTheInterruptedStatus) {
  interrupted_run whole(0);
  ASSERT_EQ(whole.run(), VORNIX_OK) << whole.log();
  const int poll_count = whole.host.polls;
  ASSERT_GT(poll_count, 20);
  // The last poll comes after the work: a stop there still costs the host its mesh (n = poll_count below). How long
  // a run goes without a poll is measured by the benchmark, not here.

  for (int n = 1; n <= poll_count; ++n) {
    SCOPED_TRACE(testing::Message() << "stop at poll " << n << " of " << poll_count);
    interrupted_run run(n);
    const vornix_status status = run.run();
    // Tasks on worker threads poll as they start, so a run may poll a little less than the first one did; when it
    // never reached poll n, the host never asked it to stop.
    if (run.host.polls < n) {
      EXPECT_EQ(status, VORNIX_OK);
      continue;
    }
    EXPECT_EQ(status, VORNIX_ERROR);
    EXPECT_EQ(run.mesh(), nullptr);
    EXPECT_LE(run.host.polls.load(), n + kPollsAfterTheStop) << "excess " << run.host.polls - n;
    EXPECT_LT(run.seconds, 5 * whole.seconds + 2);  // generous: the machine may be busy

    // The session meshes again, to the same mesh; checking a few stops shows it.
    if (n % kSecondRunEvery != 0) continue;
    run.host.stop_at = 0;
    ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
    EXPECT_EQ(run.snapshot(), whole.snapshot());
  }
}

}  // namespace
