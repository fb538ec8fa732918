// Bringing the boundary of a face on a periodic surface within one period.
#pragma once

#include "dravel/model/model.h"

// 0 along an axis that is not periodic.
inline vec2 dravel_face_periods(const dravel_face& face) {
  const auto [periodic, period] = face.periodicity();
  return {periodic[0] ? period.x : 0, periodic[1] ? period.y : 0};
}

// The curve leaps by about a period between the points `segment` and `segment` + 1.
struct dravel_period_jump {
  int segment = 0;
  std::array<int, 2> direction{};  // -1, 0 or 1, for u and for v
};

// The first one along the curve. A direction of 1 means that the later point lies a period too low.
std::optional<dravel_period_jump> dravel_curve_find_period_jump(const dravel_curve& curve);

// The corner of the period in which the face is cut the least, and away from curve ends and from earlier seams; or as
// its declared partners are. Fails without a period.
vx_status dravel_face_find_best_period_origin(const dravel_face& face, vec2& origin);

// The image of the seam of a partner repaired earlier, when one falls on this face.
vx_status dravel_face_period_origin_from_partners(const dravel_face& face, std::optional<vec2>& origin);

// Shifts the curves into the period that starts at `origin`, and separates the points that this tears apart.
// A curve across the border of the period is left with a jump.
void dravel_face_adjust_to_period(dravel_face& face, vec2 origin);

// For a surface that closes on itself without saying so: drop the curve ends that leapt to the other side. The
// first keeps each end's place in space and classes its point by the side; the second is for what that leaves.
void dravel_face_hidden_periodicity_ends(dravel_face& face);
void dravel_face_hidden_periodicity_artifacts(dravel_face& face);

// Merges the two ends of the curves that are closed in uv.
void dravel_face_merge_closed_edge_ends(dravel_face& face);

// Measures a face without a boundary from its surface.
vx_status dravel_face_size_from_surface(dravel_face& face);

// Records where the face's seams end, so that later faces are cut away from those points.
void dravel_face_collect_seam_points(const dravel_face& face);
