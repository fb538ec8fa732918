// Wanted sizes with a direction. Records are in single precision; computations are done in double precision.
// Wherever there is an `out`, it may be one of the inputs.
#pragma once

#include <array>
#include <cstdint>

#include "util/status.h"
#include "util/vec.h"

// Of two metrics that are intersected, the one with the higher priority keeps its axes.
enum kelvra_metric_priority : uint32_t {
  kelvra_priority_default = 0,
  kelvra_priority_geometric = 1,
  kelvra_priority_imposed = 2,
};

inline constexpr float kelvra_unset_size = -1.0f;

// An orthonormal frame and a size along each of its axes.
struct kelvra_metric {
  vec3f axis1, axis2;
  std::array<float, 3> h{};
  uint32_t priority = kelvra_priority_default;

  static constexpr kelvra_metric isotropic(double size, uint32_t priority = kelvra_priority_default) {
    const auto s = static_cast<float>(size);
    return {{1, 0, 0}, {0, 1, 0}, {s, s, s}, priority};
  }

  // Axis i, from 0; the third is the cross product of the other two.
  vec3 axis(int i) const { return i == 0 ? axis1.wide() : i == 1 ? axis2.wide() : cross(axis1.wide(), axis2.wide()); }
  float min_size() const { return std::min({h[0], h[1], h[2]}); }
  float max_size() const { return std::max({h[0], h[1], h[2]}); }

  // An isotropic run keeps its size in the record's first number and reads nothing else.
  float& iso() { return axis1.x; }
  float iso() const { return axis1.x; }

  bool operator==(const kelvra_metric&) const = default;
};

// A symmetric tensor: m11, m12, m13, m22, m23, m33.
using kelvra_tensor = std::array<float, 6>;

// Gives the metric the unit `tangent` as first axis and a normal to it as second. Fails on a tangent that has none.
vx_status kelvra_metric_set_tangent_axes(vec3 tangent, kelvra_metric& metric);

// No size may exceed the smallest divided by `inverse_ratio`; 0 is no limit.
void kelvra_metric_limit_ratio(double inverse_ratio, kelvra_metric& metric);

// Brings each size within the bounds, then limits their ratio.
void kelvra_metric_clamp(double min_size, double max_size, double inverse_ratio, kelvra_metric& metric);

// Fails, leaving `out` as it is, unless the tensor is positive definite. The priority is kept.
vx_status kelvra_metric_from_tensor(const kelvra_tensor& tensor, kelvra_metric& out);
vx_status kelvra_metric_from_tensor(const double tensor[6], kelvra_metric& out);

// Fails when a size is 0.
vx_status kelvra_metric_to_tensor(const kelvra_metric& metric, kelvra_tensor& out);

// The size along a unit direction; 0, after a warning on standard output, for a degenerate metric.
double kelvra_metric_size_along(const kelvra_metric& metric, vec3 direction);

// These three give `out` the axes of `a`, and along each the smaller, the larger or the sum of both sizes. Only the
// intersection also takes the priority of `a`.
void kelvra_metric_intersect(const kelvra_metric& a, const kelvra_metric& b, kelvra_metric& out);
void kelvra_metric_unite(double inverse_ratio, const kelvra_metric& a, const kelvra_metric& b, kelvra_metric& out);
void kelvra_metric_add(const kelvra_metric& a, const kelvra_metric& b, kelvra_metric& out);

// Whether an axis of `a` is neither parallel nor perpendicular to the frame of `b`.
bool kelvra_metric_axes_differ(const kelvra_metric& a, const kelvra_metric& b, double tolerance);

// The sizes of `a` on axes halfway to the nearest ones of `b`; these are not quite orthogonal. The priority is kept.
void kelvra_metric_blend_axes(const kelvra_metric& a, const kelvra_metric& b, kelvra_metric& out);
