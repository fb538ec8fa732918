// Closing a face's domain along the sides of its parametric range, where seams and poles are missing.
#pragma once

#include "dravel/model/model.h"

// Sets the face's range to that of its surface, made finite and widened to hold the curves.
void dravel_face_parametric_range_init(dravel_face& face);

// On a surface periodic along one axis only, pulls the range back along the other, to where the boundary ends the face.
void dravel_face_parametric_range_trim(dravel_face& face);

// Whether the straight uv path from a to b has next to no length in space. False when it cannot be evaluated.
bool dravel_face_is_degenerated_path(const dravel_face& face, vec2 a, vec2 b);

// Finds the sides that are poles, keeps the range within them, and cuts off the runs of curves along them. Fails on a
// face without extent in uv.
vx_status dravel_face_process_degenerated_sides(dravel_face& face);

// Classes points and curves by the sides that they meet. With `regroup`, a chain of curves that has a free end on a
// side meets that side nowhere else.
void dravel_face_filter_sides(dravel_face& face, bool regroup = false);

enum dravel_closing_mode : int {
  dravel_leave_open = 0,
  dravel_close_sides = 1,   // the two sides of this axis need it
  dravel_close_around = 2,  // the boundary may have to go around corners
};

// By axis: closing in u adds curves along umin and umax.
using dravel_closing_modes = std::array<dravel_closing_mode, 2>;

// Where the domain has to be closed, judging by the side classes.
dravel_closing_modes dravel_face_closing_modes(dravel_face& face);

// Inserts the segments that the boundary lacks along the sides, and makes one edge of the two sides of a seam. The
// domain may still be open afterwards.
void dravel_face_close_domain(dravel_face& face, dravel_closing_modes modes);
