/*
 * Converts metrics between axes with sizes and tensors, and combines pairs of them. A size h along
 * an axis corresponds to an eigenvalue 1/h² of the tensor, which both conversions and the size
 * along a direction rely on. The combinations measure `b` along the axes of `a`, so swapping the
 * inputs can change the result.
 */
#include "util/metric.h"

#include "util/eigen.h"
#include "util/format.h"

namespace {

template <class Combine>
void combine_sizes(const kelvra_metric& a, const kelvra_metric& b, kelvra_metric& out, Combine combine) {
  // Built aside because `out` may be `a` or `b`, which the loop still reads.
  kelvra_metric result{a.axis1, a.axis2, {}, out.priority};
  for (int i = 0; i < 3; ++i) {
    result.h[i] = static_cast<float>(combine(double{a.h[i]}, kelvra_metric_size_along(b, a.axis(i))));
  }
  out = result;
}

bool has_zero_size(const kelvra_metric& m) { return m.h[0] == 0 || m.h[1] == 0 || m.h[2] == 0; }

// The index of the frame vector most parallel to `axis`, `taken` aside.
int nearest_axis(vec3 axis, const std::array<vec3, 3>& frame, int taken) {
  // With `taken` at 0 the search starts from 1, so the taken vector is never the answer; -1
  // excludes nothing.
  int best = taken == 0 ? 1 : 0;
  for (int i = best + 1; i < 3; ++i) {
    if (i != taken && std::abs(dot(axis, frame[i])) > std::abs(dot(axis, frame[best]))) best = i;
  }
  return best;
}

// The sign of an axis carries no meaning, so `other` is first turned towards `axis`; otherwise
// nearly opposite vectors would have a midpoint close to zero.
vec3f halfway(vec3 axis, vec3 other) {
  return narrow(normalized(midpoint(axis, dot(axis, other) > 0 ? other : -other)));
}

}  // namespace

vx_status kelvra_metric_set_tangent_axes(vec3 tangent, kelvra_metric& metric) {
  // A zero component makes its coordinate axis a normal: (0.6, 0, 0.8) gets (0, 1, 0). Otherwise
  // (0, -z, y) is one, since -yz + zy = 0.
  const vec3 normal = tangent.x == 0   ? vec3{1, 0, 0}
                      : tangent.y == 0 ? vec3{0, 1, 0}
                      : tangent.z == 0 ? vec3{0, 0, 1}
                                       : vec3{0, -tangent.z, tangent.y};
  if (!(norm2(normal) > 0)) return VX_ERROR;
  metric.axis1 = narrow(tangent);
  metric.axis2 = narrow(normalized(normal));
  return VX_OK;
}

void kelvra_metric_limit_ratio(double inverse_ratio, kelvra_metric& metric) {
  if (!(inverse_ratio > 0)) return;
  // Sizes 1, 2 and 50 with an inverse ratio of 0.1 have the limit 10 and become 1, 2 and 10.
  const double limit = metric.min_size() / inverse_ratio;
  for (float& h : metric.h) {
    if (h > limit) h = static_cast<float>(limit);
  }
}

void kelvra_metric_clamp(double min_size, double max_size, double inverse_ratio, kelvra_metric& metric) {
  for (float& h : metric.h) {
    if (h < min_size) h = static_cast<float>(min_size);
    if (h > max_size) h = static_cast<float>(max_size);
  }
  // Comes last because it depends on the clamped smallest size: 0.01, 5 and 100 within 0.1 to 20
  // become 0.1, 5 and 20, then 0.1, 1 and 1 at 0.1.
  kelvra_metric_limit_ratio(inverse_ratio, metric);
}

vx_status kelvra_metric_from_tensor(const kelvra_tensor& tensor, kelvra_metric& out) {
  const auto [m11, m12, m13, m22, m23, m33] = tensor;
  const auto eigen = kelvra_geom_sym3_eigen({{{m11, m12, m13}, {m12, m22, m23}, {m13, m23, m33}}});
  if (!eigen || !(eigen->values.x > 0 && eigen->values.y > 0 && eigen->values.z > 0)) return VX_ERROR;
  out.axis1 = narrow(eigen->vectors[0]);
  out.axis2 = narrow(eigen->vectors[1]);
  // An eigenvalue of 0.25 is a size of 2. The third eigenvector is not stored: axis(2) rebuilds
  // it, up to its sign, as a cross product.
  for (int i = 0; i < 3; ++i) out.h[i] = static_cast<float>(std::sqrt(1 / eigen->values[i]));
  return VX_OK;
}

vx_status kelvra_metric_from_tensor(const double tensor[6], kelvra_metric& out) {
  kelvra_tensor rounded;
  std::transform(tensor, tensor + rounded.size(), rounded.begin(), [](double m) { return static_cast<float>(m); });
  return kelvra_metric_from_tensor(rounded, out);
}

vx_status kelvra_metric_to_tensor(const kelvra_metric& metric, kelvra_tensor& out) {
  if (has_zero_size(metric)) return VX_ERROR;
  const std::array axes{metric.axis(0), metric.axis(1), metric.axis(2)};
  float* entry = out.data();
  // Walks the upper triangle row by row, which is the entry order of kelvra_tensor.
  for (int row = 0; row < 3; ++row) {
    for (int column = row; column < 3; ++column) {
      double sum = 0;
      for (int i = 0; i < 3; ++i) sum += 1 / vx_square(metric.h[i]) * axes[i][row] * axes[i][column];
      *entry++ = static_cast<float>(sum);
    }
  }
  return VX_OK;
}

double kelvra_metric_size_along(const kelvra_metric& metric, vec3 direction) {
  // Equal sizes need no axes, and come back without rounding.
  if (metric.h[0] == metric.h[1] && metric.h[1] == metric.h[2]) return metric.h[0];
  if (!has_zero_size(metric)) {
    double length2 = 0;
    // Halfway between axes of sizes 1 and 2, the sum is 0.5 + 0.125 = 0.625 and the size about
    // 1.26.
    for (int i = 0; i < 3; ++i) length2 += vx_square(dot(direction, metric.axis(i)) / metric.h[i]);
    if (length2 > 0) return 1 / std::sqrt(length2);
  }
  return 0;  // a metric with a zero size has no length along any direction
}

void kelvra_metric_intersect(const kelvra_metric& a, const kelvra_metric& b, kelvra_metric& out) {
  combine_sizes(a, b, out, [](double x, double y) { return std::min(x, y); });
  out.priority = a.priority;
}

void kelvra_metric_unite(double inverse_ratio, const kelvra_metric& a, const kelvra_metric& b, kelvra_metric& out) {
  combine_sizes(a, b, out, [](double x, double y) { return std::max(x, y); });
  kelvra_metric_limit_ratio(inverse_ratio, out);
}

void kelvra_metric_add(const kelvra_metric& a, const kelvra_metric& b, kelvra_metric& out) {
  combine_sizes(a, b, out, [](double x, double y) { return x + y; });
}

bool kelvra_metric_axes_differ(const kelvra_metric& a, const kelvra_metric& b, double tolerance) {
  // Two axes are enough: when both line up with the frame of `b`, so does the third.
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double cosine = std::abs(dot(a.axis(i), b.axis(j)));
      // With a tolerance of 0.1, a turn of 5 degrees about a shared axis gives cosines 0.996 and
      // 0.087 and passes as aligned; 10 degrees gives 0.174 and differs.
      if (cosine > tolerance && cosine < 1 - tolerance) return true;
    }
  }
  return false;
}

void kelvra_metric_blend_axes(const kelvra_metric& a, const kelvra_metric& b, kelvra_metric& out) {
  const std::array frame{b.axis(0), b.axis(1), normalized(b.axis(2))};
  // Excluding `first` keeps both axes of `a` from being drawn to the same vector of `b`.
  const int first = nearest_axis(a.axis(0), frame, -1), second = nearest_axis(a.axis(1), frame, first);
  out = {halfway(a.axis(0), frame[first]), halfway(a.axis(1), frame[second]), a.h, out.priority};
}
