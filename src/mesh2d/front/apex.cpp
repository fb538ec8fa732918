// The apex of a triangle front.
#include <numbers>

#include "mesh2d/front/placement.h"

namespace {

constexpr double kSqrt3Over2 = 0.86602540378;
constexpr double kSqrt3Over4 = 0.4330127018922193;
// A triangle whose area is below this share of the square of its base is flat: its apex lies within a fiftieth of the
// base from it. Measured against the base, the test holds at every scale of (u,v) and for every length of front.
constexpr double kFlatArea = 0.01;
// Lengths in (u,v) and on the surface that are closer than this agree.
constexpr double kSameLength = 0.0001;
// Lengths that miss 1 by more than this, together, are not worth keeping.
constexpr double kHopelessError = 3;

struct apex_accuracy {
  int max_moves;
  double tolerance;  // on the lengths in (u,v)
  double band;       // on the lengths on the surface
};
constexpr apex_accuracy kCoarse{9, 0.1, 0.3};
constexpr apex_accuracy kFine{39, 0.01, 0.03};

constexpr kelvra_mesh2d_split_mode kBothMeasures{.subdivide = true, .measure_uv = true};

mesh2d_apex_lengths parametric_lengths(const kelvra_mesh2d& mesh) {
  return {mesh.splitter_a.uv_length(), mesh.splitter_b.uv_length()};
}

// On the front's perpendicular bisector in (u,v), at the height of an equilateral triangle whose side is `weight` times
// the sum of the sizes at the two ends.
vec2 kelvra_mesh2d_apex_iso(const kelvra_mesh2d& mesh, const kelvra_mesh2d_front& front, double weight) {
  const vec2 a = mesh.uv(front.edge_from), b = mesh.uv(front.edge_to);
  const vec2 normal = normalized(left_normal(b - a));
  const double side = weight * (kelvra_mesh2d_unit_step(mesh.vertex_metrics[front.edge_from], normal) +
                                kelvra_mesh2d_unit_step(mesh.vertex_metrics[front.edge_to], normal));
  return midpoint(a, b) + kSqrt3Over2 * side * normal;
}

// Whether the vertex that the front's triangle already has is close enough to both ends.
bool kelvra_mesh2d_apex_is_good(kelvra_mesh2d& mesh, const kelvra_mesh2d_front& front, int apex) {
  const bool strict = mesh.max_size != 0 || mesh.respect_chordal_error != 0;
  const double limit = strict ? 1.0 : std::numbers::sqrt2;
  const auto is_near = [&](int end) {
    return mesh2d_succeeded(kelvra_mesh2d_split_edge(mesh, kelvra_mesh2d_vertex_end(mesh, end),
                                                     kelvra_mesh2d_vertex_end(mesh, apex), {}, mesh.splitter_a)) &&
           mesh.splitter_a.length() < limit;
  };
  return mesh2d_succeeded(kelvra_mesh2d_eval_vertex(mesh, apex)) && is_near(front.edge_from) && is_near(front.edge_to);
}

bool move_apex(kelvra_mesh2d& mesh, kelvra_mesh2d_front& front, vec2 uv) {
  return kelvra_mesh2d_uv_in_boxes(mesh, uv) && mesh2d_succeeded(kelvra_mesh2d_eval_point(mesh, uv, front.apex()));
}

bool measure_apex(kelvra_mesh2d& mesh, const kelvra_mesh2d_front& front) {
  return mesh2d_succeeded(kelvra_mesh2d_measure_apex(mesh, front, kBothMeasures));
}

// Corrections that do not converge pull the apex onto the front, which is then too long for unit edges to span: a
// side that a polygonal face keeps whole, or an edge that the lines hold longer than the size.
bool lift_flat_apex(kelvra_mesh2d& mesh, kelvra_mesh2d_front& front) {
  const double area = kelvra_mesh2d_apex_area(mesh, front, front.apex().uv);
  if (area >= kFlatArea * distance2(mesh.uv(front.edge_from), mesh.uv(front.edge_to))) return true;
  const kelvra_mesh2d_candidate flat = front.apex();
  if (!move_apex(mesh, front, kelvra_mesh2d_apex_iso(mesh, front, 1))) {
    front.apex() = flat;
    return true;
  }
  return measure_apex(mesh, front) && kelvra_mesh2d_apex_area(mesh, front, front.apex().uv) > area;
}

// Moves the apex until both edges have unit length in the 2D metric, and tells the lengths it got to.
bool converge_apex(kelvra_mesh2d& mesh, kelvra_mesh2d_front& front, const apex_accuracy& accuracy,
                   mesh2d_apex_lengths& lengths) {
  vec2 uv = kelvra_mesh2d_apex_aniso(mesh, front);
  for (int moves = 0;; ++moves) {
    if (!move_apex(mesh, front, uv) || !measure_apex(mesh, front)) return false;
    lengths = parametric_lengths(mesh);
    if (moves == accuracy.max_moves) return lift_flat_apex(mesh, front);
    if (lengths.within(accuracy.tolerance)) return true;
    uv = kelvra_mesh2d_corrected_apex(mesh, mesh2d_measure::parametric);
  }
}

// Keeps the better of the present apex, whose lengths on the surface are given, and one placed by those lengths.
bool replace_tight_apex(kelvra_mesh2d& mesh, kelvra_mesh2d_front& front, mesh2d_apex_lengths lengths, double band) {
  front.apex().flags.set(mesh2d_candidate_flag::tight);
  const kelvra_mesh2d_candidate first = front.apex();
  bool found = false;
  mesh2d_apex_lengths tight;
  if (!mesh2d_succeeded(kelvra_mesh2d_place_apex_tight(mesh, front, found, tight))) return false;
  if (found && (tight.within(band) || tight.error() < lengths.error())) return true;
  if (lengths.error() > kHopelessError) return found;
  front.apex() = first;
  return true;
}

}  // namespace

bool kelvra_mesh2d_place_apex(kelvra_mesh2d& mesh, kelvra_mesh2d_front& front) {
  for (const int end : {front.edge_from, front.edge_to}) {
    if (!mesh2d_succeeded(kelvra_mesh2d_vertex_metric(mesh, end))) return false;
  }
  const kelvra_mesh2d_triangle& triangle = mesh.triangles[front.triangle];
  const int existing = triangle.vertices[mesh2d_prev(triangle.corner_of(front.edge_from))];
  front.apex_exists = kelvra_mesh2d_apex_is_good(mesh, front, existing);
  if (front.apex_exists) {
    front.apex().vertex = existing;
    return true;
  }

  const apex_accuracy& accuracy = mesh.optimisation_level != 0 ? kFine : kCoarse;
  mesh2d_apex_lengths parametric;
  if (!converge_apex(mesh, front, accuracy, parametric)) return false;

  const mesh2d_apex_lengths surface{mesh.splitter_a.length(), mesh.splitter_b.length()};
  const bool agree =
      std::abs(parametric.from - surface.from) < kSameLength && std::abs(parametric.to - surface.to) < kSameLength;
  if (agree || surface.within(accuracy.band)) return true;
  mesh.tight_uvs = true;
  return mesh.tight_uv_mode == mesh2d_tight_uv_mode::off || replace_tight_apex(mesh, front, surface, accuracy.band);
}

vx_status kelvra_mesh2d_measure_apex(kelvra_mesh2d& mesh, const kelvra_mesh2d_front& front,
                                     kelvra_mesh2d_split_mode mode) {
  const kelvra_mesh2d_edge_end apex = kelvra_mesh2d_point_end(front.apex());
  VX_TRY(kelvra_mesh2d_split_edge(mesh, kelvra_mesh2d_vertex_end(mesh, front.edge_from), apex, mode, mesh.splitter_a));
  return kelvra_mesh2d_split_edge(mesh, kelvra_mesh2d_vertex_end(mesh, front.edge_to), apex, mode, mesh.splitter_b);
}

vec2 kelvra_mesh2d_splitter_point_at(const kelvra_mesh2d_edge_splitter& splitter, mesh2d_measure measure,
                                     double length) {
  const auto& samples = splitter.samples;
  const auto length_at = [&](size_t k) -> double {
    return measure == mesh2d_measure::parametric ? samples[k].uv_length : samples[k].length;
  };
  const double total = length_at(samples.size() - 1);
  if (total > length) {
    size_t k = 1;
    while (!(length_at(k) > length)) ++k;
    return lerp(samples[k - 1].uv, samples[k].uv, (length - length_at(k - 1)) / (length_at(k) - length_at(k - 1)));
  }
  const vec2 start = samples.front().uv, end = samples.back().uv;
  return total > 0 && total < length ? start + length * (end - start) / total : end;
}

vec2 kelvra_mesh2d_corrected_apex(const kelvra_mesh2d& mesh, mesh2d_measure measure) {
  return midpoint(kelvra_mesh2d_splitter_point_at(mesh.splitter_a, measure, 1),
                  kelvra_mesh2d_splitter_point_at(mesh.splitter_b, measure, 1));
}

double kelvra_mesh2d_unit_step(const kelvra_mesh2d_metric& metric, vec2 direction) {
  const double length = metric.length(direction);
  return length > 0 ? 1 / length : 0;
}

vec2 kelvra_mesh2d_apex_aniso(const kelvra_mesh2d& mesh, const kelvra_mesh2d_front& front) {
  // Scaled to a unit determinant, a metric keeps its shape and loses its size; the front's length supplies that.
  double a = 0, b = 0, c = 0;
  for (const int end : {front.edge_from, front.edge_to}) {
    const kelvra_mesh2d_metric& metric = mesh.vertex_metrics[end];
    const double determinant = mesh2d_determinant(metric);
    if (!(determinant > 0)) return kelvra_mesh2d_apex_iso(mesh, front, 0.5);
    const double scale = std::sqrt(determinant);
    a += metric.a / scale;
    b += metric.b / scale;
    c += metric.c / scale;
  }
  constexpr double k = kSqrt3Over4;
  const vec2 start = mesh.uv(front.edge_from), d = mesh.uv(front.edge_to) - start;
  return start + vec2{(0.5 - k * b) * d.x - k * c * d.y, k * a * d.x + (0.5 + k * b) * d.y};
}
