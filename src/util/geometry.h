// Small geometric routines that every stage shares.
#pragma once

#include <array>
#include <optional>

#include "util/vec.h"

// The areas are taken from the sides, never from products of the corners' own coordinates: those grow with the
// square of the distance from the origin, and far from it would round away the area of any triangle of the model.

// Signed, positive for a counter-clockwise turn.
inline double vx_triangle_area_2d(vec2 a, vec2 b, vec2 c) { return 0.5 * cross(b - a, c - a); }

inline double vx_triangle_area_3d(vec3 a, vec3 b, vec3 c) { return 0.5 * norm(cross(b - a, c - a)); }

// The cosine of the angle at `apex`; 0 when a side has no length.
inline double vx_angle_cosine(vec3 p, vec3 apex, vec3 q) {
  const vec3 u = p - apex, w = q - apex;
  const double lengths2 = norm2(u) * norm2(w);
  return lengths2 <= 0 ? 0 : std::clamp(dot(u, w) / std::sqrt(lengths2), -1.0, 1.0);
}

// The squared distance from p to the segment ab; `t` in [0, 1] places the nearest point.
template <vx_point V>
double vx_point_segment_dist2(V p, V a, V b, double& t) {
  const V d = b - a;
  const double along = dot(p - a, d), length2 = norm2(d);
  if (along <= 0) {
    t = 0;
    return distance2(p, a);
  }
  if (along >= length2 || length2 <= 0) {
    t = 1;
    return distance2(p, b);
  }
  t = along / length2;
  return distance2(a + t * d, p);
}

template <vx_point V>
double vx_point_segment_dist2(V p, V a, V b) {
  double t;
  return vx_point_segment_dist2(p, a, b, t);
}

// The squared distance between the segments ab and cd.
inline double vx_segment_segment_dist2(vec3 a, vec3 b, vec3 c, vec3 d) {
  const vec3 u = b - a, w = d - c, r = a - c;
  const double uu = norm2(u), ww = norm2(w);
  if (uu <= 0) return vx_point_segment_dist2(a, c, d);
  if (ww <= 0) return vx_point_segment_dist2(c, a, b);
  const double uw = dot(u, w), ur = dot(u, r), wr = dot(w, r), crossed = uu * ww - uw * uw;
  // The point of ab nearest to the line cd; then the point of cd nearest to it and, where that is an end of cd, the
  // point of ab nearest to that end.
  double s = crossed > 0 ? std::clamp((uw * wr - ur * ww) / crossed, 0.0, 1.0) : 0;
  double t = (uw * s + wr) / ww;
  if (t < 0 || t > 1) {
    t = std::clamp(t, 0.0, 1.0);
    s = std::clamp((uw * t - ur) / uu, 0.0, 1.0);
  }
  return distance2(a + s * u, c + t * w);
}

namespace vx_detail {

// Whether p and q lie on opposite sides of the line ab, or on it within the tolerance.
inline bool straddles(vec2 a, vec2 b, vec2 p, vec2 q, double tolerance) {
  const double side_p = vx_triangle_area_2d(a, b, p), side_q = vx_triangle_area_2d(a, b, q);
  return (side_p <= tolerance && side_q >= -tolerance) || (side_p >= -tolerance && side_q <= tolerance);
}

}  // namespace vx_detail

// Touching and overlapping segments meet: their boxes are no further apart than `length_tolerance`, and the ends of
// each lie on both sides of the other's line, or span with it an area within `area_tolerance`. Inline: the
// intersection tests call it for every pair of sides.
inline bool vx_segment2d_intersect(vec2 p1, vec2 p2, vec2 q1, vec2 q2, double length_tolerance,
                                   double area_tolerance) {
  const box2 p = box2::around(p1, p2), q = box2::around(q1, q2);
  const vec2 gap = upper(p.min - q.max, q.min - p.max);
  if (gap.x > length_tolerance || gap.y > length_tolerance) return false;
  return vx_detail::straddles(p1, p2, q1, q2, area_tolerance) && vx_detail::straddles(q1, q2, p1, p2, area_tolerance);
}

// One tolerance for both: a length and an area at once hold only in a fixed unit, or at 0.
inline bool vx_segment2d_intersect(vec2 p1, vec2 p2, vec2 q1, vec2 q2, double tolerance) {
  return vx_segment2d_intersect(p1, p2, q1, q2, tolerance, tolerance);
}

// The unit vector along (c - a) x (b - a), which points away from who sees the corners counter-clockwise. Zero for a
// degenerate triangle.
inline vec3 kelvra_geom_triangle_normal(vec3 a, vec3 b, vec3 c) { return normalized(cross(c - a, b - a)); }

// 1 for an equilateral triangle, larger for a worse one, infinite without area.
double kelvra_geom_triangle_quality(vec3 a, vec3 b, vec3 c);

// The same of a triangle whose sides a-b, b-c and c-a are known: the sides of a quadrilateral serve two of its halves.
double kelvra_geom_triangle_quality(vec3 a, vec3 b, vec3 c, double ab, double bc, double ca);

// Row by row.
using vx_matrix3 = std::array<vec3, 3>;

inline double kelvra_geom_det3(const vx_matrix3& m) {
  const auto& [r, s, t] = m;
  return r.x * s.y * t.z + r.y * s.z * t.x + r.z * s.x * t.y - r.z * s.y * t.x - r.x * s.z * t.y - r.y * s.x * t.z;
}

// The signed volume of a tetrahedron, positive when d lies where (b - a) x (c - a) points.
inline double kelvra_geom_orient4(vec3 a, vec3 b, vec3 c, vec3 d) {
  const vec3 u = b - a, v = c - a, w = d - a;
  return kelvra_geom_det3({{{u.x, v.x, w.x}, {u.y, v.y, w.y}, {u.z, v.z, w.z}}}) * 0.16666666666666666;
}

// Solves m x = b with partial pivoting. Answers the determinant; 0 leaves x untouched.
double kelvra_geom_solve3(vx_matrix3 m, vec3 b, vec3& x);

// Solves the coordinates i and j (0 to 2) of su du + sv dv = offset; nothing when they are singular.
std::optional<vec2> kelvra_mpp_solve_uv_2x2(vec3 su, vec3 sv, vec3 offset, int i, int j);

// The step in uv whose image su du + sv dv comes nearest to `offset`: by the normal equations, or when those are
// singular by the first pair of coordinates that is not.
std::optional<vec2> kelvra_mpp_solve_uv_least_squares(vec3 su, vec3 sv, vec3 offset);
