/*
 * Rates quadrilaterals, given as four vertex numbers, by the triangles that their diagonals cut
 * from them. Both splits are looked at, because a pair of triangles can be sound across one
 * diagonal and folded or concave across the other. kelvra_mesh2d_quad_acceptable combines
 * convexity, fold, corner angles and side lengths under the caller's limits, while the shape value
 * stands apart, for ranking. The last function rates a single edge against the size field instead.
 */
#include "mesh2d/measures.h"

#include <cmath>

#include "mesh2d/lengths.h"
#include "mesh2d/operators.h"

namespace {

// The inverse of the quality of half a square.
constexpr double kSquareFactor = 0.7174389352143008;
// In the mesh's scaled (u,v), not in raw parameters.
constexpr double kLeastUvArea = 1e-8;
constexpr double kMaxSideLength = 2.5;

using quad_points = std::array<vec3, 4>;

quad_points points_of(const kelvra_mesh2d& mesh, const kelvra_mesh2d_quad& quad) {
  return {mesh.xyz(quad[0]), mesh.xyz(quad[1]), mesh.xyz(quad[2]), mesh.xyz(quad[3])};
}

// The cosine between the normals of the two triangles, for each of the two diagonals.
std::array<double, 2> split_cosines(const quad_points& points) {
  const auto& [a, b, c, d] = points;
  return {dot(kelvra_geom_triangle_normal(a, b, c), kelvra_geom_triangle_normal(a, c, d)),
          dot(kelvra_geom_triangle_normal(a, b, d), kelvra_geom_triangle_normal(b, c, d))};
}

bool corners_within(const quad_points& points, double max_cosine) {
  for (int i = 0; i < 4; ++i) {
    // The absolute value bounds the angle on both sides: a limit of 0.5 keeps each corner between
    // 60 and 120 degrees. A corner with a side of no length has cosine 0 and passes here.
    if (std::abs(kelvra_mesh2d_cos_angle_3d(points[i], points[(i + 1) % 4], points[(i + 3) % 4])) > max_cosine) {
      return false;
    }
  }
  return true;
}

// Whether the plane through the diagonal p-q, along `normal`, has the two corners strictly on either side.
bool separates(const vec3& p, const vec3& q, const vec3& normal, const vec3& left, const vec3& right) {
  const vec3 across = cross(q - p, normal);
  return dot(left - p, across) * dot(right - p, across) < 0;
}

bool is_strictly_convex(const quad_points& points) {
  const auto& [a, b, c, d] = points;
  // The corners need not lie in one plane, so each diagonal is tried with the normals of both
  // triangles it bounds. A flat triangle has a zero normal, which makes the product 0 and fails
  // the test.
  return separates(b, d, cross(d - a, b - a), a, c) && separates(a, c, cross(c - a, b - a), b, d) &&
         separates(b, d, cross(d - b, c - b), a, c) && separates(a, c, cross(a - c, d - c), b, d);
}

bool has_short_sides(kelvra_mesh2d& mesh, const kelvra_mesh2d_quad& quad) {
  for (int i = 0; i < 4; ++i) {
    double length;
    // A side that cannot be measured counts as too long.
    if (!mesh2d_succeeded(kelvra_mesh2d_edge_length(mesh, quad[i], quad[(i + 1) % 4], length))) return false;
    if (length > kMaxSideLength) return false;
  }
  return true;
}

}  // namespace

kelvra_mesh2d_quad kelvra_mesh2d_pair_quad(const kelvra_mesh2d& mesh, int t, int k) {
  const kelvra_mesh2d_diamond diamond = kelvra_mesh2d_diamond_at(mesh, t, k);
  return {diamond.a, diamond.b, diamond.w, diamond.c};
}

double kelvra_mesh2d_pair_shape(const kelvra_mesh2d& mesh, int t, int k) {
  return kelvra_mesh2d_quad_shape(mesh, kelvra_mesh2d_pair_quad(mesh, t, k));
}

// The four halves, along either diagonal, share the four sides and the two diagonals: each is measured once, and a
// length does not depend on the way it is measured.
double kelvra_mesh2d_quad_shape(const kelvra_mesh2d& mesh, const kelvra_mesh2d_quad& quad) {
  const auto [a, b, c, d] = points_of(mesh, quad);
  const double ab = distance(a, b), bc = distance(b, c), cd = distance(c, d), da = distance(d, a);
  const double ac = distance(a, c), bd = distance(b, d);
  // The lengths follow the order of each triangle's points: first to second, second to third,
  // third to first. Whoever reorders the points must reorder the lengths with them.
  return kSquareFactor *
         std::max({kelvra_geom_triangle_quality(b, d, c, bd, cd, bc), kelvra_geom_triangle_quality(a, b, d, ab, bd, da),
                   kelvra_geom_triangle_quality(d, c, a, cd, ac, da),
                   kelvra_geom_triangle_quality(c, a, b, ac, ab, bc)});
}

bool kelvra_mesh2d_quad_convex_uv(const kelvra_mesh2d& mesh, const kelvra_mesh2d_quad& quad) {
  const auto [a, b, c, d] = quad;
  const double current = std::min(mesh.uv_area(a, b, d), mesh.uv_area(b, c, d));
  const double flipped = std::min(mesh.uv_area(a, c, d), mesh.uv_area(a, b, c));
  // `current` is the smaller area of the split along b-d, `flipped` of the one along a-c. A reflex
  // corner at a or c makes the first negative, one at b or d the second. Where `flipped` is tiny,
  // it must at least match `current`: 6e-9 against a current 5e-9 passes, 4e-9 does not.
  return current >= 0 && (flipped >= kLeastUvArea || current <= flipped);
}

bool kelvra_mesh2d_quad_unfolded(const kelvra_mesh2d& mesh, const kelvra_mesh2d_quad& quad) {
  const auto [first, second] = split_cosines(points_of(mesh, quad));
  // The product is negative only when the signs differ, so two splits that are both folded pass,
  // as does a cosine of 0.
  return first * second >= 0;
}

double kelvra_mesh2d_quad_fold(const kelvra_mesh2d& mesh, const kelvra_mesh2d_quad& quad) {
  // Cosines of 1 and 0 give 0.5: the worse split is bent by a right angle. The clamp takes off
  // what rounding may add above 1.
  return std::clamp((std::ranges::min(split_cosines(points_of(mesh, quad))) + 1) / 2, -1.0, 1.0);
}

bool kelvra_mesh2d_quad_acceptable(kelvra_mesh2d& mesh, const kelvra_mesh2d_quad& quad,
                                   const kelvra_mesh2d_quad_limits& limits, mesh2d_quad_place place) {
  if (limits.check_convex_uv && !kelvra_mesh2d_quad_convex_uv(mesh, quad)) return false;
  if (kelvra_mesh2d_quad_fold(mesh, quad) < limits.min_fold) return false;
  const quad_points points = points_of(mesh, quad);
  // A corner limit left at its default of 0 admits only corners whose cosine is exactly 0. Side
  // lengths are measured last, once all else has passed.
  return corners_within(points, limits.max_corner_cos[static_cast<int>(place)]) && is_strictly_convex(points) &&
         (!limits.check_side_lengths || has_short_sides(mesh, quad));
}

double kelvra_mesh2d_edge_metric_alignment(kelvra_mesh2d& mesh, int v, int w) {
  // Both vertices are evaluated before their positions and the metric are read below.
  if (!mesh2d_succeeded(kelvra_mesh2d_eval_vertex(mesh, v)) || !mesh2d_succeeded(kelvra_mesh2d_eval_vertex(mesh, w))) {
    return 1;
  }
  if (mesh.xyz(v) == mesh.xyz(w)) return 1;
  const vec3 direction = normalized(mesh.xyz(w) - mesh.xyz(v));
  const kelvra_metric& metric = mesh.sizes[v].metric;
  // The sign of an axis means nothing here, hence the absolute values. Only v's metric is used, so
  // swapping v and w can change the answer.
  return std::max(std::abs(dot(direction, metric.axis(0))), std::abs(dot(direction, metric.axis(1))));
}
