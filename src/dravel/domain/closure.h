// Closing a face's domain along the sides of its parametric range, where seams and poles are missing.
#pragma once

#include "dravel/model/model.h"

// Sets the face's range from its surface.
void dravel_face_parametric_range_init(dravel_face& face);
// Narrows the range to what the curves need.
void dravel_face_parametric_range_trim(dravel_face& face);

// Finds the sides that are poles, and cuts off the runs of curves along them.
vx_status dravel_face_process_degenerated_sides(dravel_face& face);

// By axis: 0 to leave the domain as it is, 1 or 2 to close it.
using dravel_closing_modes = std::array<int, 2>;

// Classes points and curves by the sides that they meet, and decides where to close unless `modes` is null.
void dravel_face_filter_sides(dravel_face& face, bool regroup, dravel_closing_modes* modes);

// Inserts segments along the sides.
vx_status dravel_face_close_domain(dravel_face& face, dravel_closing_modes modes);
