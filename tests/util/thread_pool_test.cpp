#include "util/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/allocator.h"

namespace {

vornix_status count_call(void* counter) {
  ++*static_cast<std::atomic<int>*>(counter);
  return VORNIX_OK;
}

void increment(void* value) { ++*static_cast<int*>(value); }

TEST(ThreadPool, RunsEveryJobOnceAndEachCallbackOncePerWorker) {
  std::atomic<int> started = 0, stopped = 0;
  std::vector<int> runs(100);
  {
    vx_thread_pool pool(3, {count_call, &started}, {count_call, &stopped});
    for (int& count : runs) pool.submit(increment, &count);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(*static_cast<int*>(pool.next_done()), 1);
  }
  EXPECT_EQ(runs, std::vector<int>(100, 1));
  EXPECT_EQ(started, 3);
  EXPECT_EQ(stopped, 3);
}

TEST(ThreadPool, StartsNoMoreWorkersThanItsJobsNeed) {
  std::atomic<int> started = 0;
  int runs[2] = {};
  {
    vx_thread_pool pool(1024, {count_call, &started}, {});
    for (int& count : runs) pool.submit(increment, &count);
  }
  EXPECT_EQ(runs[0] + runs[1], 2);
  EXPECT_LE(started, 2);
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
