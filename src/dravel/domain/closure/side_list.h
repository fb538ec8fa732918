// The points on the two opposite sides of a face's range, in their order along those sides.
#pragma once

#include "dravel/model/model.h"

struct dravel_side_slot {
  // Within a curve or a corner of the range, so that it follows a curve that is moved across the period.
  const vec2* uv = nullptr;
  int point = 0;                  // a face point; 0 is none
  dravel_curve* curve = nullptr;  // runs along the side from this point upwards
  bool is_corner = false;

  bool is_used() const { return point != 0 || is_corner; }
};

// One height along the sides, with what the min side (slot 0) and the max side (slot 1) have there.
struct dravel_side_row {
  double key = 0;
  std::array<dravel_side_slot, 2> slots;

  bool is_used() const { return slots[0].is_used() || slots[1].is_used(); }
};

using dravel_side_list = vx_vector<dravel_side_row>;

// The list of the two sides of an axis, keyed by the other coordinate. Points that lie off a side's line are left out,
// and two that face each other share a row.
dravel_side_list dravel_side_list_build(const dravel_face& face, int axis);

void dravel_side_list_trace(const dravel_face& face, int axis, const dravel_side_list& rows);
