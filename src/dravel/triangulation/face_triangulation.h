// The constrained triangulation of a face's curves in its parametric domain.
#pragma once

#include "dravel/model/model.h"

// Makes face.plane.uv_triangulation unless the face has it. While slivers are being detected, only boundary curves
// count.
vx_status dravel_face_triangulate_uv(dravel_face& face);

struct dravel_d2d_rejections {
  int vertices = 0, edges = 0;
};

// What could not be inserted.
dravel_d2d_rejections dravel_d2d_rejected(const dravel_d2d& triangulation);

// The area in space of the triangles inside the domain.
double dravel_d2d_area_in_space(const dravel_d2d& triangulation);
