// Tests of a surface's first derivatives, shared by the sizes and the face mesher.
#pragma once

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
