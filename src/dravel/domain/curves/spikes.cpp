// Points of a polyline that are accidents of the parametrisation, not features of the edge.
#include "dravel/cleanup/cleanup.h"
#include "dravel/domain/curve_repairs.h"
#include "dravel/edit/curve_collapse.h"
#include "util/geometry.h"

namespace {

// Two segments turn back when their squared cosine is this close to 1: within about 17.5 degrees.
constexpr double kUturnTolerance = 0.09;

// A curve is a line in uv when it has enough points, and nearly all of them lie in the direction of its chord.
constexpr int kMinLinePoints = 31;
constexpr double kMaxPointsPerAligned = 1.05;
constexpr double kAlignmentTolerance = 1e-4;  // on a cosine, per unit of the face's uv diagonal

// A peak leaves the curve as it is in space: by this share of the face's diagonal, and flatter than 179 degrees.
constexpr double kPeakHeight = 1e-5;
constexpr double kFlatCosine = -0.99984769515;

// A step of one period is taken unless it multiplies a squared distance by more than this.
constexpr double kPeriodStepSlack = 1.0001;
constexpr int kMaxPeriodSteps = 1000;

bool joins_distinct_input_vertices(const dravel_curve& curve) {
  if (dravel_options_of(curve).has(dravel_process_option::discard_input_topology)) return false;
  const vx_int_map& vertices = dravel_model_of(curve).point_vertex_ids;
  const auto [start, finish] = dravel_end_ids(curve);
  return vertices.get(start) != 0 && vertices.get(finish) != 0 && vertices.get(start) != vertices.get(finish);
}

// A curve along a pole has no shape in space to judge its points by.
bool stands_for_pole(const dravel_curve& curve) {
  const int uses = dravel_global_curve_of(curve).live_count;
  if (dravel_options_of(curve).has(dravel_process_option::process_3d_topology)) {
    return !curve.is_internal_point() && uses < 2 && dravel_curve_is_micro(curve) && !dravel_is_closed_in_uv(curve);
  }
  return uses == 1 && (dravel_curve_is_micro(curve) || curve.flags.any(dravel_curve_flag::on_degenerated_side)) &&
         !joins_distinct_input_vertices(curve);
}

// Answers the point to examine next: the one before has a new neighbour.
int drop_point(dravel_curve& curve, int k) {
  curve.points.erase(curve.points.begin() + k);
  --curve.last;
  dravel_curve_fit_piece(curve);
  return std::max(k - 1, curve.first + 1);
}

// Runs `filter`, which may drop points, and answers whether it did.
bool filter_points(dravel_curve& curve, auto filter) {
  const int old_count = curve.point_count();
  filter(curve);
  if (curve.point_count() == old_count) return false;
  curve.flags.set(dravel_curve_flag::uv_modified);
  dravel_curve_lengths(curve);
  if (curve.point_count() < 3) dravel_curve_collapse(curve);
  return true;
}

// ---- U-turns ----

// Between the two segments at a point.
struct turn {
  double product, before2, after2;

  template <vx_point V>
  turn(V previous, V point, V next)
      : product(dot(point - previous, next - point)),
        before2(distance2(point, previous)),
        after2(distance2(next, point)) {}

  double cosine2() const { return vx_square(product) / (before2 * after2); }
  bool is_back() const {
    return product < 0 && (before2 == 0 || after2 == 0 || std::abs(cosine2() - 1) < kUturnTolerance);
  }
};

// Whether the surface itself reaches out to the point between its neighbours: the curve then folds with a face that
// is folded (a flattened sphere at its rim), and the point is the fold's tip, not an accident. Deleting such a tip
// would make the next point a tip, and so on until the curve has lost its whole extent in space.
bool is_fold_of_surface(const dravel_curve& curve, int k) {
  const dravel_curve_point &previous = curve.points[k - 1], &point = curve.points[k], &next = curve.points[k + 1];
  vec3 between;
  if (curve.face->surface(midpoint(previous.uv, next.uv), between) != VX_OK) return false;
  return distance2(between, point.xyz) < distance2(between, midpoint(previous.xyz, next.xyz));
}

void drop_uturns(dravel_curve& curve) {
  const bool uv_only = stands_for_pole(curve);
  for (int k = curve.first + 1; k < curve.last;) {
    const dravel_curve_point &previous = curve.points[k - 1], &point = curve.points[k], &next = curve.points[k + 1];
    const turn xyz(previous.xyz, point.xyz, next.xyz), uv(previous.uv, point.uv, next.uv);
    const bool turns_in_space = !uv_only && xyz.is_back() && !is_fold_of_surface(curve, k);
    if (!uv.is_back() && !turns_in_space) {
      ++k;
      continue;
    }
    dravel_info(curve, 20, " uturn @%ld - (%ld, %ld : %ld) : %ld/%ld/%ld (%e %e %e -> %e) (%e %e %e -> %e)\n",
                curve.face->number, curve.index, curve.global_curve, uv_only, curve.first, k, curve.last, xyz.product,
                xyz.before2, xyz.after2, xyz.cosine2(), uv.product, uv.before2, uv.after2, uv.cosine2());
    k = drop_point(curve, k);
  }
}

// ---- U-peaks ----

// Moves by whole steps while that leads no farther from the target. Far away, where a step hardly changes the
// distance, this would never end: the start is then kept.
vec2 step_towards(vec2 start, vec2 step, vec2 target) {
  vec2 uv = start;
  for (int n = 0; n < kMaxPeriodSteps; ++n, uv += step) {
    if (!(distance2(uv + step, target) <= kPeriodStepSlack * distance2(uv, target))) return uv;
  }
  return start;
}

// An end of the curve, in the period of the point next to it.
vec2 unwrapped_end(const dravel_curve& curve, int end) {
  const auto [periodic, period] = curve.face->periodicity();
  const vec2 neighbour = curve.at_end(end, 1).uv;
  vec2 uv = curve.at_end(end).uv;
  for (const int axis : {0, 1}) {
    if (!periodic[axis] || !(period[axis] > 0) || !(distance2(uv, neighbour) > vx_square(period[axis] / 2))) continue;
    vec2 step;
    step[axis] = period[axis];
    const vec2 raised = step_towards(uv, step, neighbour);
    uv = raised != uv ? raised : step_towards(uv, -step, neighbour);
  }
  return uv;
}

struct uv_line {
  vec2 start, finish;
  double tolerance = 0;
  double points_per_aligned = 0;

  // 1 for a point on the line; not a number for its start, which so is neither on it nor off it.
  double alignment(vec2 uv) const {
    return std::abs(dot(finish - start, uv - start)) / (distance(finish, start) * distance(uv, start));
  }
  bool holds(vec2 uv) const { return std::abs(alignment(uv) - 1) < tolerance; }
  bool misses(vec2 uv) const { return std::abs(alignment(uv) - 1) > tolerance; }
};

std::optional<uv_line> as_uv_line(const dravel_curve& curve) {
  if (curve.point_count() < kMinLinePoints) return std::nullopt;
  uv_line line{unwrapped_end(curve, 0), unwrapped_end(curve, 1), kAlignmentTolerance * curve.face->uv_diagonal};
  if (line.start == line.finish) return std::nullopt;
  int aligned = 0;
  for (int k = curve.first + 1; k < curve.last; ++k) aligned += line.holds(curve.points[k].uv);
  if (aligned == 0) return std::nullopt;
  line.points_per_aligned = static_cast<double>(curve.point_count()) / aligned;
  return line.points_per_aligned <= kMaxPointsPerAligned ? std::optional(line) : std::nullopt;
}

enum class peak_verdict { none, peak, corner, undecidable };

// Judges a point off the line by what the surface does on the line, between the point's neighbours.
peak_verdict judge_peak(const dravel_curve& curve, const uv_line& line, int k) {
  const dravel_face& face = *curve.face;
  const dravel_curve_point &previous = curve.points[k - 1], &point = curve.points[k], &next = curve.points[k + 1];
  const vec2 before = k - 1 == curve.first ? line.start : previous.uv,
             after = k + 1 == curve.last ? line.finish : next.uv;
  vec3 on_line;
  if (!line.misses(point.uv) || face.surface(midpoint(before, after), on_line) != VX_OK) return peak_verdict::none;
  if (distance2(point.xyz, previous.xyz) == 0 || distance2(point.xyz, next.xyz) == 0) return peak_verdict::undecidable;

  const double line_height2 = vx_point_segment_dist2(on_line, previous.xyz, next.xyz);
  const double point_height2 = vx_point_segment_dist2(point.xyz, previous.xyz, next.xyz);
  const double tolerance = kPeakHeight * face.diagonal;
  if (!(std::abs(point_height2 - line_height2) < vx_square(tolerance))) return peak_verdict::none;

  const double cosine = vx_angle_cosine(previous.xyz, point.xyz, next.xyz);
  if (!(cosine < kFlatCosine)) {
    dravel_trace(face, "upeak excl @%ld - (%ld, %ld : %ld) : (da %e dam %e) (%e %e %e) \n", face.number, curve.index,
                 curve.global_curve, k, cosine, kFlatCosine, point.xyz.x, point.xyz.y, point.xyz.z);
    return peak_verdict::corner;
  }
  dravel_info(face, 0, "upeak @%ld - (%ld, %ld : %ld) : (%ld -> %ld) || %e (%e %e) (%e %e) (da %e dam %e) \n",
              face.number, curve.index, curve.global_curve, k, curve.first, curve.last, line.points_per_aligned,
              line.alignment(point.uv), line.tolerance, line_height2, tolerance, cosine, kFlatCosine);
  return peak_verdict::peak;
}

struct peak_search {
  int corners = 0;
  bool abandoned = false;
};

void drop_upeaks(dravel_curve& curve, peak_search& search) {
  const std::optional<uv_line> line = as_uv_line(curve);
  if (!line) return;
  for (int k = curve.first + 1; k < curve.last && !search.abandoned;) {
    const peak_verdict verdict = judge_peak(curve, *line, k);
    search.corners += verdict == peak_verdict::corner;
    search.abandoned = verdict == peak_verdict::undecidable;
    k = verdict == peak_verdict::peak ? drop_point(curve, k) : k + 1;
  }
}

}  // namespace

void dravel_face_remove_upeaks(dravel_face& face) {
  peak_search search;
  bool changed = false;
  for (dravel_curve& curve : face.live_curves()) {
    if (curve.is_internal_point() || stands_for_pole(curve)) continue;
    changed |= filter_points(curve, [&](dravel_curve& filtered) { drop_upeaks(filtered, search); });
    if (search.abandoned) return;
  }
  if (changed) dravel_face_collapse_null_edges(face);
  if (search.corners > 0) dravel_info(face, 0, "upeak excl @%ld nexcl %ld \n", face.number, search.corners);
}

void dravel_face_remove_uturns(dravel_face& face) {
  bool changed = false;
  for (dravel_curve& curve : face.live_curves()) changed |= filter_points(curve, drop_uturns);
  if (changed) dravel_face_collapse_null_edges(face);
}
