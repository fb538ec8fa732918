#include "core/allocator.h"

#include <atomic>
#include <cstdlib>

#include "vornix/base.h"

namespace {

std::atomic<int64_t> allocations_until_failure{0};

bool must_fail() { return vx_allocator_failure_pending() && allocations_until_failure.fetch_sub(1) == 1; }

// The runtime may answer null for an empty block, which callers would take for a failure.
size_t at_least_one(size_t size) { return size == 0 ? 1 : size; }

}  // namespace

void vx_allocator_fail_at(int64_t n) { allocations_until_failure = n; }

bool vx_allocator_failure_pending() { return vx_allocator_countdown() > 0; }

int64_t vx_allocator_countdown() { return allocations_until_failure.load(std::memory_order_relaxed); }

void* vornix_malloc(size_t size) { return must_fail() ? nullptr : std::malloc(at_least_one(size)); }

void* vornix_calloc(size_t count, size_t size) {
  return must_fail() ? nullptr : std::calloc(at_least_one(count), at_least_one(size));
}

void* vornix_realloc(void* block, size_t size) {
  return must_fail() ? nullptr : std::realloc(block, at_least_one(size));
}

void vornix_free(void* block) { std::free(block); }
