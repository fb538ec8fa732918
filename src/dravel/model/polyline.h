// Positions and lengths on the polyline of a curve or a wire.
#pragma once

#include "dravel/model/curve.h"
#include "util/geometry.h"
#include "util/heapsort.h"

// The point at `fraction` of the way from the point `segment` to the next. (last, 0) is the last point.
struct dravel_position {
  int segment = 0;
  double fraction = 0;
};

struct dravel_projection {
  double distance2 = vx_infinity;  // infinite for a miss, whose position is (0, 0)
  dravel_position position;
};

// The nearest position in space, on the earliest segment among equals; a miss when it is beyond the tolerance.
// A polyline of one point answers the position (0, 0), however far it is.
template <class Point>
dravel_projection dravel_polyline_project(const dravel_polyline<Point>& line, vec3 p, double tolerance2 = vx_infinity) {
  if (line.first == line.last) return {distance2(p, line.at_end(0).xyz)};
  dravel_projection best;
  for (int i = line.first; i < line.last; ++i) {
    double fraction;
    const double d2 = vx_point_segment_dist2(p, line.points[i].xyz, line.points[i + 1].xyz, fraction);
    if (d2 < best.distance2) best = {d2, {i, fraction}};
  }
  return best.distance2 > tolerance2 ? dravel_projection{} : best;
}

// The length from one position to a later one, measured on the given coordinates of the points.
template <class Point, vx_point V>
double dravel_length_between(const dravel_polyline<Point>& line, V Point::*place, dravel_position from,
                             dravel_position to) {
  if (line.point_count() < 2) return 0;
  const auto length = [&](int i) { return distance(line.points[i + 1].*place, line.points[i].*place); };
  if (from.segment == to.segment) return (to.fraction - from.fraction) * length(std::min(to.segment, line.last - 1));
  double sum = 0;
  for (int i = from.segment + 1; i < to.segment; ++i) sum += length(i);
  if (from.fraction < 1) sum += (1 - from.fraction) * length(from.segment);
  if (to.fraction > 0) sum += to.fraction * length(to.segment);
  return sum;
}

// In space, for a curve or a wire.
template <class Point>
double dravel_curve_arc_length(const dravel_polyline<Point>& line, dravel_position from, dravel_position to) {
  return dravel_length_between(line, &Point::xyz, from, to);
}

inline double dravel_curve_uv_length_between(const dravel_curve& curve, dravel_position from, dravel_position to) {
  return dravel_length_between(curve, &dravel_curve_point::uv, from, to);
}

template <class Point>
dravel_position dravel_end_position(const dravel_polyline<Point>& line, int end) {
  return end == 0 ? dravel_position{line.first, 0} : dravel_position{line.last - 1, 1};
}

// Whether a position lies strictly between the two ends.
template <class Point>
bool dravel_is_inner_position(const dravel_polyline<Point>& line, dravel_position at) {
  if (at.segment < line.first || at.segment >= line.last) return false;
  return !(at.segment == line.first && at.fraction == 0) && !(at.segment == line.last - 1 && at.fraction == 1);
}

template <class Point>
vec3 dravel_xyz_at(const dravel_polyline<Point>& line, dravel_position at) {
  if (at.segment < line.first || at.segment >= line.last) return line.at_end(1).xyz;
  return lerp(line.points[at.segment].xyz, line.points[at.segment + 1].xyz, at.fraction);
}

// A curve or a wire onto which an end may be snapped.
template <class Line>
struct dravel_snap_candidate {
  Line* line = nullptr;
  dravel_projection nearest;
};

// By ascending distance.
template <class Line>
void dravel_snap_candidates_sort(vx_vector<dravel_snap_candidate<Line>>& candidates) {
  vx_heapsort_ascending(candidates, [](const auto& candidate) { return candidate.nearest.distance2; });
}
