// Fault injection into the allocator, and a count of its bytes. It is not exported: only programs linked with the internals reach it.
#pragma once

#include <cstdint>

// Makes the nth allocation from now fail (1 is the next one), once. 0 disarms.
void vx_allocator_fail_at(int64_t n);

// Whether the failure asked for is still to come.
bool vx_allocator_failure_pending();

// How many allocations that failure is away: armed far enough, it counts those of a run.
int64_t vx_allocator_countdown();

// Starts counting, from zero, the bytes of the blocks that the allocator hands out and takes back (as the runtime
// sizes them), or stops. Every allocation then costs an atomic addition, so only tests count.
void vx_allocator_count_bytes(bool on);

// The most bytes held at once since counting started, over those held then.
int64_t vx_allocator_peak_bytes();
