// Fault injection into the allocator. It is not exported: only programs linked with the internals reach it.
#pragma once

#include <cstdint>

// Makes the nth allocation from now fail (1 is the next one), once. 0 disarms.
void vx_allocator_fail_at(int64_t n);

// Whether the failure asked for is still to come.
bool vx_allocator_failure_pending();

// How many allocations that failure is away: armed far enough, it counts those of a run.
int64_t vx_allocator_countdown();
