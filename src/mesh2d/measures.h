// Shapes of triangles and quadrilaterals. A shape value grows as the shape worsens, to infinity when it is flat.
#pragma once

#include <algorithm>
#include <array>

#include "mesh2d/mesh2d.h"
#include "util/geometry.h"

// Longest side times perimeter, times `factor`, over the area.
template <class Point>
double mesh2d_shape(const Point& a, const Point& b, const Point& c, double area, double factor) {
  if (area == 0) return vx_infinity;
  const double ab = distance(a, b), bc = distance(b, c), ca = distance(c, a);
  return std::max({ab, bc, ca}) * (ab + bc + ca) * factor / area;
}

// 1 for an equilateral triangle with its true area.
inline double kelvra_mesh2d_triangle_shape_3d(const vec3& a, const vec3& b, const vec3& c, double area) {
  constexpr double kSqrt3Over12 = 0.14433756729740646;
  return mesh2d_shape(a, b, c, area, kSqrt3Over12);
}

// Not normalised: only for comparing.
inline double kelvra_mesh2d_triangle_shape_2d(const vec2& a, const vec2& b, const vec2& c, double area) {
  return mesh2d_shape(a, b, c, area, 1.0);
}

// (c - a) x (b - a), normalised; false, and left as it is, when it has no length.
inline bool kelvra_mesh2d_triangle_unit_normal(const vec3& a, const vec3& b, const vec3& c, vec3& normal) {
  normal = cross(c - a, b - a);
  const double length = norm(normal);
  if (!(length > 0)) return false;
  normal = normal / length;
  return true;
}

// The cosine of the angle at p0; 0 when a side has no length.
inline double kelvra_mesh2d_cos_angle_3d(const vec3& p0, const vec3& p1, const vec3& p2) {
  return vx_angle_cosine(p1, p0, p2);
}

// Four vertices, counter-clockwise. When they are a pair of triangles, the diagonal joins the second and the fourth.
using kelvra_mesh2d_quad = std::array<int, 4>;

// The quadrilateral of triangle t and its neighbour across edge k, from corner k of t.
kelvra_mesh2d_quad kelvra_mesh2d_pair_quad(const kelvra_mesh2d& mesh, int t, int k);

// The worst of the four triangles of both splits; 1 for a square.
double kelvra_mesh2d_quad_shape(const kelvra_mesh2d& mesh, const kelvra_mesh2d_quad& quad);
double kelvra_mesh2d_pair_shape(const kelvra_mesh2d& mesh, int t, int k);

bool kelvra_mesh2d_quad_convex_uv(const kelvra_mesh2d& mesh, const kelvra_mesh2d_quad& quad);

// False when the two triangles face opposite ways in one split and the same way in the other.
bool kelvra_mesh2d_quad_unfolded(const kelvra_mesh2d& mesh, const kelvra_mesh2d_quad& quad);

// (1 + cosine) / 2 between the normals of the two triangles, in the worse split: 1 when flat, 0 when folded shut.
double kelvra_mesh2d_quad_fold(const kelvra_mesh2d& mesh, const kelvra_mesh2d_quad& quad);

enum class mesh2d_quad_place { interior = 0, near_boundary = 1 };

struct kelvra_mesh2d_quad_limits {
  double max_corner_cos[2] = {};  // by mesh2d_quad_place; above 1 there is no limit
  double min_fold = 0;
  bool check_convex_uv = false;
  bool check_side_lengths = false;
};

// Whether the quadrilateral is strictly convex in space and within the limits.
bool kelvra_mesh2d_quad_acceptable(kelvra_mesh2d& mesh, const kelvra_mesh2d_quad& quad,
                                   const kelvra_mesh2d_quad_limits& limits, mesh2d_quad_place place);

// The largest |cosine| between the edge v-w and the first two axes of v's metric; 1 when there is no telling.
double kelvra_mesh2d_edge_metric_alignment(kelvra_mesh2d& mesh, int v, int w);
