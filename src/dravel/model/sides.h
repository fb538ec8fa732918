// The four sides of a face's parametric range.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "util/vec.h"

enum dravel_side : int { dravel_umin, dravel_umax, dravel_vmin, dravel_vmax };

inline constexpr std::array dravel_sides{dravel_umin, dravel_umax, dravel_vmin, dravel_vmax};

// An axis is 0 for u and 1 for v. A side's axis is the coordinate that is constant along it.
constexpr dravel_side dravel_side_of(int axis, bool is_max) { return static_cast<dravel_side>(2 * axis + is_max); }
constexpr int dravel_side_axis(dravel_side side) { return side / 2; }
constexpr bool dravel_side_is_max(dravel_side side) { return side % 2 != 0; }
constexpr dravel_side dravel_opposite_side(dravel_side side) { return static_cast<dravel_side>(side ^ 1); }

// Whether a coordinate lies strictly farther towards a side than `reference`.
constexpr bool dravel_is_beyond(dravel_side side, double value, double reference) {
  return dravel_side_is_max(side) ? value > reference : value < reference;
}

// The coordinate of a side of a box.
constexpr double& dravel_bound(box2& box, dravel_side side) {
  return (dravel_side_is_max(side) ? box.max : box.min)[dravel_side_axis(side)];
}
constexpr double dravel_bound(const box2& box, dravel_side side) {
  return (dravel_side_is_max(side) ? box.max : box.min)[dravel_side_axis(side)];
}

// How a curve or a group of curves meets a side. A face point counts as touching when near it, as along when trimmed
// onto it.
enum dravel_side_class : uint8_t { dravel_away = 0, dravel_touching = 1, dravel_along = 2 };

using dravel_side_classes = std::array<dravel_side_class, 4>;

inline void dravel_raise_side_classes(dravel_side_classes& classes, const dravel_side_classes& other) {
  for (const dravel_side side : dravel_sides) classes[side] = std::max(classes[side], other[side]);
}
