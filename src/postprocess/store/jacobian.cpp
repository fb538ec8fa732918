#include "postprocess/store/jacobian.h"

#include <algorithm>

#include "util/geometry.h"

namespace {

// The apex lies so far above the triangle, in mean side lengths, that only the triangle's own shape decides.
constexpr double kApexHeight = 100;

constexpr int kSampleCount = 20;
constexpr int kFirstSideSample = 4;
constexpr int kFirstFaceSample = 16;
using samples = std::array<double, kSampleCount>;

// Node 4 + s lies on side s.
constexpr int kSideCorners[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
constexpr int kFaceCorners[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
constexpr int kFaceSides[4][3] = {{0, 1, 2}, {0, 3, 4}, {2, 3, 5}, {1, 4, 5}};

// The lattice of order 3 in barycentric coordinates: the corners, two points on each side, one on each face.
constexpr auto kLattice = [] {
  std::array<std::array<double, 4>, kSampleCount> lattice = {};
  for (int corner = 0; corner < 4; ++corner) lattice[corner][corner] = 1;
  for (int side = 0; side < 6; ++side) {
    for (int near = 0; near < 2; ++near) {
      lattice[kFirstSideSample + 2 * side + near][kSideCorners[side][near]] = 2.0 / 3;
      lattice[kFirstSideSample + 2 * side + near][kSideCorners[side][1 - near]] = 1.0 / 3;
    }
  }
  for (int face = 0; face < 4; ++face) {
    for (const int corner : kFaceCorners[face]) lattice[kFirstFaceSample + face][corner] = 1.0 / 3;
  }
  return lattice;
}();

using frame = std::array<vec3, 3>;

// The derivatives of the quadratic map along the three reference axes, at one corner.
frame derivatives_at_corner(const std::array<vec3, 10>& nodes, int corner) {
  std::array<vec3, 4> towards = {};
  for (int side = 0; side < 6; ++side) {
    const auto [i, j] = kSideCorners[side];
    if (i != corner && j != corner) continue;
    const int other = i + j - corner;
    towards[other] = 4 * (nodes[4 + side] - nodes[corner]) - (nodes[other] - nodes[corner]);
  }
  return {towards[1] - towards[0], towards[2] - towards[0], towards[3] - towards[0]};
}

using corner_frames = std::array<frame, 4>;

corner_frames frames_at_corners(const std::array<vec3, 10>& nodes) {
  corner_frames at_corner;
  for (int corner = 0; corner < 4; ++corner) at_corner[corner] = derivatives_at_corner(nodes, corner);
  return at_corner;
}

// The derivatives are linear, so those at the corners give all the others.
double jacobian_at(const corner_frames& at_corner, int i, bool raw) {
  frame columns = {};
  for (int axis = 0; axis < 3; ++axis) {
    for (int corner = 0; corner < 4; ++corner) columns[axis] += kLattice[i][corner] * at_corner[corner][axis];
    if (!raw) columns[axis] = normalized(columns[axis]);
  }
  return dot(columns[0], cross(columns[1], columns[2]));
}

samples sample_jacobian(const corner_frames& at_corner, bool raw) {
  samples values;
  for (int i = 0; i < kSampleCount; ++i) values[i] = jacobian_at(at_corner, i, raw);
  return values;
}

// The Bernstein coefficients of the cubic that takes these values on the lattice.
samples to_bernstein(const samples& f) {
  samples coefficients = f;
  for (int side = 0; side < 6; ++side) {
    const int at = kFirstSideSample + 2 * side;
    const double first = f[kSideCorners[side][0]], last = f[kSideCorners[side][1]];
    coefficients[at] = (-5 * first + 18 * f[at] - 9 * f[at + 1] + 2 * last) / 6;
    coefficients[at + 1] = (2 * first - 9 * f[at] + 18 * f[at + 1] - 5 * last) / 6;
  }
  for (int face = 0; face < 4; ++face) {
    double corners = 0, sides = 0;
    for (const int corner : kFaceCorners[face]) corners += f[corner];
    for (const int side : kFaceSides[face]) {
      sides += f[kFirstSideSample + 2 * side] + f[kFirstSideSample + 2 * side + 1];
    }
    coefficients[kFirstFaceSample + face] = 4.5 * (2.0 / 27 * corners + f[kFirstFaceSample + face] - sides / 6);
  }
  return coefficients;
}

vec3 apex_above(vec3 a, vec3 b, vec3 c, vec3 unit_normal) {
  const vec3 centroid = (a + b + c) / 3;
  const double mean_side = (distance(a, b) + distance(b, c) + distance(c, a)) / 3;
  const vec3 rise = kApexHeight * mean_side * unit_normal;
  return kelvra_geom_orient4(a, b, c, centroid + rise) > 0 ? centroid + rise : centroid - rise;
}

// The corner whose tangents, towards the control points of its two sides, span the least volume with the apex.
kelvra_mpp_jacobian worst_corner(const std::array<vec3, 3>& corners, const std::array<vec3, 3>& nodes, vec3 apex) {
  std::array<vec3, 3> controls;
  for (int k = 0; k < 3; ++k) controls[k] = (4 * nodes[k] - corners[k] - corners[(k + 1) % 3]) / 2;

  kelvra_mpp_jacobian worst;
  for (int k = 0; k < 3; ++k) {
    const double volume =
        kelvra_geom_orient4(corners[k], controls[k], controls[(k + 2) % 3], midpoint(corners[k], apex));
    if (k == 0 || volume < worst.value) worst = {.code = k + 1, .value = volume};
  }
  return worst;
}

constexpr kelvra_mpp_jacobian kDegenerate = {.code = kelvra_mpp_jacobian::degenerate, .value = 0};

// The corner triangles of a quadrangle; the centre is the node of their diagonal.
constexpr int kCentre = 4;
constexpr struct {
  int corners[3];
  int nodes[3];
} kCornerTriangles[4] = {{{0, 1, 2}, {0, 1, kCentre}},
                         {{3, 0, 2}, {3, kCentre, 2}},
                         {{0, 1, 3}, {0, kCentre, 3}},
                         {{2, 3, 1}, {2, kCentre, 1}}};

// A threshold only makes the test stricter: an element whose Jacobian is not positive somewhere is invalid whatever the
// host asks.
double validity_threshold(const kelvra_mpp_settings& settings) {
  const bool scaled = settings.has(kelvra_mpp_state::scaled_jacobian);
  return std::max(scaled ? settings.scaled_jacobian_threshold : settings.absolute_jacobian_threshold, 0.0);
}

bool is_raw(const kelvra_mpp_settings& settings) { return !settings.has(kelvra_mpp_state::scaled_jacobian); }

// The ten nodes of the tetrahedron that stands on the triangle, with its apex; nothing when the corners are collinear.
struct erected_tetrahedron {
  std::array<vec3, 10> nodes;
  vec3 apex;
};

std::optional<erected_tetrahedron> erect(const std::array<vec3, 3>& corners, const std::array<vec3, 3>& nodes) {
  const auto& [a, b, c] = corners;
  const vec3 normal = cross(b - a, c - a);
  if (norm(normal) == 0) return std::nullopt;
  const vec3 apex = apex_above(a, b, c, normalized(normal));
  return erected_tetrahedron{
      {a, b, c, apex, nodes[0], nodes[1], nodes[2], midpoint(a, apex), midpoint(b, apex), midpoint(c, apex)}, apex};
}

// The derivatives at the apex follow the straight sides that join it to the corners: the Jacobian there is the
// corners' own, and no node can raise it.
constexpr int kApex = 3;

bool apex_passes(const kelvra_mpp_settings& settings, const std::array<vec3, 3>& corners) {
  const std::optional<erected_tetrahedron> tetrahedron = erect(corners, corners);
  if (!tetrahedron) return false;
  return jacobian_at(frames_at_corners(tetrahedron->nodes), kApex, is_raw(settings)) > validity_threshold(settings);
}

template <size_t N>
std::array<vec3, N> points_of(const kelvra_mpp& store, const std::array<int, 4>& vertices) {
  std::array<vec3, N> points;
  for (size_t k = 0; k < N; ++k) points[k] = store.xyz(vertices[k]);
  return points;
}

// Whether the corners of the element, or of each of its corner triangles, pass the threshold where no node reaches.
bool corners_pass(const kelvra_mpp& store, const kelvra_mpp_element& element) {
  if (element.is_triangle()) return apex_passes(store, points_of<3>(store, element.v));
  const std::array<vec3, 4> corners = points_of<4>(store, element.v);
  return std::ranges::all_of(kCornerTriangles, [&](const auto& triangle) {
    const auto& c = triangle.corners;
    return apex_passes(store, {corners[c[0]], corners[c[1]], corners[c[2]]});
  });
}

}  // namespace

std::optional<double> kelvra_mpp_tetra10_jacobian(const std::array<vec3, 10>& nodes, bool raw, double threshold) {
  const corner_frames at_corner = frames_at_corners(nodes);
  // The coefficients at the corners are the values there, and an element that folds mostly does so at a corner: those
  // four settle most invalid elements without the other samples.
  for (int corner = 0; corner < 4; ++corner) {
    if (!(jacobian_at(at_corner, corner, raw) > threshold)) return std::nullopt;
  }
  const samples coefficients = to_bernstein(sample_jacobian(at_corner, raw));
  if (!std::ranges::all_of(coefficients, [&](double c) { return c > threshold; })) return std::nullopt;
  const auto [smallest, largest] = std::ranges::minmax(coefficients);
  return largest / smallest;
}

kelvra_mpp_jacobian kelvra_mpp_triangle_jacobian(const kelvra_mpp_settings& settings,
                                                 const std::array<vec3, 3>& corners, const std::array<vec3, 3>& nodes) {
  const std::optional<erected_tetrahedron> tetrahedron = erect(corners, nodes);
  if (!tetrahedron) return kDegenerate;
  const std::optional<double> ratio =
      kelvra_mpp_tetra10_jacobian(tetrahedron->nodes, is_raw(settings), validity_threshold(settings));
  return ratio ? kelvra_mpp_jacobian{.ratio = *ratio} : worst_corner(corners, nodes, tetrahedron->apex);
}

kelvra_mpp_jacobian kelvra_mpp_quad_jacobian(const kelvra_mpp_settings& settings, const std::array<vec3, 4>& corners,
                                             const std::array<vec3, 4>& nodes, vec3 centre) {
  const std::array<vec3, 5> all_nodes = {nodes[0], nodes[1], nodes[2], nodes[3], centre};
  kelvra_mpp_jacobian worst;
  for (const auto& [c, n] : kCornerTriangles) {
    const kelvra_mpp_jacobian triangle = kelvra_mpp_triangle_jacobian(
        settings, {corners[c[0]], corners[c[1]], corners[c[2]]}, {all_nodes[n[0]], all_nodes[n[1]], all_nodes[n[2]]});
    if (triangle.code == kelvra_mpp_jacobian::degenerate) return kDegenerate;
    worst.ratio = triangle.ratio;
    if (!triangle.is_valid() && (worst.is_valid() || triangle.value < worst.value)) {
      worst.code = c[triangle.code - 1] + 1;
      worst.value = triangle.value;
    }
  }
  return worst;
}

kelvra_mpp_jacobian kelvra_mpp_element_jacobian(const kelvra_mpp& store, int t) {
  const kelvra_mpp_element& element = store.element(t);
  if (element.is_triangle()) {
    return kelvra_mpp_triangle_jacobian(store, points_of<3>(store, element.v), points_of<3>(store, element.mid));
  }
  return kelvra_mpp_quad_jacobian(store, points_of<4>(store, element.v), points_of<4>(store, element.mid),
                                  store.xyz(element.centre));
}

kelvra_mpp_jacobian kelvra_mpp_straight_element_jacobian(const kelvra_mpp& store, int t) {
  const kelvra_mpp_element& element = store.element(t);
  const auto side_midpoints = [&]<size_t N>(const std::array<vec3, N>& corners) {
    std::array<vec3, N> nodes;
    for (size_t k = 0; k < N; ++k) nodes[k] = midpoint(corners[k], corners[(k + 1) % N]);
    return nodes;
  };
  if (element.is_triangle()) {
    const std::array<vec3, 3> corners = points_of<3>(store, element.v);
    return kelvra_mpp_triangle_jacobian(store, corners, side_midpoints(corners));
  }
  const std::array<vec3, 4> corners = points_of<4>(store, element.v);
  const vec3 centre = (corners[0] + corners[1] + corners[2] + corners[3]) / 4;
  return kelvra_mpp_quad_jacobian(store, corners, side_midpoints(corners), centre);
}

double kelvra_mpp_triangle_least_jacobian(const kelvra_mpp_settings& settings, const std::array<vec3, 3>& corners,
                                          const std::array<vec3, 3>& nodes) {
  const std::optional<erected_tetrahedron> tetrahedron = erect(corners, nodes);
  if (!tetrahedron) return -vx_infinity;
  return std::ranges::min(to_bernstein(sample_jacobian(frames_at_corners(tetrahedron->nodes), is_raw(settings))));
}

double kelvra_mpp_quad_least_jacobian(const kelvra_mpp_settings& settings, const std::array<vec3, 4>& corners,
                                      const std::array<vec3, 4>& nodes, vec3 centre) {
  const std::array<vec3, 5> all_nodes = {nodes[0], nodes[1], nodes[2], nodes[3], centre};
  double least = vx_infinity;
  for (const auto& [c, n] : kCornerTriangles) {
    least = std::min(least, kelvra_mpp_triangle_least_jacobian(settings, {corners[c[0]], corners[c[1]], corners[c[2]]},
                                                               {all_nodes[n[0]], all_nodes[n[1]], all_nodes[n[2]]}));
  }
  return least;
}

double kelvra_mpp_element_least_jacobian(const kelvra_mpp& store, int t) {
  const kelvra_mpp_element& element = store.element(t);
  if (element.is_triangle()) {
    return kelvra_mpp_triangle_least_jacobian(store, points_of<3>(store, element.v), points_of<3>(store, element.mid));
  }
  return kelvra_mpp_quad_least_jacobian(store, points_of<4>(store, element.v), points_of<4>(store, element.mid),
                                        store.xyz(element.centre));
}

bool kelvra_mpp_is_worse_jacobian(const kelvra_mpp_settings& settings, double before, double after) {
  return after < before && after <= validity_threshold(settings);
}

bool kelvra_mpp_nodes_may_mend(const kelvra_mpp& store, int t) {
  return corners_pass(store, store.element(t)) || !(kelvra_mpp_element_least_jacobian(store, t) > 0);
}
