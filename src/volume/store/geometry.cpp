/*
 * Computes normals, angles, circumspheres, volumes and quality scores for the triangles and
 * tetrahedra of the mesh. Routines that take a kernel turn 1-based vertex ids into coordinates and
 * hand them to primitives working on three doubles per point. Volume and quality are chosen
 * through two callbacks in the kernel, which the install functions set as a pair. The quality
 * functions do not compute the volume themselves; the caller passes it in. Apart from setting
 * those callbacks, nothing here changes the kernel.
 */
#include "volume/store/geometry.h"

#include <algorithm>
#include <cmath>

#include "volume/kernel/single_kernel.h"
#include "util/vec.h"

namespace {

// Degrees per radian, and pi as the sharp-edge test writes it.
constexpr double kDegrees = 57.29577951308232;
// Separate from kDegrees, with fewer digits; swapping one for the other can tip an angle that lies
// right at the ridge limit.
constexpr double kPi = 3.14159265359;
// The squared circumradius is enlarged so that points on the sphere test as inside.
constexpr double kRadiusEnlargement = 1.00000002;

// Ids start at 1, so vertex 1 is at double 0 and vertex 3 at double 6; id 0 would point before the
// array.
vec3 point(const ovrin_kernel& kernel, int id) { return vec3::load(kernel.mesh.vertex_xyz + 3L * (id - 1)); }

// Input coordinates of a vertex: the normalisation undone.
vec3 input_point(const ovrin_kernel& kernel, int id) {
  const ovrin_legacy_mesh& m = kernel.mesh;
  const vec3 p = point(kernel, id);
  // A stored 5 with offset 1 and scale 2 is input 2. Scales may differ by axis, which changes
  // angles, so the sharp-edge test measures in these coordinates. No scale may be 0.
  return {(p.x - m.normalisation_offset[0]) / m.normalisation_scale[0],
          (p.y - m.normalisation_offset[1]) / m.normalisation_scale[1],
          (p.z - m.normalisation_offset[2]) / m.normalisation_scale[2]};
}

vec3 unit(vec3 v) {
  ovrin_legacy_normalize(v.data());
  return v;
}

vec3 triangle_normal(vec3 a, vec3 b, vec3 c) {
  vec3 n;
  ovrin_legacy_triangle_normal(a.data(), b.data(), c.data(), n.data());
  return n;
}

vec3 inward(vec3 p0, vec3 p1, vec3 p2) {
  vec3 w;
  ovrin_legacy_edge_inward_normal(p0.data(), p1.data(), p2.data(), w.data());
  return w;
}

// The largest squared length of the six edges 1-2, 2-3, 3-1, 4-1, 4-2, 4-3, and whether each exceeds `floor`.
double longest_edge_sq(const vec3 p[4], double floor, bool& all_above) {
  constexpr int edges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {3, 1}, {3, 2}};
  double longest = 0.0;
  all_above = true;
  for (const auto& e : edges) {
    const double d = norm2(p[e[1]] - p[e[0]]);
    // Written as a negation so that a NaN length also counts as too short. `floor` is a squared
    // length, like d.
    if (!(d > floor)) all_above = false;
    longest = std::max(longest, d);
  }
  return longest;
}

// Squared distance between the lines of two edges; 0 when they are parallel.
double line_distance_sq(vec3 a, vec3 b, vec3 c, vec3 d) {
  // w is perpendicular to both lines, so projecting c - a on it gives their distance. For unit
  // edges along x and along y, 2 apart in z, w has length 1 and the result is 4.
  const vec3 w = cross(b - a, d - c);
  const double w2 = norm2(w);
  // Parallel lines have no unique perpendicular; the 0 makes too_thin reject the tetrahedron.
  if (!(w2 > 0)) return 0.0;
  const double along = dot(c - a, w);
  return along * along / w2;
}

// Compares the three distances between opposite edges, then the four heights, with the limit; one
// that does not exceed it is enough.
bool too_thin(const vec3 p[4], double high) {
  constexpr int opposite_edges[3][4] = {{0, 1, 2, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}};
  for (const auto& e : opposite_edges)
    if (high * high >= line_distance_sq(p[e[0]], p[e[1]], p[e[2]], p[e[3]])) return true;
  // Each row holds a face and then the vertex opposite it. The faces are not all oriented alike,
  // hence the absolute value below.
  constexpr int faces[4][4] = {{1, 3, 2, 0}, {0, 2, 3, 1}, {0, 3, 1, 2}, {0, 1, 2, 3}};
  for (const auto& f : faces) {
    const vec3 n = triangle_normal(p[f[0]], p[f[1]], p[f[2]]);
    if (high >= std::fabs(dot(n, p[f[3]] - p[f[0]]))) return true;
  }
  return false;
}

struct corners {
  vec3 p[4];
};

corners corners_of(const ovrin_kernel& kernel, int a, int b, int c, int d) {
  return {{point(kernel, a), point(kernel, b), point(kernel, c), point(kernel, d)}};
}

// Scores a triangle 1 when equilateral, falling to 0 as its smallest angle nears 0 or its largest
// 180. Angles of 30, 60 and 90 give penalties of 0.5 and 0.25; the larger counts, so the score is
// 0.5.
double face_score(vec3 a, vec3 b, vec3 c) {
  const double angles[3] = {ovrin_legacy_angle_degrees(b.data(), a.data(), c.data()),
                            ovrin_legacy_angle_degrees(a.data(), b.data(), c.data()),
                            ovrin_legacy_angle_degrees(a.data(), c.data(), b.data())};
  const double smallest = *std::min_element(angles, angles + 3);
  const double largest = *std::max_element(angles, angles + 3);
  return 1.0 - std::max((60.0 - smallest) / 60.0, (largest - 60.0) / 120.0);
}

}  // namespace

// ---- Primitives ----

void ovrin_legacy_tetra_circumcenter(const ovrin_kernel& kernel, const int* ids, double* centre, double* radius_sq) {
  if (!ids || !centre || !radius_sq) return;
  // Working relative to the first point makes it the origin and drops its terms from the
  // equations.
  const vec3 p0 = point(kernel, ids[0]);
  const vec3 q1 = point(kernel, ids[1]) - p0, q2 = point(kernel, ids[2]) - p0, q3 = point(kernel, ids[3]) - p0;
  // Three planes, each bisecting an edge that ends at the fourth point; their right-hand sides are halved once, in
  // the factor of Cramer's rule.
  const vec3 u0 = unit(q3), u1 = unit(q3 - q1), u2 = unit(q3 - q2);
  // A point x equally far from q1 and q3 satisfies x . (q3 - q1) = (q1 + q3) . (q3 - q1) / 2;
  // dividing by the edge length gives the unit normal used here.
  const double r0 = dot(q3, u0), r1 = dot(q1 + q3, u1), r2 = dot(q2 + q3, u2);
  const vec3 c12 = cross(u1, u2), c20 = cross(u2, u0), c01 = cross(u0, u1);
  const double det = dot(u0, c12);
  // The determinant is 0 when the points are coplanar and no single centre exists; the factor 1
  // avoids the division.
  const double factor = det == 0.0 ? 1.0 : 0.5 / det;
  // For the origin and the points at 2 on each axis, r0 is 2, r1 and r2 are 0, det is 0.5 and the
  // factor 1, so x is (1, 1, 1).
  const vec3 x = factor * (r0 * c12 + r1 * c20 + r2 * c01);
  const vec3 c = p0 + x;
  c.store(centre);
  *radius_sq = norm2(q3 - x) * kRadiusEnlargement;
}

void ovrin_legacy_normalize(double* v) {
  const double length_sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  // A zero vector, or one with a NaN, is left unchanged, so callers can receive a vector that is
  // not of unit length.
  if (!(length_sq > 0)) return;
  double length = std::sqrt(length_sq);
  if (length == 0.0) length = 1.0;
  v[0] /= length, v[1] /= length, v[2] /= length;
}

void ovrin_legacy_triangle_normal(const double* pa, const double* pb, const double* pc, double* normal) {
  const vec3 a = vec3::load(pa), b = vec3::load(pb), c = vec3::load(pc);
  const double ab = norm2(b - a), ac = norm2(c - a), bc = norm2(c - b);
  // The cross product at the vertex opposite the shortest side uses the two longest sides.
  vec3 n;
  // The three products are equal in exact arithmetic and follow the order a, b, c by the
  // right-hand rule; the choice only affects rounding. Collinear points end as a zero normal.
  if (ab <= ac)
    n = bc < ab ? cross(b - a, c - a) : cross(c - a, c - b);
  else
    n = bc <= ac ? cross(b - a, c - a) : cross(b - a, c - b);
  if (norm2(n) > 0) n = unit(n);
  n.store(normal);
}

void ovrin_legacy_quadrangle_normal(const double* p0, const double* p1, const double* p2, const double* p3,
                                    double* normal) {
  const vec3 a = vec3::load(p0), b = vec3::load(p1), c = vec3::load(p2), d = vec3::load(p3);
  // Averages the normals of the four triangles the corners can form, so neither diagonal of a
  // warped quadrangle is preferred.
  vec3 n = 0.25 * triangle_normal(a, b, c) + 0.25 * triangle_normal(d, a, c) + 0.25 * triangle_normal(d, a, b) +
           0.25 * triangle_normal(d, b, c);
  n = unit(n);
  n.store(normal);
}

bool ovrin_legacy_triangle_pair_test(const ovrin_kernel& kernel, const int* first, const int* second) {
  std::pair<int, int> edge;
  // Triangles with no common edge, or with the same three vertices (three common edges), are not a
  // pair to test.
  if (!first || !second || ovrin_legacy_shared_edges(first, second, edge) != 1) return false;
  const auto third_of = [&](const int* tri) {
    for (int k = 0; k < 3; ++k)
      if (tri[k] != edge.first && tri[k] != edge.second) return tri[k];
    return tri[0];
  };
  const vec3 e0 = input_point(kernel, edge.first), e1 = input_point(kernel, edge.second);
  const vec3 a[3] = {input_point(kernel, first[0]), input_point(kernel, first[1]), input_point(kernel, first[2])};
  const vec3 b[3] = {input_point(kernel, second[0]), input_point(kernel, second[1]), input_point(kernel, second[2])};
  const vec3 na = triangle_normal(a[0], a[1], a[2]), nb = triangle_normal(b[0], b[1], b[2]);
  const vec3 m1 = inward(e0, e1, input_point(kernel, third_of(first)));
  const vec3 m2 = inward(e0, e1, input_point(kernel, third_of(second)));
  // The inward directions are at most 90 degrees apart, so the triangles fold back over each other
  // and count as sharp whatever the limit.
  if (dot(m1, m2) >= 0) return true;
  // The absolute value allows for triangles oriented against each other. It loses nothing, as the
  // opening is over 90 degrees here: an opening of 150 gives 30, which is sharp for any limit
  // below 30.
  const double angle = std::acos(std::min(1.0, std::fabs(dot(na, nb)))) * 180.0 / kPi;
  return angle > kernel.settings.surface_ridge_angle;
}

// The determinant of the three edges leaving p1: the origin and the three unit axis points give 1.
// Swapping two points flips the sign.
double ovrin_legacy_orient3d(const double* p1, const double* p2, const double* p3, const double* p4) {
  const vec3 a = vec3::load(p1);
  return dot(vec3::load(p2) - a, cross(vec3::load(p3) - a, vec3::load(p4) - a));
}

double ovrin_legacy_triangle_area(const double* p0, const double* p1, const double* p2) {
  const vec3 a = vec3::load(p0);
  const double area = norm(cross(vec3::load(p1) - a, vec3::load(p2) - a));
  return area > 0 ? area : 0.0;
}

double ovrin_legacy_angle_degrees(const double* pa, const double* pb, const double* pc) {
  const vec3 b = vec3::load(pb), u = vec3::load(pa) - b, v = vec3::load(pc) - b;
  const double lengths = norm2(u) * norm2(v);
  // The angle is taken at pb. If an adjacent edge has zero length the dot product is 0, which
  // yields 90 degrees.
  double cosine = lengths > 0 ? dot(u, v) / std::sqrt(lengths) : dot(u, v);
  // Rounding can push the cosine slightly past 1, where acos would return NaN.
  cosine = std::clamp(cosine, -1.0, 1.0);
  return std::acos(cosine) * kDegrees;
}

void ovrin_legacy_edge_inward_normal(const double* p0, const double* p1, const double* p2, double* out) {
  const vec3 a = vec3::load(p0), b = vec3::load(p1), c = vec3::load(p2);
  const vec3 n = triangle_normal(a, b, c);
  vec3 w = unit(cross(b - a, n));
  const vec3 centroid = (1.0 / 3.0) * (a + b + c);
  // The cross product can point to either side, so the centroid decides. For (0, 0), (1, 0), (0,
  // 1) it is (0, -1), away from the centroid, and is turned to (0, 1).
  if (dot(centroid - 0.5 * (a + b), w) < 0) w = -w;
  w.store(out);
}

// Corner order does not matter. Triangles with distinct corners give 0, 1 or 3, since two common
// vertices make one edge and three make all. `shared` is untouched when the count is 0.
int ovrin_legacy_shared_edges(const int* first, const int* second, std::pair<int, int>& shared) {
  const auto in_second = [&](int v) { return v == second[0] || v == second[1] || v == second[2]; };
  const int edges[3][2] = {{first[0], first[1]}, {first[1], first[2]}, {first[0], first[2]}};
  int count = 0;
  for (const auto& e : edges)
    if (in_second(e[0]) && in_second(e[1])) {
      ++count;
      shared = {e[0], e[1]};
    }
  return count;
}

// ---- Measures ----

double ovrin_legacy_tetra_volume(const ovrin_kernel& kernel, int a, int b, int c, int d) {
  const corners k = corners_of(kernel, a, b, c, d);
  return ovrin_legacy_orient3d(k.p[0].data(), k.p[1].data(), k.p[2].data(), k.p[3].data());
}

double ovrin_legacy_tetra_volume_checked(const ovrin_kernel& kernel, int a, int b, int c, int d) {
  const corners k = corners_of(kernel, a, b, c, d);
  const double volume = ovrin_legacy_orient3d(k.p[0].data(), k.p[1].data(), k.p[2].data(), k.p[3].data());
  // Zero and negative volumes pass through, so an inverted tetrahedron keeps its sign; only a
  // positive volume can be replaced by 0.
  if (!kernel.mesh.enforce_numerical_resolution || !(volume > 0)) return volume;
  return ovrin_legacy_tetra_check(k.p[0].data(), k.p[1].data(), k.p[2].data(), k.p[3].data(), volume,
                                  kernel.mesh.numerical_resolution, 1.0)
             ? volume
             : 0.0;
}

int ovrin_legacy_tetra_check(const double* p1, const double* p2, const double* p3, const double* p4, double volume,
                             double resolution, double) {
  const vec3 p[4] = {vec3::load(p1), vec3::load(p2), vec3::load(p3), vec3::load(p4)};
  // Slightly widened limits on either side of the resolution: the cube test uses the lower one,
  // the length and distance tests the upper.
  const double low = resolution * 0.999999, high = resolution * 1.000001;
  if (low * low * low > volume) return 0;
  bool edges_long_enough = false;
  // `longest` is a squared length L2. The volume is a cross product of two edges, at most L2 long,
  // times a height or a distance between opposite edges. A volume above L2 x high therefore proves
  // all those distances exceed high, and too_thin can be skipped.
  const double longest = longest_edge_sq(p, high * high, edges_long_enough);
  if (!edges_long_enough) return 0;
  // Only flat tetrahedra need the distance tests.
  if (volume <= longest * high && too_thin(p, high)) return 0;
  return 1;
}

double ovrin_legacy_tetra_quality(const ovrin_kernel& kernel, int a, int b, int c, int d, double volume) {
  const corners k = corners_of(kernel, a, b, c, d);
  const vec3* p = k.p;
  const double area = ovrin_legacy_triangle_area(p[0].data(), p[2].data(), p[1].data()) +
                      ovrin_legacy_triangle_area(p[0].data(), p[3].data(), p[2].data()) +
                      ovrin_legacy_triangle_area(p[0].data(), p[1].data(), p[3].data()) +
                      ovrin_legacy_triangle_area(p[1].data(), p[2].data(), p[3].data());
  bool ignored = false;
  const double denominator = area * std::sqrt(longest_edge_sq(p, 0.0, ignored));
  // The denominator is 0 when the points all lie on one line, which scores 0. Otherwise the result
  // carries the sign of the volume.
  if (denominator == 0.0) return 0.0;
  return std::clamp(volume * 4.898979485566356 / denominator, -1.0, 1.0);  // 2 sqrt 6: 1 for a regular one
}

double ovrin_legacy_tetra_quality_identity_metric(const ovrin_kernel& kernel, int a, int b, int c, int d,
                                                  double volume) {
  const corners k = corners_of(kernel, a, b, c, d);
  const vec3* p = k.p;
  constexpr int edges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
  double sum = 0.0;
  for (const auto& e : edges) sum += norm2(p[e[1]] - p[e[0]]);
  if (!(sum > 0)) return 0.0;
  // For a regular tetrahedron of edge 1 the sum is 6 and the volume 0.7071, so both numerator and
  // denominator are about 14.697 and the ratio is 1.
  const double mean_ratio = 20.784609690826528 * volume / (sum * std::sqrt(sum));  // 12 sqrt 3
  const double f[4] = {face_score(p[0], p[1], p[2]), face_score(p[3], p[1], p[0]), face_score(p[3], p[2], p[1]),
                       face_score(p[3], p[0], p[2])};
  // The worst face dominates: scores 1, 1, 1 and 0.5 give 0.0875 + 0.45 = 0.5375.
  const double angles = (f[0] + f[1] + f[2] + f[3]) * 0.1 * 0.25 + 0.9 * std::min({f[0], f[1], f[2], f[3]});
  return std::clamp(mean_ratio * angles, -1.0, 1.0);
}

// Stores nothing: each call evaluates the installed callback, so one must be set beforehand and
// the result follows that choice. Tetrahedra count from 1, four vertex ids each.
double ovrin_legacy_tetra_volume_cached(const ovrin_kernel& kernel, int tetra) {
  const int* v = kernel.mesh.tetra_vertices + 4L * (tetra - 1);
  return kernel.tetra_volume_callback(kernel, v[0], v[1], v[2], v[3]);
}

void ovrin_legacy_set_measure_callbacks(ovrin_kernel& kernel, ovrin::kernel::TetraVolumeCallback volume,
                                       ovrin::kernel::TetraQualityCallback quality) {
  kernel.tetra_volume_callback = volume;
  kernel.tetra_quality_callback = quality;
}

void ovrin_legacy_install_measure_callbacks(ovrin_kernel& kernel) {
  ovrin_legacy_set_measure_callbacks(kernel, ovrin_legacy_tetra_volume, ovrin_legacy_tetra_quality_identity_metric);
}

void ovrin_legacy_install_checked_measure_callbacks(ovrin_kernel& kernel) {
  ovrin_legacy_set_measure_callbacks(kernel, ovrin_legacy_tetra_volume_checked, ovrin_legacy_tetra_quality);
}

// Both conditions matter, because the checked function returns the plain volume while enforcement
// is off.
bool ovrin_legacy_uses_checked_volume(const ovrin_kernel& kernel) {
  return kernel.mesh.enforce_numerical_resolution && kernel.tetra_volume_callback == ovrin_legacy_tetra_volume_checked;
}
