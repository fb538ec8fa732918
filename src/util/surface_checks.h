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

namespace vx_detail {

// A surface is sampled at the centres of a grid of cells over its uv box, so many along each direction.
constexpr int kAreaSamples = 8;

// Visits the samples row by row until `visit` answers false; answers whether it never did.
template <class Visit>
bool each_area_sample(const box2& uv_box, Visit visit) {
  const vec2 step = uv_box.extent() / kAreaSamples;
  for (int i = 0; i < kAreaSamples; ++i) {
    for (int j = 0; j < kAreaSamples; ++j) {
      if (!visit(uv_box.min + vec2{(i + 0.5) * step.x, (j + 0.5) * step.y})) return false;
    }
  }
  return true;
}

}  // namespace vx_detail

// Whether a face's surface has no area, such as a torus without a tube or a sphere of radius 0: it has none below this
// share of the square of the 3D box's extent. The sum only grows, so that a surface with area shows it at its first
// samples. What cannot be told, a face without boxes or a surface that fails at a sample, counts as having area.
inline bool vx_surface_has_no_area(const vornix_cad_face* face, const box3& box, const box2& uv_box) {
  constexpr double kNoArea = 1e-12;
  if (box.empty() || uv_box.empty()) return false;
  const double least = kNoArea * norm2(box.extent());
  const vec2 cell = uv_box.extent() / vx_detail::kAreaSamples;
  double area = 0;
  return vx_detail::each_area_sample(uv_box, [&](vec2 uv) {
    vec3 xyz, su, sv;
    if (vx_surface_point(face, uv, xyz, su, sv) != VX_OK) return false;
    area += norm(cross(su, sv)) * cell.x * cell.y;
    return area <= least;  // above it, or not a number, ends the sampling
  });
}

// The box of the surface's points at the samples of vx_surface_has_no_area: how far the surface itself reaches, where
// the edges of a face tell nothing of its size. Empty when a sample fails.
inline box3 vx_surface_sampled_box(const vornix_cad_face* face, const box2& uv_box) {
  box3 box;
  if (uv_box.empty()) return box;
  const bool evaluated = vx_detail::each_area_sample(uv_box, [&](vec2 uv) {
    vec3 xyz;
    if (vx_surface_point(face, uv, xyz) != VX_OK) return false;
    box.add(xyz);
    return true;
  });
  return evaluated ? box : box3{};
}
