// Tangents, curvature and parameters of edges and wires.
#include "process/evaluation.h"

namespace {

// The first index from `from` on whose key reaches `value`; the last index when none does.
int first_reaching(std::span<const double> keys, int from, double value) {
  // The keys must ascend. The search stops short of the last key, so that its index is the
  // fallback: with keys 0, 1, 3, the value 2 gives index 2, and so does 9.
  return static_cast<int>(std::lower_bound(keys.begin() + from, keys.end() - 1, value) - keys.begin());
}

// The value at `key` on the segment that ends at index `end`; its start when the segment is empty.
double interpolate(std::span<const double> keys, std::span<const double> values, int end, double key) {
  // `end` must be at least 1. Between keys 1 and 3 with values 10 and 20, key 2 gives 15.
  const double width = keys[end] - keys[end - 1];
  const double fraction = width != 0.0 ? (key - keys[end - 1]) / width : 0.0;
  return values[end - 1] + (values[end] - values[end - 1]) * fraction;
}

// Takes the direction of the chord around `key`; at an inner point that is the chord after it.
// Keys outside the range fall on the first or last chord, because the search is kept between index
// 1 and the last.
vx_status chord_direction(const kelvra_support& support, std::span<const double> keys, double key, vec3& tangent) {
  const int last = support.count() - 1;
  int high = static_cast<int>(std::upper_bound(keys.begin() + 1, keys.end() - 1, key) - keys.begin());
  int low = high - 1;
  // Repeated points make empty chords.
  while (support.xyz(low) == support.xyz(high)) {
    // The window widens by a point on each side until its ends differ. Once it spans the whole
    // support and they still coincide, there is no direction to give.
    if (low == 0 && high == last) return VX_ERROR;
    low = std::max(low - 1, 0);
    high = std::min(high + 1, last);
  }
  tangent = normalized(support.xyz(high) - support.xyz(low));
  return VX_OK;
}

vx_status set_axes_along(const kelvra_support& support, double t, kelvra_metric& metric) {
  vec3 tangent;
  VX_TRY(kelvra_eval_curve_tangent(support, t, tangent));
  return kelvra_metric_set_tangent_axes(tangent, metric);
}

}  // namespace

vx_status kelvra_eval_edge_uv(const kelvra_edge& edge, double t, vec2& uv) {
  return vornix_cad_edge_curve(edge.handle, t, uv.data(), nullptr, nullptr);
}

// The length of the cross product over the cube of the speed. First and second derivatives (2, 0,
// 0) and (0, 2, 0) give 4 / 8 = 0.5, a circle of radius 2. Where the speed vanishes there is no
// value.
std::optional<double> kelvra_eval_curve_curvature(const vec3& first, const vec3& second) {
  const double speed = norm(first);
  const double speed_cubed = speed * speed * speed;
  if (speed_cubed == 0.0) return std::nullopt;
  return norm(cross(first, second)) / speed_cubed;
}

vx_status kelvra_eval_edge_curvature_radius(const kelvra_edge& edge, double t, const vec2& uv, double& radius) {
  const double smallest_curvature = edge.face->model->params->curvature_step;
  // The smallest curvature caps the radius and keeps straight edges from dividing by zero: 0.01
  // gives at most 100. Degenerate edges get this cap as their answer.
  radius = 1.0 / smallest_curvature;
  if (edge.flags.any(kelvra_edge_flag::degenerate)) return VX_OK;

  kelvra_surface_derivatives s;
  kelvra_curvatures unused;
  // Called for the surface derivatives; the curvatures themselves are not used.
  VX_TRY(kelvra_eval_principal_curvatures(*edge.face, uv, s, unused));
  vec2 d1, d2;
  VX_TRY(vornix_cad_edge_curve(edge.handle, t, nullptr, d1.data(), d2.data()));

  const vec3 first = s.su * d1.x + s.sv * d1.y;
  // The chain rule for a curve drawn on the surface: the terms in d1 come from the bending of the
  // surface, those in d2 from the bending of the curve in the parametric plane.
  const vec3 second =
      s.suu * (d1.x * d1.x) + s.suv * (2.0 * d1.x * d1.y) + s.svv * (d1.y * d1.y) + s.su * d2.x + s.sv * d2.y;
  radius = 1.0 / std::max(smallest_curvature, kelvra_eval_curve_curvature(first, second).value_or(0.0));
  return VX_OK;
}

// Goes from parameter to length on the source, scales it to the target's total, and goes back to a
// parameter there. `cursor` carries the place reached between calls, so successive values of `t`
// must not decrease.
vx_status kelvra_eval_map_edge_parameter(const kelvra_edge& source, const kelvra_edge& target, double t, int& cursor,
                                         double& mapped) {
  const kelvra_support& from = source.support;
  const kelvra_support& to = target.support;
  const int orientation = source.coorientation * target.coorientation;
  if (t <= from.t.front() || t >= from.t.back()) {
    // Ends map exactly onto ends, without rounding; opposite orientations exchange them.
    mapped = (t <= from.t.front()) == (orientation == 1) ? to.t.front() : to.t.back();
    return VX_OK;
  }

  const int end = first_reaching(from.t, cursor, t);
  // Interpolation reads the entry before `end`, and the scaling below divides by the source's
  // length.
  if (end == 0 || from.length() == 0.0) return VX_ERROR;
  // One step back, since the next parameter may lie in this same segment.
  cursor = end - 1;

  double length = interpolate(from.t, from.lengths, end, t);
  // At length 2.5 of 10 on an opposite source, 7.5 remains, which becomes 15 on a target of length
  // 20.
  if (orientation == -1) length = from.length() - length;
  // Repeated support points put inner parameters at length 0.
  length = std::max(0.0, length * to.length() / from.length());
  // The search starts at index 1 so that length 0 still has a segment to interpolate on.
  mapped = interpolate(to.lengths, to.t, first_reaching(to.lengths, 1, length), length);
  return VX_OK;
}

vx_status kelvra_eval_curve_tangent(const kelvra_support& support, double t, vec3& tangent) {
  return chord_direction(support, support.t, t, tangent);
}

vx_status kelvra_eval_curve_tangent_at_length(const kelvra_support& support, double length, vec3& tangent) {
  return chord_direction(support, support.lengths, length, tangent);
}

vx_status kelvra_metric_edge_axes(const kelvra_edge& edge, double t, kelvra_metric& metric) {
  // A degenerate edge has no extent to take a tangent from, so a fixed direction stands in for it.
  if (edge.flags.any(kelvra_edge_flag::degenerate)) return kelvra_metric_set_tangent_axes({1.0, 0.0, 0.0}, metric);
  return set_axes_along(edge.support, t, metric);
}

vx_status kelvra_metric_edge_axes(const kelvra_wire& wire, double t, kelvra_metric& metric) {
  return set_axes_along(wire.support, t, metric);
}
