#pragma once

#include <cstdint>

// True with the given probability. The caller keeps the state, so that a run repeats itself on any thread.
inline bool vx_random_draw(uint32_t& state, float probability) {
  if (probability <= 0) return false;
  if (probability >= 1) return true;
  state = (12345u - state * 1043968403u) & 0x7fffffffu;
  return probability * 2147483648.0f >= static_cast<float>(state);
}
