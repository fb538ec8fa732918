// Loops over numbered items, run on a fixed set of threads, and the Hilbert order of points in space.
#pragma once

#include <cstdint>

#include "util/memory.h"
#include "util/status.h"
#include "util/vec.h"

// Asked now and then by a long computation with the work done since it last asked, in its own units; a failure stops
// the computation, which returns it.
struct vx_loop_poll {
  vx_status (*poll)(void* data, int64_t work) = nullptr;
  void* data = nullptr;

  vx_status operator()(int64_t work) const { return poll ? poll(data, work) : VX_OK; }
};

class vx_loop_kit {
 public:
  // The body of a loop: items `first` to `last`, counted from 1, on thread `thread` (from 0).
  using body_function = void (*)(int first, int last, int thread, void* argument);

  explicit vx_loop_kit(int thread_count) : thread_count_(std::max(thread_count, 1)) {}

  int thread_count() const { return thread_count_; }

  // A type of `count` items, over which loops run; 0 when the count is negative or memory runs out.
  int declare_type(int count);

  // Calls the body over ranges that cover the type's items once each, and returns when all are done. Each thread
  // index, below the thread count, is used by one range at a time; the body must not throw.
  vx_status launch(int type, body_function body, void* argument) const;

  // For each point k from 1 to count (xyz at points + 3 k), its position from 1 along a Hilbert curve through the box,
  // in table[k]. Points of one curve position keep their order. `poll` is asked every few hundred points handled,
  // with their number.
  static vx_status hilbert_order(int count, const box3& box, const double* points, int* table, vx_loop_poll poll = {});

 private:
  int thread_count_;
  vx_vector<int> type_sizes_;
};
