// What a test may bound instead of the wall clock, which a loaded machine or an instrumented build stretches at will.
#pragma once

#include <time.h>

// How many times the processor time of the optimised build a run of this build may take. The sanitizers check every
// access, by up to seven times on the thin tori of the input meshes; a build that counts its lines runs unoptimised
// code that adds to a counter on every branch, three times as long, and on a machine whose cores' other threads are
// busy, twice that again. A bound on processor time is the optimised build's, times this.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr double kBuildSlowdown = 10;
#elif defined(VORNIX_COVERAGE)
inline constexpr double kBuildSlowdown = 10;
#else
inline constexpr double kBuildSlowdown = 1;
#endif

// Processor seconds of every thread of the process, since some fixed origin; safe to read from any thread.
inline double processor_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Processor seconds that `work` takes.
template <typename Work>
double processor_seconds_of(Work&& work) {
  const double start = processor_seconds();
  work();
  return processor_seconds() - start;
}
