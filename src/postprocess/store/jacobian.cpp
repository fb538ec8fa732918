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

// ---- The element as it is written: its own shape functions

// The Jacobian of a curved element along the normal of its straight form, at reference coordinates (s, t).
struct shape_map {
  virtual ~shape_map() = default;
  virtual double jacobian(double s, double t) const = 0;
};

// Corners at (0, 0), (1, 0), (0, 1); nodes at the middles of the sides 01, 12, 20.
class six_node_triangle final : public shape_map {
 public:
  six_node_triangle(const std::array<vec3, 3>& corners, const std::array<vec3, 3>& nodes)
      : x_{corners[0], corners[1], corners[2], nodes[0], nodes[1], nodes[2]},
        normal_(normalized(cross(corners[1] - corners[0], corners[2] - corners[0]))) {}

  double jacobian(double s, double t) const override {
    const double r = 1 - s - t;
    const double ds[6] = {1 - 4 * r, 4 * s - 1, 0, 4 * (r - s), 4 * t, -4 * t};
    const double dt[6] = {1 - 4 * r, 0, 4 * t - 1, -4 * s, 4 * s, 4 * (r - t)};
    vec3 along_s = {}, along_t = {};
    for (int k = 0; k < 6; ++k) along_s += ds[k] * x_[k], along_t += dt[k] * x_[k];
    return dot(cross(along_s, along_t), normal_);
  }

 private:
  std::array<vec3, 6> x_;
  vec3 normal_;
};

// Corners at (0, 0), (1, 0), (1, 1), (0, 1); nodes at the middles of the sides 01, 12, 23, 30, and the centre. The
// straight form's normal is that of its diagonals.
class nine_node_quadrangle final : public shape_map {
 public:
  nine_node_quadrangle(const std::array<vec3, 4>& corners, const std::array<vec3, 4>& nodes, vec3 centre)
      : x_{{{corners[0], nodes[3], corners[3]}, {nodes[0], centre, nodes[2]}, {corners[1], nodes[1], corners[2]}}},
        normal_(normalized(cross(corners[2] - corners[0], corners[3] - corners[1]))) {}

  double jacobian(double s, double t) const override {
    const std::array<double, 3> ls = parabolas(s), lt = parabolas(t), ds = slopes(s), dt = slopes(t);
    vec3 along_s = {}, along_t = {};
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) along_s += ds[a] * lt[b] * x_[a][b], along_t += ls[a] * dt[b] * x_[a][b];
    }
    return dot(cross(along_s, along_t), normal_);
  }

 private:
  static std::array<double, 3> parabolas(double x) { return {(1 - x) * (1 - 2 * x), 4 * x * (1 - x), x * (2 * x - 1)}; }
  static std::array<double, 3> slopes(double x) { return {4 * x - 3, 4 - 8 * x, 4 * x - 1}; }

  std::array<std::array<vec3, 3>, 3> x_;  // by the steps of s, then of t
  vec3 normal_;
};

// Where the least Jacobian found lies, and the largest sampled, by which it is scaled.
struct shape_search {
  double least = vx_infinity;
  vec2 at = {};
  double largest = 0;

  double note(const shape_map& map, double s, double t) {
    const double value = map.jacobian(s, t);
    if (!(value >= least)) least = value, at = {s, t};
    largest = std::max(largest, std::abs(value));
    return value;
  }
};

// The Jacobian of a six-node triangle is quadratic: its least value is at a corner, on a side where the parabola of
// that side turns, or inside where the gradient vanishes.
shape_search search_triangle(const shape_map& map) {
  shape_search search;
  const vec2 corners[3] = {{0, 0}, {1, 0}, {0, 1}};
  double f[3], middle[3];
  for (int k = 0; k < 3; ++k) f[k] = search.note(map, corners[k].x, corners[k].y);
  for (int k = 0; k < 3; ++k) {
    const vec2 a = corners[k], b = corners[(k + 1) % 3], m = midpoint(a, b);
    middle[k] = search.note(map, m.x, m.y);
    // The parabola through f(a), f(m), f(b) over [0, 1].
    const double curvature = 2 * f[k] - 4 * middle[k] + 2 * f[(k + 1) % 3];
    const double slope = -3 * f[k] + 4 * middle[k] - f[(k + 1) % 3];
    if (curvature > 0 && -slope > 0 && -slope < 2 * curvature) {
      const vec2 p = lerp(a, b, -slope / (2 * curvature));
      search.note(map, p.x, p.y);
    }
  }
  // f = c0 + c1 s + c2 t + c3 s² + c4 s t + c5 t², fitted to the corners and the middles of the sides.
  const double c0 = f[0];
  const double c3 = 2 * f[1] + 2 * c0 - 4 * middle[0], c1 = 4 * middle[0] - 3 * c0 - f[1];
  const double c5 = 2 * f[2] + 2 * c0 - 4 * middle[2], c2 = 4 * middle[2] - 3 * c0 - f[2];
  const double c4 = 4 * (middle[1] - c0) - 2 * (c1 + c2) - (c3 + c5);
  const double determinant = 4 * c3 * c5 - c4 * c4;
  if (determinant != 0) {
    const double s = (-2 * c5 * c1 + c4 * c2) / determinant, t = (-2 * c3 * c2 + c4 * c1) / determinant;
    if (s > 0 && t > 0 && s + t < 1) search.note(map, s, t);
  }
  search.note(map, 1.0 / 3, 1.0 / 3);
  return search;
}

// The Jacobian of a nine-node quadrangle is bicubic. On a square of the reference domain it is positive when the
// Bernstein coefficients of that cubic are; a square that they do not settle is cut in four.
constexpr int kQuadrangleDepth = 6;

// Whether the Jacobian is positive throughout [s0, s0 + width] x [t0, t0 + width].
bool is_positive_on(const shape_map& map, shape_search& search, double s0, double t0, double width, int depth) {
  std::array<std::array<double, 4>, 4> f;
  bool positive_samples = true;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      f[i][j] = search.note(map, s0 + width * i / 3, t0 + width * j / 3);
      positive_samples = positive_samples && f[i][j] > 0;
    }
  }
  if (!positive_samples) return false;
  const auto to_bernstein = [](std::array<double, 4> g) {
    return std::array<double, 4>{g[0], (-5 * g[0] + 18 * g[1] - 9 * g[2] + 2 * g[3]) / 6,
                                 (2 * g[0] - 9 * g[1] + 18 * g[2] - 5 * g[3]) / 6, g[3]};
  };
  for (auto& row : f) row = to_bernstein(row);
  bool settled = true;
  for (int j = 0; j < 4; ++j) {
    const std::array<double, 4> column = to_bernstein({f[0][j], f[1][j], f[2][j], f[3][j]});
    settled = settled && std::ranges::all_of(column, [](double c) { return c > 0; });
  }
  if (settled) return true;
  if (depth == kQuadrangleDepth) return false;
  const double half = width / 2;
  for (const auto& [ds, dt] : {std::pair{0.0, 0.0}, {half, 0.0}, {0.0, half}, {half, half}}) {
    if (!is_positive_on(map, search, s0 + ds, t0 + dt, half, depth + 1)) return false;
  }
  return true;
}

// The least Jacobian over the largest; not positive where the element folds, or comes too near to it to tell.
kelvra_mpp_shape_jacobian scaled(const shape_search& search, bool positive) {
  const double least = search.largest > 0 ? search.least / search.largest : 0;
  return {.least = positive ? least : std::min(least, 0.0), .at = search.at, .unscaled = search.least};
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

kelvra_mpp_shape_jacobian kelvra_mpp_triangle_shape_jacobian(const std::array<vec3, 3>& corners,
                                                              const std::array<vec3, 3>& nodes) {
  const six_node_triangle map(corners, nodes);
  const shape_search search = search_triangle(map);
  return scaled(search, search.least > 0);
}

kelvra_mpp_shape_jacobian kelvra_mpp_quad_shape_jacobian(const std::array<vec3, 4>& corners,
                                                          const std::array<vec3, 4>& nodes, vec3 centre) {
  const nine_node_quadrangle map(corners, nodes, centre);
  shape_search search;
  const bool positive = is_positive_on(map, search, 0, 0, 1, 0);
  return scaled(search, positive);
}

namespace {

// The verdict of the tetrahedron erected on a triangle.
kelvra_mpp_jacobian erected_verdict(const kelvra_mpp_settings& settings, const std::array<vec3, 3>& corners,
                                    const std::array<vec3, 3>& nodes) {
  const std::optional<erected_tetrahedron> tetrahedron = erect(corners, nodes);
  if (!tetrahedron) return kDegenerate;
  const std::optional<double> ratio =
      kelvra_mpp_tetra10_jacobian(tetrahedron->nodes, is_raw(settings), validity_threshold(settings));
  return ratio ? kelvra_mpp_jacobian{.ratio = *ratio} : worst_corner(corners, nodes, tetrahedron->apex);
}

// The least Jacobian of an element as it is written, as the settings hold it against the threshold.
double written_least(const kelvra_mpp_settings& settings, const kelvra_mpp_shape_jacobian& shape) {
  return is_raw(settings) ? shape.unscaled : shape.least;
}

// Whether an element is invalid as it is written: its own Jacobian folds, or does not rise above the threshold.
bool is_invalid_shape(const kelvra_mpp_settings& settings, const kelvra_mpp_shape_jacobian& shape) {
  return !(shape.least > 0) || written_least(settings, shape) <= validity_threshold(settings);
}

// The tetrahedron tilts with a curved element and is sampled at points that miss the middles of the sides, and its
// scaled test divides each derivative by its length, so that a side whose tangent all but vanishes at a corner, as
// where its node lies at a quarter of it, passes as if the node were in the middle. An element that it passes may thus
// still fold as it is written, or come as near to it as the threshold: it is invalid at the corner nearest to where
// its own Jacobian is least, by that least.
kelvra_mpp_jacobian unless_invalid_as_written(const kelvra_mpp_settings& settings, const kelvra_mpp_jacobian& verdict,
                                              const kelvra_mpp_shape_jacobian& shape, int corner) {
  if (!verdict.is_valid() || !is_invalid_shape(settings, shape)) return verdict;
  return {.code = corner, .value = shape.least};
}

int nearest_triangle_corner(vec2 at) {
  const double weights[3] = {1 - at.x - at.y, at.x, at.y};
  return static_cast<int>(std::ranges::max_element(weights) - weights) + 1;
}

int nearest_quad_corner(vec2 at) {
  if (at.y < 0.5) return at.x < 0.5 ? 1 : 2;
  return at.x < 0.5 ? 4 : 3;
}

}  // namespace

kelvra_mpp_jacobian kelvra_mpp_triangle_jacobian(const kelvra_mpp_settings& settings,
                                                 const std::array<vec3, 3>& corners, const std::array<vec3, 3>& nodes) {
  const kelvra_mpp_jacobian verdict = erected_verdict(settings, corners, nodes);
  if (!verdict.is_valid()) return verdict;
  const kelvra_mpp_shape_jacobian shape = kelvra_mpp_triangle_shape_jacobian(corners, nodes);
  return unless_invalid_as_written(settings, verdict, shape, nearest_triangle_corner(shape.at));
}

kelvra_mpp_jacobian kelvra_mpp_quad_jacobian(const kelvra_mpp_settings& settings, const std::array<vec3, 4>& corners,
                                             const std::array<vec3, 4>& nodes, vec3 centre) {
  const std::array<vec3, 5> all_nodes = {nodes[0], nodes[1], nodes[2], nodes[3], centre};
  kelvra_mpp_jacobian worst;
  for (const auto& [c, n] : kCornerTriangles) {
    const kelvra_mpp_jacobian triangle = erected_verdict(
        settings, {corners[c[0]], corners[c[1]], corners[c[2]]}, {all_nodes[n[0]], all_nodes[n[1]], all_nodes[n[2]]});
    if (triangle.code == kelvra_mpp_jacobian::degenerate) return kDegenerate;
    worst.ratio = triangle.ratio;
    if (!triangle.is_valid() && (worst.is_valid() || triangle.value < worst.value)) {
      worst.code = c[triangle.code - 1] + 1;
      worst.value = triangle.value;
    }
  }
  if (!worst.is_valid()) return worst;
  const kelvra_mpp_shape_jacobian shape = kelvra_mpp_quad_shape_jacobian(corners, nodes, centre);
  return unless_invalid_as_written(settings, worst, shape, nearest_quad_corner(shape.at));
}

kelvra_mpp_jacobian kelvra_mpp_element_jacobian(const kelvra_mpp& store, int t) {
  const kelvra_mpp_element& element = store.element(t);
  if (element.is_triangle()) {
    return kelvra_mpp_triangle_jacobian(store, points_of<3>(store, element.v), points_of<3>(store, element.mid));
  }
  return kelvra_mpp_quad_jacobian(store, points_of<4>(store, element.v), points_of<4>(store, element.mid),
                                  store.xyz(element.centre));
}

namespace {

template <size_t N>
std::array<vec3, N> side_midpoints(const std::array<vec3, N>& corners) {
  std::array<vec3, N> nodes;
  for (size_t k = 0; k < N; ++k) nodes[k] = midpoint(corners[k], corners[(k + 1) % N]);
  return nodes;
}

vec3 mean_of(const std::array<vec3, 4>& corners) { return (corners[0] + corners[1] + corners[2] + corners[3]) / 4; }

}  // namespace

namespace {

kelvra_mpp_shape_jacobian straight_shape_jacobian(const kelvra_mpp& store, int t) {
  const kelvra_mpp_element& element = store.element(t);
  if (element.is_triangle()) {
    const std::array<vec3, 3> corners = points_of<3>(store, element.v);
    return kelvra_mpp_triangle_shape_jacobian(corners, side_midpoints(corners));
  }
  const std::array<vec3, 4> corners = points_of<4>(store, element.v);
  return kelvra_mpp_quad_shape_jacobian(corners, side_midpoints(corners), mean_of(corners));
}

}  // namespace

bool kelvra_mpp_straight_element_unfolds(const kelvra_mpp& store, int t) {
  return straight_shape_jacobian(store, t).least > 0;
}

bool kelvra_mpp_straight_element_is_valid_as_written(const kelvra_mpp& store, int t) {
  return !is_invalid_shape(store, straight_shape_jacobian(store, t));
}

bool kelvra_mpp_element_is_invalid_as_written(const kelvra_mpp& store, int t) {
  const kelvra_mpp_element& element = store.element(t);
  const kelvra_mpp_shape_jacobian shape =
      element.is_triangle()
          ? kelvra_mpp_triangle_shape_jacobian(points_of<3>(store, element.v), points_of<3>(store, element.mid))
          : kelvra_mpp_quad_shape_jacobian(points_of<4>(store, element.v), points_of<4>(store, element.mid),
                                           store.xyz(element.centre));
  return is_invalid_shape(store, shape);
}

kelvra_mpp_jacobian kelvra_mpp_element_mending_verdict(const kelvra_mpp& store, int t) {
  const kelvra_mpp_jacobian verdict = kelvra_mpp_element_jacobian(store, t);
  if (verdict.is_valid() || kelvra_mpp_element_is_invalid_as_written(store, t)) return verdict;
  return {};
}

namespace {

double erected_least(const kelvra_mpp_settings& settings, const std::array<vec3, 3>& corners,
                     const std::array<vec3, 3>& nodes) {
  const std::optional<erected_tetrahedron> tetrahedron = erect(corners, nodes);
  if (!tetrahedron) return -vx_infinity;
  return std::ranges::min(to_bernstein(sample_jacobian(frames_at_corners(tetrahedron->nodes), is_raw(settings))));
}

}  // namespace

kelvra_mpp_jacobian_margin kelvra_mpp_triangle_least_jacobian(const kelvra_mpp_settings& settings,
                                                              const std::array<vec3, 3>& corners,
                                                              const std::array<vec3, 3>& nodes) {
  const kelvra_mpp_shape_jacobian shape = kelvra_mpp_triangle_shape_jacobian(corners, nodes);
  return {erected_least(settings, corners, nodes), shape.least, written_least(settings, shape)};
}

kelvra_mpp_jacobian_margin kelvra_mpp_quad_least_jacobian(const kelvra_mpp_settings& settings,
                                                          const std::array<vec3, 4>& corners,
                                                          const std::array<vec3, 4>& nodes, vec3 centre) {
  const std::array<vec3, 5> all_nodes = {nodes[0], nodes[1], nodes[2], nodes[3], centre};
  double least = vx_infinity;
  for (const auto& [c, n] : kCornerTriangles) {
    least = std::min(least, erected_least(settings, {corners[c[0]], corners[c[1]], corners[c[2]]},
                                          {all_nodes[n[0]], all_nodes[n[1]], all_nodes[n[2]]}));
  }
  const kelvra_mpp_shape_jacobian shape = kelvra_mpp_quad_shape_jacobian(corners, nodes, centre);
  return {least, shape.least, written_least(settings, shape)};
}

kelvra_mpp_jacobian_margin kelvra_mpp_element_least_jacobian(const kelvra_mpp& store, int t) {
  const kelvra_mpp_element& element = store.element(t);
  if (element.is_triangle()) {
    return kelvra_mpp_triangle_least_jacobian(store, points_of<3>(store, element.v), points_of<3>(store, element.mid));
  }
  return kelvra_mpp_quad_least_jacobian(store, points_of<4>(store, element.v), points_of<4>(store, element.mid),
                                        store.xyz(element.centre));
}

bool kelvra_mpp_is_worse_jacobian(const kelvra_mpp_settings& settings, const kelvra_mpp_jacobian_margin& before,
                                  const kelvra_mpp_jacobian_margin& after) {
  if (!after.is_unfolded()) return before.is_unfolded() || after.shape < before.shape;
  if (!before.is_unfolded()) return false;
  const double threshold = validity_threshold(settings);
  if (after.written < before.written && after.written <= threshold) return true;
  return after.erected < before.erected && after.erected <= threshold;
}

bool kelvra_mpp_nodes_may_mend(const kelvra_mpp& store, int t) {
  if (corners_pass(store, store.element(t)) || kelvra_mpp_straight_element_is_valid_as_written(store, t)) return true;
  const kelvra_mpp_jacobian_margin least = kelvra_mpp_element_least_jacobian(store, t);
  return !(least.erected > 0) || !least.is_unfolded();
}
