#pragma once

#include <chrono>
#include <cstdint>

// Seconds on a steady clock since the first call in the process, in whole microseconds. Every session reads the same
// origin, and its first call is safe from any thread.
inline double vx_wall_clock() {
  using std::chrono::microseconds;
  constexpr int64_t kMicrosecondsPerSecond = 1000000;
  static const auto origin = std::chrono::steady_clock::now();
  const int64_t elapsed = std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - origin).count();
  const int64_t seconds = elapsed / kMicrosecondsPerSecond;
  return static_cast<double>(elapsed - seconds * kMicrosecondsPerSecond) * 1e-6 + static_cast<double>(seconds);
}
