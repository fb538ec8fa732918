#include "util/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <vector>

#include "core/allocator.h"

namespace {

vornix_status count_call(void* counter) {
  ++*static_cast<std::atomic<int>*>(counter);
  return VORNIX_OK;
}

void increment(void* value) { ++*static_cast<int*>(value); }

// A job that waits until every job has been submitted, so that no worker is idle meanwhile.
struct gated_job {
  std::latch* gate;
  int runs = 0;
};

void count_when_open(void* job) {
  gated_job& gated = *static_cast<gated_job*>(job);
  gated.gate->wait();
  ++gated.runs;
}

// Each job that finds no idle worker starts one, up to the most that the pool may have.
TEST(ThreadPool, RunsEveryJobOnceAndEachCallbackOncePerWorker) {
  for (const auto& [most, job_count] : {std::pair{3, 100}, std::pair{1024, 2}}) {
    std::atomic<int> started = 0, stopped = 0;
    std::latch gate(1);
    std::vector<gated_job> jobs(job_count, gated_job{&gate});
    {
      vx_thread_pool pool(most, {count_call, &started}, {count_call, &stopped});
      for (gated_job& job : jobs) pool.submit(count_when_open, &job);
      gate.count_down();
      for (int i = 0; i < job_count / 2; ++i) EXPECT_EQ(static_cast<gated_job*>(pool.next_done())->runs, 1);
    }
    for (const gated_job& job : jobs) EXPECT_EQ(job.runs, 1);
    EXPECT_EQ(started, std::min(most, job_count));
    EXPECT_EQ(stopped, started.load());
  }
}

TEST(ThreadPool, NeverLeavesItsOwnerWaitingWhenMemoryRunsOut) {
  // Every allocation fails in turn, up to the first run that needs no more of them.
  for (int failing = 1;; ++failing) {
    int runs[4] = {};
    vx_allocator_fail_at(failing);
    const vx_status status = vx_guard([&] {
      vx_thread_pool pool(2, {}, {});
      for (int& count : runs) pool.submit(increment, &count);
      while (pool.next_done()) continue;
    });
    vx_allocator_fail_at(0);
    if (status == VX_OK) {
      EXPECT_GT(failing, 4);
      EXPECT_EQ(std::vector<int>(runs, runs + 4), std::vector<int>(4, 1));
      break;
    }
    EXPECT_EQ(status, VX_NO_MEMORY);
  }
}

}  // namespace
