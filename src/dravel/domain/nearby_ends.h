// The curve ends of a face that lie near one of them, for the repairs that join ends.
#pragma once

#include "dravel/model/model.h"

// One end of one curve.
struct dravel_end_ref {
  dravel_curve* curve = nullptr;
  int end = 0;

  const dravel_curve_point& point() const { return curve->at_end(end); }
  const dravel_curve_end& slots() const { return curve->ends[end]; }
  dravel_face_point& face_point() const { return dravel_face_point_at(*curve, end); }
  dravel_global_point& global_point() const { return dravel_global_point_at(*curve, end); }
  dravel_end_ref opposite() const { return {curve, 1 - end}; }
  bool operator==(const dravel_end_ref&) const = default;
};

// A face with few curves is scanned whole; others are searched through one cell of a grid.
inline constexpr int dravel_grid_threshold = 10;
inline bool dravel_face_is_scanned_whole(const dravel_face& face, int threshold = dravel_grid_threshold) {
  return vx_count(face.curves) < threshold;
}

// The live curves of the face that may pass near a point.
vx_vector<dravel_curve*> dravel_curves_near(const dravel_face& face, const dravel_curve_point& point,
                                            int grid_threshold = dravel_grid_threshold);

// Both ends of each of those curves, `end` itself left out.
vx_vector<dravel_end_ref> dravel_ends_near(dravel_end_ref end);

// Whether the host's topology lets two ends be one point: neither is one of its vertices, or both are the same.
bool dravel_ends_are_input_compatible(dravel_end_ref a, dravel_end_ref b);

// Makes two ends of one face one point, there and in space.
void dravel_ends_merge(dravel_end_ref a, dravel_end_ref b);
