// Hash keys under which elements with the same corners meet, wherever their corner lists start and whichever way they
// turn. A key remembers the order in which it was given.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "util/containers.h"

struct vx_unordered_triple {
  std::array<int, 3> v = {};

  bool operator==(const vx_unordered_triple& other) const {
    return std::is_permutation(v.begin(), v.end(), other.v.begin());
  }
};

// Equal to its rotations and their reversals: (1, 3, 2, 4) is another quadrangle than (1, 2, 3, 4).
struct vx_quad_cycle {
  std::array<int, 4> v = {};

  bool operator==(const vx_quad_cycle& other) const {
    for (int start = 0; start < 4; ++start) {
      const auto at = [&](int k) { return other.v[(start + k) % 4]; };
      if (v[0] != at(0) || v[2] != at(2)) continue;
      if ((v[1] == at(1) && v[3] == at(3)) || (v[1] == at(3) && v[3] == at(1))) return true;
    }
    return false;
  }
};

inline uint32_t vx_hash_code(const vx_unordered_triple& key) {
  return vx_hash_code(key.v[0]) + vx_hash_code(key.v[1]) + vx_hash_code(key.v[2]);
}

inline uint32_t vx_hash_code(const vx_quad_cycle& key) {
  return vx_hash_code(key.v[0]) + vx_hash_code(key.v[1]) + vx_hash_code(key.v[2]) + vx_hash_code(key.v[3]);
}

using vx_unordered_triple_hash = vx_index_hash<vx_unordered_triple>;
using vx_unordered_triple_map = vx_hash_map<vx_unordered_triple, int>;
using vx_quad_hash = vx_index_hash<vx_quad_cycle>;
using vx_quad_map = vx_hash_map<vx_quad_cycle, int>;
