#pragma once

#include <algorithm>
#include <atomic>

#include "postprocess/store.h"
#include "postprocess/store/messages.h"
#include "util/thread_pool.h"

// Calls `visit(id)` for each id from 1 to `count`, in any order and on as many threads as the store allows. Each thread
// has its own copy of `visit`, which may therefore own scratch memory. A call must not ask the host anything, nor write
// what another call reads. If one runs out of memory, the caller gets the exception.
template <class Visit>
void kelvra_mpp_for_each_in_parallel(const kelvra_mpp& store, int count, Visit visit);

// The same, but the calling thread asks the host whether to stop before each block of ids that it takes, and the other
// threads take no block once it has heard so. VX_ERROR then, and some ids were not visited; which ones depends on the
// threads, but what the visited ones computed does not.
template <class Visit>
vx_status kelvra_mpp_for_each_in_parallel_polled(const kelvra_mpp& store, int count, Visit visit);

namespace kelvra_mpp_parallel_detail {

// Enough work to be worth a thread, and little enough that the host is asked every few milliseconds.
inline constexpr int kBlockSize = 8192;

template <class Visit>
bool for_each(const kelvra_mpp& store, int count, Visit visit, bool polls) {
  std::atomic<int64_t> next_id = 1;
  std::atomic<bool> out_of_memory = false, stopped = false;
  const auto should_stop = [&](bool on_calling_thread) {
    if (on_calling_thread && polls && kelvra_mpp_is_interrupted(store)) stopped = true;
    return stopped.load();
  };
  auto work = [&, visit = std::move(visit)](bool on_calling_thread) mutable {
    try {
      for (int64_t first; !should_stop(on_calling_thread) && (first = next_id.fetch_add(kBlockSize)) <= count;) {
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
    for (job& each : jobs) pool.submit([](void* argument) { (*static_cast<job*>(argument))(false); }, &each);
    work(true);
  } else {
    work(true);
  }
  if (out_of_memory) throw std::bad_alloc();
  return !stopped;
}

}  // namespace kelvra_mpp_parallel_detail

template <class Visit>
void kelvra_mpp_for_each_in_parallel(const kelvra_mpp& store, int count, Visit visit) {
  kelvra_mpp_parallel_detail::for_each(store, count, std::move(visit), false);
}

template <class Visit>
vx_status kelvra_mpp_for_each_in_parallel_polled(const kelvra_mpp& store, int count, Visit visit) {
  return kelvra_mpp_parallel_detail::for_each(store, count, std::move(visit), true) ? VX_OK : VX_ERROR;
}
