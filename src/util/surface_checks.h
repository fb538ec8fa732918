// Tests of a surface's first derivatives, shared by the sizes, the face mesher and the preprocessing.
#pragma once

#include "util/cad_access.h"
#include "util/vec.h"

// True when the two derivatives span no plane.
inline bool kelvra_eval_derivatives_degenerate(vec3 su, vec3 sv) {
  constexpr double kNegligible = 1e-20;
  if (!is_finite(su) || !is_finite(sv)) return true;
  double a = norm2(su), b = dot(su, sv), c = norm2(sv);
  const double largest = std::max({a, std::abs(b), c});
  if (largest == 0.0) return true;

  const double scale = 1.0 / largest;
  a *= scale, b *= scale, c *= scale;
  if (a < kNegligible || c < kNegligible) return true;
  const double pivot = a > std::abs(b) ? c - b * b / a : b - a * c / b;
  return std::abs(pivot) < kNegligible || norm2(cross(su, sv)) <= 0.0;
}

// True when a derivative is out of proportion with its reference, a squared norm. A reference of 0 tests nothing.
inline bool kelvra_eval_first_derivatives_irregular(vec3 su, vec3 sv, double reference_du2, double reference_dv2) {
  const auto is_irregular = [](vec3 derivative, double reference) {
    if (reference == 0.0) return false;
    const double ratio = norm2(derivative) / reference;
    return ratio > vx_square(700.0) || ratio < vx_square(0.07);
  };
  return is_irregular(su, reference_du2) || is_irregular(sv, reference_dv2);
}

// Whether a face's surface has no area, such as a torus without a tube or a sphere of radius 0: the surface is sampled
// at so many points along each parametric direction of the uv box, and has none below this share of the square of the
// 3D box's extent. The sum only grows, so that a surface with area shows it at its first samples. What cannot be told,
// a face without boxes or a surface that fails at a sample, counts as having area.
inline bool vx_surface_has_no_area(const vornix_cad_face* face, const box3& box, const box2& uv_box) {
  constexpr int kAreaSamples = 8;
  constexpr double kNoArea = 1e-12;
  if (box.empty() || uv_box.empty()) return false;
  const double least = kNoArea * norm2(box.extent());
  const vec2 step = uv_box.extent() / kAreaSamples;
  double area = 0;
  for (int i = 0; i < kAreaSamples; ++i) {
    for (int j = 0; j < kAreaSamples; ++j) {
      vec3 xyz, su, sv;
      const vec2 uv = uv_box.min + vec2{(i + 0.5) * step.x, (j + 0.5) * step.y};
      if (vx_surface_point(face, uv, xyz, su, sv) != VX_OK) return false;
      area += norm(cross(su, sv)) * step.x * step.y;
      if (!(area <= least)) return false;  // above it, or not a number
    }
  }
  return true;
}
