// What the stages of one domain closure share.
#pragma once

#include "dravel/domain/closure/side_list.h"

// A corner of the range: for each axis, 0 on its min side and 1 on its max side.
using dravel_corner = std::array<int, 2>;

inline constexpr std::array<dravel_corner, 4> dravel_corners{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};

constexpr int dravel_corner_index(dravel_corner corner) { return corner[0] + 2 * corner[1]; }

// How the boundary wants a corner of the range.
enum dravel_corner_code : int {
  dravel_corner_unwanted = 0,
  dravel_corner_short = 1,      // the curves stop short of one of its sides
  dravel_corner_undecided = 2,  // no curve meets its sides
  dravel_corner_needed = 3,
};

struct dravel_closure_plan {
  dravel_face& face;
  vec2 periods;
  std::array<bool, 2> closes{};             // by axis
  std::array<dravel_side_list, 2> lists{};  // by axis
  std::array<bool, 4> excluded_sides{};
  std::array<vec2, 4> corner_uv{};  // the lists point into it
  std::array<dravel_corner_code, 4> corner_codes{};

  bool closes_around() const { return closes[0] && closes[1]; }
  bool wants(dravel_corner corner) const { return corner_codes[dravel_corner_index(corner)] != dravel_corner_unwanted; }
};

// Finds the corners that the face has, from the way in which its boundary runs at the ends of the sides. May give up
// one axis, and excludes the sides that lie beyond the boundary.
void dravel_closure_orient_corners(dravel_closure_plan& plan);

// The same without oriented edges: the corners of the sides that the curves stop short of.
void dravel_closure_guess_corners(dravel_closure_plan& plan);

// Gives each wanted corner a slot at an end of both lists.
void dravel_closure_add_corner_rows(dravel_closure_plan& plan);

// Closes the two sides of an axis. False when it met curves that it cannot sort out, which ends the closure.
bool dravel_closure_close_sides(dravel_closure_plan& plan, int axis);

// Joins the two sides of each wanted corner, or removes the one that got there alone.
void dravel_closure_join_corners(dravel_closure_plan& plan);
