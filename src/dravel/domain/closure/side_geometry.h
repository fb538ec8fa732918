// Directions along the sides of a parametric range. A side has a low end (0) and a high end (1).
#pragma once

#include "dravel/model/face.h"

constexpr vec2 dravel_along_axis(int axis, double length) { return axis == 0 ? vec2{length, 0} : vec2{0, length}; }

// From an end of a side towards its other end.
constexpr vec2 dravel_direction_from_end(dravel_side side, int end) {
  return dravel_along_axis(1 - dravel_side_axis(side), end == 0 ? 1 : -1);
}

// The end of a side at which a boundary that goes anticlockwise around the range arrives.
constexpr int dravel_arrival_end(dravel_side side) { return side == dravel_umax || side == dravel_vmin; }

// 1 when that boundary arrives at this end along the side, -1 when it leaves it.
constexpr int dravel_sense_at_end(dravel_side side, int end) { return end == dravel_arrival_end(side) ? 1 : -1; }

inline bool dravel_face_reaches_pole(const dravel_face& face, dravel_side side) {
  return face.degenerated_path_sides[side] != dravel_degenerated_path::none;
}

// False for the slot 0, which stands for no point.
inline bool dravel_face_point_is_on(const dravel_face& face, int slot, dravel_side side) {
  return slot != 0 && face.points[slot].side_classes[side] != dravel_away;
}
