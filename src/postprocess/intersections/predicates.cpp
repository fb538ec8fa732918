#include "postprocess/intersections/predicates.h"

#include <utility>

#include "util/geometry.h"

namespace {

using contact = kelvra_mpp_contact;
using corners3 = std::array<vec3, 3>;
using corners2 = std::array<vec2, 3>;

// Shares of the diagonal of the box around both figures.
constexpr double kFineTolerance = 1e-10;
constexpr double kPlaneTolerance = 1e-6;
// A segment is tested more finely still: by this share of the fine tolerance.
constexpr double kSegmentTolerance = 1e-5;

// What touching means for two figures, from the diagonal of the box around both; so that a model and its copy in
// another unit find the same contacts, an area is measured against the square of that diagonal.
struct contact_tolerances {
  double fine;   // a distance
  double plane;  // a height above a plane
  double area;   // spanned in a common plane by a point and a side

  explicit contact_tolerances(double size)
      : fine(kFineTolerance * size), plane(kPlaneTolerance * size), area(kFineTolerance * size * size) {}
};

constexpr int next(int k) { return k == 2 ? 0 : k + 1; }

box3 box_of(const corners3& p) { return {lower(lower(p[0], p[1]), p[2]), upper(upper(p[0], p[1]), p[2])}; }
box3 box_of(vec3 d, vec3 e) { return {lower(d, e), upper(d, e)}; }

bool are_apart(const box3& a, const box3& b, double tolerance) {
  const auto is_beyond = [=](vec3 low, vec3 high) {
    return low.x - tolerance > high.x || low.y - tolerance > high.y || low.z - tolerance > high.z;
  };
  return is_beyond(a.min, b.max) || is_beyond(b.min, a.max);
}

double joint_diagonal(box3 a, const box3& b) {
  a.add(b);
  return a.diagonal();
}

vec3 normal_of(const kelvra_mpp_triangle& triangle) {
  const auto& [a, b, c] = triangle.corners;
  return triangle.normal ? *triangle.normal : kelvra_geom_triangle_normal(a, b, c);
}

// Orthonormal axes in the plane across a normal that is not zero.
class plane_frame {
 public:
  explicit plane_frame(vec3 n) {
    if (n.x == 0 && n.y == 0) return;
    first_ = normalized(vec3{-n.y, n.x, 0});
    second_ = normalized(vec3{n.x * n.z, n.y * n.z, -(n.x * n.x + n.y * n.y)});
  }

  vec2 project(vec3 p) const { return {dot(p, first_), dot(p, second_)}; }
  corners2 project(const corners3& p) const { return {project(p[0]), project(p[1]), project(p[2])}; }

 private:
  vec3 first_ = {1, 0, 0};
  vec3 second_ = {0, 1, 0};
};

bool is_strictly_inside(vec2 p, const corners2& triangle) {
  const auto& [a, b, c] = triangle;
  const double ab = vx_triangle_area_2d(a, b, p), bc = vx_triangle_area_2d(b, c, p), ca = vx_triangle_area_2d(c, a, p);
  return (ab > 0 && bc > 0 && ca > 0) || (ab < 0 && bc < 0 && ca < 0);
}

bool meets_a_side(vec2 d, vec2 e, const corners2& triangle, const contact_tolerances& tolerances) {
  for (int k = 0; k < 3; ++k) {
    if (vx_segment2d_intersect(d, e, triangle[k], triangle[next(k)], tolerances.fine, tolerances.area)) return true;
  }
  return false;
}

// ---- A segment and a triangle.

bool overlaps_in_plane(const corners3& triangle, vec3 normal, vec3 d, vec3 e, const contact_tolerances& tolerances) {
  if (normal == vec3{}) return false;
  const plane_frame frame(normal);
  const corners2 flat = frame.project(triangle);
  const vec2 p = frame.project(d), q = frame.project(e);
  return is_strictly_inside(p, flat) || is_strictly_inside(q, flat) || meets_a_side(p, q, flat, tolerances);
}

// Whether the plane through `corner`, d and e has the two other corners clearly on one side.
bool line_passes_beside(vec3 corner, vec3 other, vec3 third, vec3 d, vec3 e, double epsilon) {
  const vec3 normal = kelvra_geom_triangle_normal(corner, d, e);
  const double s1 = dot(other - corner, normal), s2 = dot(third - corner, normal);
  return (s1 > epsilon && s2 > epsilon) || (s1 < -epsilon && s2 < -epsilon);
}

contact kelvra_mpp_intersection_segment_triangle_core(const corners3& triangle, vec3 normal, vec3 d, vec3 e,
                                                      const contact_tolerances& tolerances, bool touching) {
  const auto& [a, b, c] = triangle;
  const double height_d = dot(d - a, normal), height_e = dot(e - a, normal);
  if (std::abs(height_d) < tolerances.plane && std::abs(height_e) < tolerances.plane) {
    return overlaps_in_plane(triangle, normal, d, e, tolerances) ? contact::coplanar : contact::none;
  }

  const double epsilon = kSegmentTolerance * tolerances.fine;
  const bool ends_in_plane = touching && (std::abs(height_d) <= epsilon || std::abs(height_e) <= epsilon);
  if (!ends_in_plane && height_d * height_e > 0) return contact::none;

  const bool misses = line_passes_beside(a, b, c, d, e, epsilon) || line_passes_beside(b, a, c, d, e, epsilon) ||
                      line_passes_beside(c, a, b, d, e, epsilon);
  return misses ? contact::none : contact::crossing;
}

// ---- Two triangles.

// Where the corners of one triangle lie relative to the plane of the other.
struct plane_sides {
  std::array<int, 3> signs;
  bool in_plane = true;

  plane_sides(const corners3& corners, vec3 origin, vec3 normal, const contact_tolerances& tolerances) {
    for (int k = 0; k < 3; ++k) {
      const double height = dot(corners[k] - origin, normal);
      signs[k] = (height > tolerances.fine) - (height < -tolerances.fine);
      in_plane = in_plane && std::abs(height) < tolerances.plane;
    }
  }

  bool are_equal() const { return signs[0] == signs[1] && signs[1] == signs[2]; }

  // The corner that the plane parts from the two others.
  int lone_corner() const {
    if (signs[0] == signs[1]) return 2;
    if (signs[1] == signs[2]) return 0;
    if (signs[0] == signs[2]) return 1;
    return signs[0] > 0 ? 0 : signs[1] <= 0 ? 2 : 1;
  }

  bool lone_corner_is_below() const {
    const int k = lone_corner();
    return signs[k] < 0 || (signs[k] == 0 && signs[next(k)] > 0);
  }
};

// The lone corner first, and turned so that the other triangle's lone corner lies above.
corners3 canonical_order(const corners3& corners, const plane_sides& own, const plane_sides& other) {
  const int k = own.lone_corner();
  corners3 ordered = {corners[k], corners[next(k)], corners[next(next(k))]};
  if (other.lone_corner_is_below()) std::swap(ordered[1], ordered[2]);
  return ordered;
}

// Each triangle, in canonical order, cuts an interval out of the line that the two planes share.
bool intervals_overlap(const corners3& first, const corners3& second, double tolerance) {
  const auto& [p1, q1, r1] = first;
  const auto& [p2, q2, r2] = second;
  return dot(q2 - p1, kelvra_geom_triangle_normal(p1, q1, p2)) <= tolerance &&
         dot(p2 - p1, kelvra_geom_triangle_normal(p1, r1, r2)) <= tolerance;
}

// Whether the wall raised along `normal` on the side ab has c on one side and all of `other` on the opposite one.
bool kelvra_mpp_intersection_side_separates(vec3 a, vec3 b, vec3 c, vec3 normal, const corners3& other) {
  const vec3 across = kelvra_geom_triangle_normal(a, b, midpoint(a, b) + normal);
  const double inwards = dot(c - a, across);
  return std::ranges::all_of(other, [&](vec3 p) { return dot(p - a, across) * inwards < 0; });
}

bool some_side_separates(const corners3& triangle, vec3 normal, const corners3& other) {
  const auto& [a, b, c] = triangle;
  return kelvra_mpp_intersection_side_separates(a, b, c, normal, other) ||
         kelvra_mpp_intersection_side_separates(b, c, a, normal, other) ||
         kelvra_mpp_intersection_side_separates(c, a, b, normal, other);
}

bool kelvra_mpp_intersection_triangle_pair_coplanar(const kelvra_mpp_triangle& first, const corners3& second,
                                                    const contact_tolerances& tolerances) {
  const vec3 normal = normal_of(first);
  if (normal == vec3{}) return false;
  const plane_frame frame(normal);
  const corners2 flat = frame.project(first.corners), other = frame.project(second);
  for (int k = 0; k < 3; ++k) {
    if (meets_a_side(flat[k], flat[next(k)], other, tolerances)) return true;
  }
  return false;
}

bool kelvra_mpp_intersection_triangle_pair_core(const kelvra_mpp_triangle& first, const kelvra_mpp_triangle& second,
                                                const contact_tolerances& tolerances) {
  const corners3 &abc = first.corners, &def = second.corners;
  const plane_sides first_sides(abc, def[0], normal_of(second), tolerances);
  if (first_sides.in_plane) return kelvra_mpp_intersection_triangle_pair_coplanar(first, def, tolerances);
  if (first_sides.are_equal()) return false;

  const plane_sides second_sides(def, abc[0], normal_of(first), tolerances);
  if (second_sides.in_plane) return kelvra_mpp_intersection_triangle_pair_coplanar(second, abc, tolerances);
  if (second_sides.are_equal()) return false;

  if (!intervals_overlap(canonical_order(abc, first_sides, second_sides),
                         canonical_order(def, second_sides, first_sides), tolerances.fine)) {
    return false;
  }
  // The intervals are unreliable where the planes are nearly parallel; a side that parts the triangles overrules them.
  if (!first.normal || !second.normal) return true;
  return !some_side_separates(abc, *first.normal, def) && !some_side_separates(def, *second.normal, abc);
}

}  // namespace

kelvra_mpp_contact kelvra_mpp_intersection_segment_triangle(const kelvra_mpp_triangle& triangle, vec3 d, vec3 e,
                                                            double tolerance, bool touching) {
  const box3 triangle_box = box_of(triangle.corners), segment_box = box_of(d, e);
  if (are_apart(triangle_box, segment_box, tolerance)) return contact::none;
  const contact_tolerances tolerances(joint_diagonal(triangle_box, segment_box));
  return kelvra_mpp_intersection_segment_triangle_core(triangle.corners, normal_of(triangle), d, e, tolerances,
                                                       touching);
}

bool kelvra_mpp_intersection_segment_triangle_coplanar(const kelvra_mpp_triangle& triangle, vec3 d, vec3 e) {
  const contact_tolerances tolerances(joint_diagonal(box_of(triangle.corners), box_of(d, e)));
  return overlaps_in_plane(triangle.corners, normal_of(triangle), d, e, tolerances);
}

bool kelvra_mpp_intersection_triangle_pair(const kelvra_mpp_triangle& first, const kelvra_mpp_triangle& second,
                                           double tolerance) {
  const box3 first_box = box_of(first.corners), second_box = box_of(second.corners);
  if (are_apart(first_box, second_box, tolerance)) return false;
  return kelvra_mpp_intersection_triangle_pair_core(first, second,
                                                    contact_tolerances(joint_diagonal(first_box, second_box)));
}
