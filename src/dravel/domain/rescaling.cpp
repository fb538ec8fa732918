#include "dravel/domain/rescaling.h"

namespace {

// A domain is a line when it is thinner than kNoWidth, or thinner than kThinWidth and that elongated.
constexpr double kNoWidth = 1e-9;
constexpr double kThinWidth = 1e-6;
constexpr double kLineRatio = 1e8;

// The ratios tolerated, either way round: between speeds or extents, the same on a face with a tiny curve, and between
// extents when the speeds are unknown.
constexpr double kToleratedRatio = 20;
constexpr double kStrictRatio = 3;
constexpr double kToleratedBoxRatio = 500;
constexpr double kTinyUvLength = 1e-7;  // of the uv diagonal

// Of the extents after a correction.
constexpr double kMaxBoxRatio = 1000;

// The speeds are measured on this many lines, of as many steps each.
constexpr int kSamples = 4;

bool is_within(double ratio, double limit) { return ratio > 1 / limit && ratio < limit; }
vec2 scaled(vec2 uv, vec2 factors) { return {uv.x * factors.x, uv.y * factors.y}; }

// The DCAD knows an edge by its handle, which is about to be replaced.
vx_status keep_input_discretizations(dravel_face& face) {
  const vornix_dcad* dcad = face.model->dcad;
  for (dravel_curve& curve : face.all_curves()) {
    if (!dcad || !curve.cad_edge || curve.flags.none(dravel_curve_flag::required_discretization)) continue;
    VX_TRY(vornix_dcad_query_edge_discretization(dcad, curve.cad_edge.get(), &curve.input_discretization));
  }
  return VX_OK;
}

vx_status rescale(dravel_face& face, vec2 factors) {
  VX_TRY(keep_input_discretizations(face));
  const vec2 no_shift;
  const vornix_cad_face* old_face = face.cad_face.get();
  face.cad_face.reset(vx_allocated(vornix_cad_face_new_pafftrans(old_face, vx_get(vornix_cad_face_get_id, old_face),
                                                                 factors.data(), no_shift.data())));
  for (dravel_curve& curve : face.all_curves()) {
    if (const vornix_cad_edge* old_edge = curve.cad_edge.get()) {
      curve.cad_edge.reset(vx_allocated(vornix_cad_edge_new_afftrans(
          face.cad_face.get(), old_edge, vx_get(vornix_cad_edge_get_id, old_edge), factors.data(), no_shift.data())));
    }
    for (dravel_curve_point& point : curve.points) point.uv = scaled(point.uv, factors);
    dravel_curve_lengths(curve);
  }
  face.flags.set(dravel_face_flag::rescaled);
  face.scale = scaled(face.scale, factors);
  face.range = {scaled(face.range.min, factors), scaled(face.range.max, factors)};
  dravel_face_uv_box_update(face);
  return VX_OK;
}

bool has_no_width(const dravel_face& face, vec2 extent) {
  if (is_finite(extent) && std::min(extent.x, extent.y) >= kNoWidth) return false;
  dravel_info(face, 70, "1D  patch !!\n");
  return true;
}

bool is_line(const dravel_face& face, vec2 extent) {
  if (has_no_width(face, extent)) return true;
  const double ratio = extent.x / extent.y;
  if (std::min(extent.x, extent.y) >= kThinWidth || (ratio >= 1 / kLineRatio && ratio <= kLineRatio)) return false;
  dravel_info(face, 70, "1D  patch bis !!\n");
  return true;
}

// Makes a very elongated uv box square.
vx_status dravel_face_correct_box_ratio(dravel_face& face) {
  const vec2 extent = face.uv_box.extent();
  if (has_no_width(face, extent)) return VX_OK;
  const double ratio = extent.x / extent.y;
  dravel_trace(face, "?tg ratio0 @%ld : %e \n ", face.number, ratio);
  if (is_within(ratio, kToleratedBoxRatio)) return VX_OK;
  dravel_info(face, 70, "tg ratio0 @%ld : %e \n ", face.number, ratio);
  return rescale(face, extent.x > extent.y ? vec2{1, ratio} : vec2{extent.y / extent.x, 1});
}

vec2 extent_within_period(const dravel_face& face) {
  const auto [periodic, period] = face.periodicity();
  vec2 extent = face.uv_box.extent();
  for (const int axis : {0, 1}) {
    if (periodic[axis] && period[axis] > 0) extent[axis] = std::min(extent[axis], period[axis]);
  }
  return extent;
}

double sample_coordinate(const box2& box, int axis, int i) {
  return std::min(box.min[axis] + i * box.extent()[axis] / kSamples, box.max[axis]);
}

// The length in space of a line across the uv box.
std::optional<double> line_length(const dravel_face& face, int axis, int line) {
  vec2 uv;
  uv[1 - axis] = sample_coordinate(face.uv_box, 1 - axis, line);
  double length = 0;
  vec3 previous, point;
  for (int i = 0; i <= kSamples; ++i, previous = point) {
    uv[axis] = sample_coordinate(face.uv_box, axis, i);
    if (face.surface(uv, point) != VX_OK) return std::nullopt;
    if (i > 0) length += distance(point, previous);
  }
  return length;
}

// The mean speeds of the surface along u and v; nothing when they cannot be measured.
std::optional<vec2> surface_speeds(const dravel_face& face) {
  constexpr const char* kTraces[] = {"?tgrpu @%ld : %ld/%ld : %e\n ", "?tgrpv @%ld : %ld/%ld : %e\n "};
  vec2 speeds;
  for (const int axis : {1, 0}) {
    for (int line = 0; line < kSamples; ++line) {
      const std::optional<double> length = line_length(face, axis, line);
      if (!length) return std::nullopt;
      const double speed = *length / face.uv_box.extent()[axis];
      dravel_trace(face, kTraces[axis], face.number, line, kSamples, speed);
      speeds[axis] += speed / kSamples;
    }
  }
  if (is_finite(speeds) && speeds.x != 0 && speeds.y != 0) return speeds;
  dravel_trace(face, "?tg ratioe @%ld : %e %e \n ", face.number, speeds.x, speeds.y);
  return std::nullopt;
}

bool has_tiny_curve(const dravel_face& face) {
  for (const dravel_curve& curve : face.live_curves()) {
    if (curve.uv_length < kTinyUvLength * face.uv_diagonal) return true;
  }
  return false;
}

bool is_uneven(const dravel_face& face, vec2 extent, vec2 speeds) {
  const bool strict = has_tiny_curve(face);
  const double limit = strict ? kStrictRatio : kToleratedRatio;
  const double box_ratio = extent.x / extent.y, speed_ratio = speeds.x / speeds.y;
  dravel_trace(face, "?tg ratio @%ld : %e | %e | %e %e | %ld\n ", face.number, box_ratio, speed_ratio, speeds.x,
               speeds.y, strict);
  if (is_within(speed_ratio, limit) && is_within(box_ratio, limit)) return false;
  dravel_trace(face, "tg ratio @%ld : %e %e %ld \n ", face.number, box_ratio, speed_ratio, strict);
  return true;
}

// The factors that give both parameters the higher speed, as far as the box keeps a workable shape.
vec2 evening_factors(const dravel_face& face, vec2 extent, vec2 speeds) {
  vec2 factors = speeds / std::max(speeds.x, speeds.y);
  const auto box_ratio = [&] { return (factors.x * extent.x) / (factors.y * extent.y); };
  const double ratio = box_ratio();
  dravel_trace(face, "tg ratio adj @%ld : %e %e : %e \n ", face.number, factors.x, factors.y, ratio);
  if (is_within(ratio, kMaxBoxRatio)) return factors;

  if (ratio < 1) {
    factors.x *= 1 / kMaxBoxRatio / ratio;
  } else {
    factors.y *= ratio / kMaxBoxRatio;
  }
  dravel_trace(face, "tg ratio adj2 @%ld : %e %e : %e \n ", face.number, factors.x, factors.y, box_ratio());
  return factors;
}

}  // namespace

vx_status dravel_face_correct_tangent_ratio(dravel_face& face) {
  if (face.flags.any(dravel_face_flag::rescaled)) return VX_OK;
  const vec2 extent = extent_within_period(face);
  if (is_line(face, extent)) return VX_OK;
  const std::optional<vec2> speeds = surface_speeds(face);
  if (!speeds) return dravel_face_correct_box_ratio(face);
  return is_uneven(face, extent, *speeds) ? rescale(face, evening_factors(face, extent, *speeds)) : VX_OK;
}
