#pragma once

#include <algorithm>
#include <atomic>

#include "postprocess/store.h"
#include "util/thread_pool.h"

// Calls `visit(id)` for each id from 1 to `count`, in any order and on as many threads as the store allows. Each thread
// has its own copy of `visit`, which may therefore own scratch memory. A call must not ask the host anything, nor write
// what another call reads. If one runs out of memory, the caller gets the exception.
template <class Visit>
void kelvra_mpp_for_each_in_parallel(const kelvra_mpp& store, int count, Visit visit) {
  // Enough work to be worth a thread.
  static constexpr int kBlockSize = 8192;
  std::atomic<int64_t> next_id = 1;
  std::atomic<bool> out_of_memory = false;
  auto work = [&, visit = std::move(visit)]() mutable {
    try {
      for (int64_t first; (first = next_id.fetch_add(kBlockSize)) <= count;) {
        const int64_t last = std::min<int64_t>(first + kBlockSize - 1, count);
        for (int64_t id = first; id <= last; ++id) visit(static_cast<int>(id));
      }
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
  };

  if (const int helper_count = std::min(store.threads, count / kBlockSize) - 1; helper_count > 0) {
    using job = decltype(work);
    vx_vector<job> jobs(helper_count, work);
    vx_thread_pool pool(helper_count, {}, {});
    for (job& each : jobs) pool.submit([](void* argument) { (*static_cast<job*>(argument))(); }, &each);
    work();
  } else {
    work();
  }
  if (out_of_memory) throw std::bad_alloc();
}
