// The march: recursive halving of an edge, with a filter that drops collinear points as they are appended.
#include "dravel/import/curve_probe.h"
#include "util/geometry.h"
#include "util/surface_checks.h"

namespace {

// ---- When a segment is short enough ----

struct fineness {
  double range_share;  // no segment is halved below this share of the edge's range
  double uv_divisor;   // of the curve's squared uv length
  double face_share;   // of the face's uv extents and of its diagonal
  double model_share;
  int max_depth;
  int max_depth_at_bend;
};

constexpr fineness kRelaxed{1e-4, 16, 0.04, 0.001, 11, 11};
constexpr fineness kStandard{1e-6, 64, 0.04, 0.0004, 14, 17};
constexpr fineness kFine{1e-6, 64, 0.01, 1e-5, 21, 25};
constexpr fineness kEnhanced{1e-6, 64, 0.004, 1e-5, 27, 27};

// The lengths in space are held to a share of the face's diagonal, measured on samples of its edges. On a surface
// without area, such as a sphere of radius 0, those samples can all fall on one point even where the edges move in
// space, as when each meets a ripple of the surface at its nodes. The share of that diagonal is then rounding noise,
// which every segment exceeds down to the depth limit: such a face is not held to lengths in space, and only its uv
// conditions ask for points. Whether it has area is measured against the reach of the surface itself, since against a
// box of rounding noise the rounding noise of its derivatives would already count as area.
constexpr double kRoundingShare = 1e-12;  // of the model's size, or of the distance of the face from the origin

bool has_no_size(const dravel_face& face) {
  if (face.box.empty()) return false;
  const double scale = std::max({face.model->size, norm(face.box.min), norm(face.box.max)});
  if (!(face.diagonal <= kRoundingShare * scale)) return false;
  const box3 reach = vx_surface_sampled_box(face.cad_face.get(), face.uv_box);
  return vx_surface_has_no_area(face.cad_face.get(), reach, face.uv_box);
}

bool is_too_long(const fineness& limits, const dravel_curve_point& a, const dravel_curve_point& b, double uv_length2,
                 const dravel_curve& curve, bool holds_lengths = true) {
  if (!curve.cad_edge) return false;
  const auto [tmin, tmax] = vx_get(vornix_cad_edge_get_range, curve.cad_edge.get());
  if (std::abs(a.t - b.t) < limits.range_share * (tmax - tmin)) return false;
  const dravel_face& face = *curve.face;
  const vec2 step = b.uv - a.uv;
  const double max_length = std::min(limits.face_share * face.diagonal, limits.model_share * face.model->size);
  return norm2(step) > uv_length2 / limits.uv_divisor || std::abs(step.x) > limits.face_share * face.uv_extent.x ||
         std::abs(step.y) > limits.face_share * face.uv_extent.y ||
         (holds_lengths && distance2(a.xyz, b.xyz) > vx_square(max_length));
}

// ---- The march ----

constexpr int kForcedDepth = 3;  // down to here every segment is halved
constexpr int kPeakTestDepth = 5, kQuietDepth = 6;
constexpr int kMaxFilteredInARow = 7;
constexpr int kRelaxationsOfARelaxedCurve = 3;
constexpr double kUvToleranceShare = 1e-5;
constexpr double kFlatUvShare2 = 1e-4;
constexpr double kShortStepShare = 0.1;  // of a period, or of the face's extent
constexpr double kBendCosine = -0.85717;
constexpr double kPeakAngle = 3.0543265277777776;  // 175 degrees

// What the halving of its parent showed about a segment.
struct segment_shape {
  enum { flat, curved, sharp } kind = flat;
  bool long_bend = false;
};

bool bends(vec3 a, vec3 apex, vec3 b) { return vx_angle_cosine(a, apex, b) > kBendCosine; }
bool bends(vec2 a, vec2 apex, vec2 b) { return bends(vec3{a.x, a.y}, vec3{apex.x, apex.y}, vec3{b.x, b.y}); }

class dravel_march {
 public:
  dravel_march(dravel_curve& curve, const dravel_curve_point& start, const dravel_curve_point& finish)
      : curve_(curve),
        face_(*curve.face),
        start_(start),
        finish_(finish),
        holds_lengths_(!has_no_size(face_)),
        uv_sum2_(distance2(start.uv, finish.uv)) {
    const dravel_options& options = dravel_options_of(curve);
    const bool relaxed = options.has(dravel_entity_option::relax_precision);
    imposed_fineness_ = options.has(dravel_entity_option::enhance_precision) ? &kEnhanced
                        : relaxed                                            ? &kRelaxed
                                                                             : nullptr;
    const double size = face_.model->size;
    uv_tolerance2_ = vx_square(kUvToleranceShare * face_.uv_diagonal);
    xyz_tolerance2_ = vx_square(std::min(5e-6 * face_.diagonal, (relaxed ? 1e-4 : 1e-6) * size));
    end_zone2_ = vx_square((relaxed ? 5e-4 : 0.001) * std::max(face_.diagonal, size));

    const auto [periodic, period] = face_.periodicity();
    periodic_ = vx_get(vornix_cad_face_has_surface_periodicity, face_.cad_face.get()) != 0;
    for (const int axis : {0, 1}) {
      short_step_[axis] =
          kShortStepShare * (periodic[axis] && period[axis] != 0 ? period[axis] : face_.uv_extent[axis]);
    }
  }

  vx_status run(vx_vector<dravel_curve_point>& points) {
    VX_TRY(discretize_segment(start_, finish_, 0, {}));
    if (points_.size() > 2 && points_.back().t == finish_.t) points_.pop_back();
    points_.push_back(finish_);
    points_.shrink_to_fit();
    points = std::move(points_);
    return VX_OK;
  }

 private:
  vx_status discretize_segment(const dravel_curve_point& a, const dravel_curve_point& b, int depth,
                               segment_shape shape) {
    if (!needs_point(a, b, depth, shape)) {
      curve_.flags.set(dravel_curve_flag::finely_marched);
      add_leaf(a);
      return VX_OK;
    }
    dravel_curve_point mid;
    const dravel_subdivision outcome = find_mid_point(a, b, depth, shape, mid);
    if (outcome == dravel_subdivision::none) {
      VX_TRY(evaluate_middle(a, b));
      ++curve_.relaxations;
      add_leaf(a);
      return VX_OK;
    }
    uv_sum2_ += distance2(mid.uv, a.uv) + distance2(b.uv, mid.uv) - distance2(b.uv, a.uv);
    const bool flat = outcome == dravel_subdivision::well_placed && depth > kForcedDepth && is_flat_in_uv(a, mid, b);
    if (flat && depth > kForcedDepth + 1 && is_negligible(a, mid, b)) {
      add_leaf(a);
      return VX_OK;
    }

    const bool bends_in_space = bends(a.xyz, mid.xyz, b.xyz);
    segment_shape halves{.long_bend = bends_in_space && distance2(a.xyz, b.xyz) > end_zone2_};
    if (!flat) halves.kind = bends_in_space || bends(a.uv, mid.uv, b.uv) ? segment_shape::sharp : segment_shape::curved;
    ++splits_;
    VX_TRY(discretize_segment(a, mid, depth + 1, halves));
    return discretize_segment(mid, b, depth + 1, halves);
  }

  // A segment on which no point could be placed becomes a chord where the two curves of the edge disagree. Where the
  // host cannot evaluate them at all, the chord would stand for a curve that nobody knows, and the faces around it
  // would no longer meet: the host's failure ends the discretisation.
  vx_status evaluate_middle(const dravel_curve_point& a, const dravel_curve_point& b) const {
    dravel_curve_probe probe(curve_);
    probe.evaluate((a.t + b.t) / 2);
    return probe.last_status();
  }

  bool needs_point(const dravel_curve_point& a, const dravel_curve_point& b, int depth, segment_shape shape) const {
    if (depth <= kForcedDepth) return true;
    const bool sharp = shape.kind == segment_shape::sharp;
    const fineness& limits = imposed_fineness_ ? *imposed_fineness_ : sharp ? kFine : kStandard;
    if (depth > (shape.long_bend ? limits.max_depth_at_bend : limits.max_depth)) return false;
    if (!is_too_long(limits, a, b, uv_sum2_, curve_, holds_lengths_)) return false;
    if (depth > limits.max_depth) {
      dravel_trace(face_, "  extra discretisation of type %s performed (%ld) !\n", sharp ? "A" : "B", depth);
    }
    return true;
  }

  dravel_subdivision find_mid_point(const dravel_curve_point& a, const dravel_curve_point& b, int depth,
                                    segment_shape shape, dravel_curve_point& mid) {
    const bool interpolating = may_interpolate(a, b, depth, shape);
    if (interpolating && interpolate_without_peak(a, b, mid)) return dravel_subdivision::well_placed;

    const dravel_subdivision outcome = dravel_subdivide_curve_segment(curve_, a, b, mid);
    if (interpolating || (depth <= kQuietDepth && outcome != dravel_subdivision::well_placed)) {
      dravel_trace(face_,
                   outcome == dravel_subdivision::none ? "  unable to recover from %s failure (%ld) !\n"
                                                       : "  recovering from %s failure (%ld) !\n",
                   interpolating ? "lfnp" : "fnp", depth);
    }
    return outcome;
  }

  // On a periodic face the uv curve may answer in another period: a short flat segment is safer halved in uv.
  bool may_interpolate(const dravel_curve_point& a, const dravel_curve_point& b, int depth, segment_shape shape) const {
    return depth >= kPeakTestDepth && shape.kind == segment_shape::flat && uv_sum2_ != 0 && periodic_ &&
           std::abs(b.uv.x - a.uv.x) < short_step_.x && std::abs(b.uv.y - a.uv.y) < short_step_.y;
  }

  bool interpolate_without_peak(const dravel_curve_point& a, const dravel_curve_point& b,
                                dravel_curve_point& mid) const {
    mid = {(a.t + b.t) / 2, midpoint(a.uv, b.uv)};
    if (face_.surface(mid.uv, mid.xyz) != VX_OK) return false;
    if (vx_angle_cosine(a.xyz, mid.xyz, b.xyz) <= std::cos(kPeakAngle)) return true;
    dravel_info(face_, 30, "  filtering lb peak @%ld !\n", face_.number);
    return false;
  }

  bool is_flat_in_uv(const dravel_curve_point& a, const dravel_curve_point& mid, const dravel_curve_point& b) const {
    return vx_point_segment_dist2(mid.uv, a.uv, b.uv) < std::min(uv_tolerance2_, kFlatUvShare2 * uv_sum2_);
  }

  bool is_negligible(const dravel_curve_point& a, const dravel_curve_point& mid, const dravel_curve_point& b) const {
    return vx_point_segment_dist2(mid.xyz, a.xyz, b.xyz) < xyz_tolerance2_ && is_away(a, start_) && is_away(b, finish_);
  }

  // The repairs work at the ends, so points are kept dense there.
  bool is_away(const dravel_curve_point& point, const dravel_curve_point& end) const {
    return distance2(point.xyz, end.xyz) > end_zone2_;
  }

  void add_leaf(const dravel_curve_point& point) {
    const bool is_last = leaves_++ >= splits_;
    if (!points_.empty() && points_.back().uv == point.uv) return;
    if (replaces_last_point(point, is_last)) {
      points_.back() = point;
      ++filtered_.count;
      curve_.filter_deviation = std::max(curve_.filter_deviation, filtered_.xyz_deviation);
    } else {
      points_.push_back(point);
      filtered_ = {};
    }
  }

  bool replaces_last_point(const dravel_curve_point& point, bool is_last_leaf) {
    if (filtered_.count >= kMaxFilteredInARow || points_.size() < 2) return false;
    const dravel_curve_point &last = points_.back(), &previous = points_[points_.size() - 2];
    filtered_.uv_deviation += vx_point_segment_dist2(last.uv, previous.uv, point.uv);
    filtered_.xyz_deviation += vx_point_segment_dist2(last.xyz, previous.xyz, point.xyz);
    return filtered_.uv_deviation < uv_tolerance2_ && filtered_.xyz_deviation < xyz_tolerance2_ &&
           (points_.size() > 3 || is_away(last, start_)) && (!is_last_leaf || is_away(last, finish_));
  }

  dravel_curve& curve_;
  const dravel_face& face_;
  dravel_curve_point start_, finish_;
  bool holds_lengths_;                // in space: false on a face without size
  const fineness* imposed_fineness_;  // by an option; otherwise the shape of each segment decides
  double uv_tolerance2_, xyz_tolerance2_, end_zone2_;
  bool periodic_;
  vec2 short_step_;

  vx_vector<dravel_curve_point> points_;
  double uv_sum2_;  // of the squared uv lengths of the segments so far
  int splits_ = 0, leaves_ = 0;
  struct {
    int count = 0;
    double uv_deviation = 0, xyz_deviation = 0;  // sums of squares
  } filtered_;                                   // the points dropped in a row
};

}  // namespace

bool dravel_disc_segment_needs_point(const dravel_curve_point& a, const dravel_curve_point& b, double uv_length2,
                                     const dravel_curve& curve) {
  return is_too_long(kStandard, a, b, uv_length2, curve);
}

bool dravel_disc_segment_needs_point_fine(const dravel_curve_point& a, const dravel_curve_point& b, double uv_length2,
                                          const dravel_curve& curve) {
  return is_too_long(kFine, a, b, uv_length2, curve);
}

double dravel_curve_max_chord_deviation(const dravel_curve& curve) {
  double largest = 0;
  for (const dravel_curve_point& point : curve.live_points()) {
    largest = std::max(largest, vx_point_segment_dist2(point.xyz, curve.at_end(0).xyz, curve.at_end(1).xyz));
  }
  return largest;
}

void dravel_curve_set_points(dravel_curve& curve, vx_vector<dravel_curve_point> points) {
  curve.points = std::move(points);
  curve.first = 0;
  curve.last = vx_count(curve.points) - 1;
  dravel_curve_fit_piece(curve);
  dravel_curve_lengths(curve);
  curve.max_chord_deviation = dravel_curve_max_chord_deviation(curve);
}

vx_status dravel_discretize_curve(dravel_curve& curve, double tmin, double tmax, bool& recovered) {
  curve.relaxations = 0;
  dravel_curve_probe probe(curve);
  const auto start = dravel_recover_end(curve, probe, {tmin, tmax}, 0);
  const auto finish = start ? dravel_recover_end(curve, probe, {tmin, tmax}, 1) : std::nullopt;
  recovered = finish.has_value();
  if (!recovered) {
    curve.flags.set(dravel_curve_flag::unrecovered_end);
    return dravel_options_of(curve).has(dravel_process_option::ignore_3d_curve_issue) ? VX_OK : probe.last_status();
  }

  curve.flags.clear(dravel_curve_flag::finely_marched);
  curve.filter_deviation = 0;
  vx_vector<dravel_curve_point> points;
  VX_TRY(dravel_march(curve, *start, *finish).run(points));
  dravel_curve_set_points(curve, std::move(points));
  if (curve.relaxations >= kRelaxationsOfARelaxedCurve) curve.flags.set(dravel_curve_flag::relaxed);
  return VX_OK;
}
