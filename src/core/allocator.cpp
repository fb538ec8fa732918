/*
 * Wraps the C runtime's allocation functions, adding a countdown that makes one chosen allocation
 * fail and an optional tally of the bytes held and their peak. Both live in atomics shared by all
 * threads. Each allocating call first consults the countdown, then counts the block it obtained.
 */
#include "core/allocator.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>

#include "vornix/base.h"

namespace {

std::atomic<int64_t> allocations_until_failure{0};

// Set to 3, the countdown reads 3, 2 and 1 in successive calls: the third fails and leaves 0,
// which switches it off. When threads race for the last step, only the one that fetched 1 fails.
bool must_fail() { return vx_allocator_failure_pending() && allocations_until_failure.fetch_sub(1) == 1; }

// The runtime may answer null for an empty block, which callers would take for a failure.
size_t at_least_one(size_t size) { return size == 0 ? 1 : size; }

std::atomic<bool> counting{false};
std::atomic<int64_t> bytes_held{0}, peak_bytes_held{0};

void count(void* block, int sign) {
  if (!block || !counting.load(std::memory_order_relaxed)) return;
  // The usable size can be read back from the block itself, so a free subtracts what the
  // allocation added without storing any size.
  const int64_t change = sign * static_cast<int64_t>(malloc_usable_size(block));
  const int64_t held = bytes_held.fetch_add(change, std::memory_order_relaxed) + change;
  int64_t peak = peak_bytes_held.load(std::memory_order_relaxed);
  // A failed exchange reloads `peak`, so the loop ends once this thread's value is stored or
  // another has stored one at least as high.
  while (held > peak && !peak_bytes_held.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
  }
}

void* counted(void* block) {
  count(block, +1);
  return block;
}

}  // namespace

void vx_allocator_fail_at(int64_t n) { allocations_until_failure = n; }

bool vx_allocator_failure_pending() { return vx_allocator_countdown() > 0; }

int64_t vx_allocator_countdown() { return allocations_until_failure.load(std::memory_order_relaxed); }

void vx_allocator_count_bytes(bool on) {
  counting = false;
  bytes_held = 0;
  peak_bytes_held = 0;
  counting = on;
}

int64_t vx_allocator_peak_bytes() { return peak_bytes_held.load(std::memory_order_relaxed); }

void* vornix_malloc(size_t size) { return must_fail() ? nullptr : counted(std::malloc(at_least_one(size))); }

void* vornix_calloc(size_t n, size_t size) {
  return must_fail() ? nullptr : counted(std::calloc(at_least_one(n), at_least_one(size)));
}

// A block that cannot grow stays as it was, and counted.
void* vornix_realloc(void* block, size_t size) {
  if (must_fail()) return nullptr;
  // Read before the call, since the old block may be gone after it. Growing from 24 usable bytes
  // to 40 takes off 24, then adds 40.
  const int64_t before = block && counting.load(std::memory_order_relaxed) ? malloc_usable_size(block) : 0;
  void* moved = std::realloc(block, at_least_one(size));
  if (moved && before > 0) {
    bytes_held.fetch_sub(before, std::memory_order_relaxed);
  }
  return counted(moved);
}

void vornix_free(void* block) {
  // Must precede the free, as it reads the block's size.
  count(block, -1);
  std::free(block);
}
