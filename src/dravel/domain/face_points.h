// The points of a face's parametric domain, seen through the curves that end there.
#pragma once

#include "dravel/model/model.h"

// The end of the curve that lies at a face point: its start when both do.
inline int dravel_curve_end_at(const dravel_curve& curve, int slot) {
  return curve.face->points.same(curve.ends[0].face_point, slot) ? 0 : 1;
}

// The uv of a face point, within the first live curve that ends there, or else within the last removed one.
const vec2& dravel_face_point_uv(const dravel_face& face, int slot);

// Whether an isolated CAD point lies there.
bool dravel_face_point_is_internal(const dravel_face& face, int slot);

// Whether the boundary stops there.
inline bool dravel_face_point_is_free_end(const dravel_face& face, int slot) {
  return dravel_face_point_boundary_count(face, slot) == 1;
}

void dravel_face_point_remove_curves(dravel_face& face, int slot);

// The boundary curve at a point whose chord turns the farthest from a direction.
struct dravel_extreme_curve {
  int global_curve = 0;  // 0 when there is none
  int sense = 0;         // 1 when the boundary arrives at the point along it, -1 when it leaves
};

dravel_extreme_curve dravel_face_point_extreme_curve(const dravel_face& face, int slot, vec2 direction);

// The same, except that a near tie goes to a curve of the preferred sense.
dravel_extreme_curve dravel_face_point_extreme_sense(const dravel_face& face, int slot, vec2 direction, int preferred);
