#pragma once

#include <chrono>

// Seconds on a steady clock since the first call in the process.
inline double vx_wall_clock() {
  static const auto origin = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}
