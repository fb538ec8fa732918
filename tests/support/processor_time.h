// What a test may bound instead of the wall clock, which a loaded machine or an instrumented build stretches at will.
#pragma once

#include <time.h>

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
