// Derivatives and curvatures of faces, also at and near their singular points.
#include "process/evaluation.h"
#include "process/process.h"
#include "util/surface_checks.h"

namespace {

// The search for regular derivatives: rings around the point, a thousandth of the parametric box apart.
constexpr int kSearchRings = 10;
// Ten rings of this step reach at most one hundredth of the box away from the point along each
// axis.
constexpr double kSearchStep = 0.001;
constexpr std::array<vec2, 8> kSearchDirections{{{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};

// Stands in for a divisor of zero.
constexpr double kTinyDivisor = 1e-8;

// Both outputs are optional: null pointers are handed on for the point, the derivatives or both.
vx_status evaluate(vornix_cad_face* face, const vec2& uv, vec3* xyz, kelvra_surface_derivatives* d) {
  double* point = xyz ? xyz->data() : nullptr;
  if (!d) return vornix_cad_face_surface(face, uv.data(), point, nullptr, nullptr, nullptr, nullptr, nullptr);
  return vornix_cad_face_surface(face, uv.data(), point, d->su.data(), d->sv.data(), d->suu.data(), d->suv.data(),
                                 d->svv.data());
}

// Leaves `derivatives` as they were on failure.
bool try_evaluate(const kelvra_face& face, const vec2& uv, kelvra_surface_derivatives& derivatives) {
  // Works on local copies because an evaluation that fails may already have written part of its
  // output.
  vec3 xyz;
  kelvra_surface_derivatives found;
  if (kelvra_eval_face_surface_robust(face.handle, uv, &xyz, &found) != VX_OK) return false;
  derivatives = found;
  return true;
}

bool is_degenerate(const kelvra_surface_derivatives& d) { return kelvra_eval_derivatives_degenerate(d.su, d.sv); }

// Degeneracy is tested first, so the comparison with the usual values of the face sees only usable
// first derivatives.
bool is_regular(const kelvra_surface_derivatives& d, const kelvra_face& face) {
  return !is_degenerate(d) && !kelvra_eval_second_derivatives_irregular(d, face);
}

// The mean and spread are those of squared norms, the spread being the largest less the smallest
// sample. With a mean of 1 and a spread of 0.5, a value of 6.5 is an outlier as 5.5 exceeds 5,
// while 5 is not. A mean of zero turns the test off, and the two fixed limits keep tiny values
// from counting.
bool is_outlier(const vec3& second_derivative, double mean, double spread) {
  constexpr double kSmallestNorm2 = 0.01, kSmallestDeviation = 0.1, kSpreads = 10.0;
  const double value = norm2(second_derivative);
  const double deviation = std::abs(value - mean);
  return mean != 0.0 && value > kSmallestNorm2 && deviation > kSmallestDeviation && deviation > kSpreads * spread;
}

// Leaves in `derivatives` the first regular ones, or else the last that could be evaluated.
void search_around(const kelvra_face& face, const vec2& uv, kelvra_surface_derivatives& derivatives) {
  // The step follows the box on each axis, so a long and narrow parametric domain is searched in
  // proportion.
  const vec2 step = kSearchStep * face.uv_box.extent();
  std::array<bool, kSearchDirections.size()> blocked{};
  for (int ring = 1; ring <= kSearchRings; ++ring) {
    for (size_t k = 0; k < kSearchDirections.size(); ++k) {
      const vec2 offset = ring * kSearchDirections[k];
      const vec2 neighbour = uv + vec2{offset.x * step.x, offset.y * step.y};
      // A direction that has left the box stays blocked, as going further the same way cannot lead
      // back in.
      if (!face.uv_box.contains(neighbour)) blocked[k] = true;
      if (blocked[k]) continue;

      if (!try_evaluate(face, neighbour, derivatives)) {
        kelvra_say(*face.model->process, "Warning error in evaluation of the CAD\n");
      } else if (is_regular(derivatives, face)) {
        return;
      }
    }
  }
}

// A solution of row . direction = 0.
vec2 null_direction(const vec2& row) {
  // Every direction solves a zero row, so a fixed one is returned.
  if (row == vec2{}) return {1.0, 0.0};
  // Dividing by the larger component avoids a zero divisor and keeps the result within 1. The row
  // (2, 1) gives (-0.5, 1), and 2 * -0.5 + 1 = 0.
  return std::abs(row.x) > std::abs(row.y) ? vec2{-row.y / row.x, 1.0} : vec2{1.0, -row.x / row.y};
}

double largest_component(const vec2& v) { return std::max(std::abs(v.x), std::abs(v.y)); }

}  // namespace

// Tries the point as given and, only if that fails, a second time after the library's range check
// has had a chance to adjust it. The status is that of the last attempt.
vx_status kelvra_eval_face_surface_robust(vornix_cad_face* face, const vec2& uv, vec3* xyz,
                                          kelvra_surface_derivatives* derivatives) {
  if (evaluate(face, uv, xyz, derivatives) == VX_OK) return VX_OK;
  // The range check works on a copy, so the caller's uv stays as it is.
  vec2 in_range = uv;
  vornix_cad_face_check_point_parametric_range(face, in_range.data(), nullptr);
  return evaluate(face, in_range, xyz, derivatives);
}

// Depends on the statistics that kelvra_face_sample_surface leaves in the face. One derivative out
// of line is enough.
bool kelvra_eval_second_derivatives_irregular(const kelvra_surface_derivatives& derivatives, const kelvra_face& face) {
  const kelvra_derivative_statistics& usual = face.derivatives;
  return kelvra_eval_first_derivatives_irregular(derivatives.su, derivatives.sv, usual.mean_du2, usual.mean_dv2) ||
         is_outlier(derivatives.suu, usual.second_means[0], usual.second_spreads[0]) ||
         is_outlier(derivatives.suv, usual.second_means[1], usual.second_spreads[1]) ||
         is_outlier(derivatives.svv, usual.second_means[2], usual.second_spreads[2]);
}

// Tries the point itself, then its surroundings. VX_OK does not imply regular derivatives, so
// callers must look at `regular` too.
vx_status kelvra_eval_regular_derivatives(const kelvra_face& face, const vec2& uv,
                                          kelvra_surface_derivatives& derivatives, bool& regular) {
  derivatives = {};  // degenerate, should the evaluation fail
  if (!try_evaluate(face, uv, derivatives)) {
    kelvra_say(*face.model->process, "Warning error in evaluation of the CAD - 1\n");
  }
  regular = is_regular(derivatives, face);
  if (regular) return VX_OK;

  search_around(face, uv, derivatives);
  // Weaker than the test above: outliers found near the point are accepted as long as the first
  // derivatives are not degenerate.
  regular = !is_degenerate(derivatives);
  // Evaluates the point itself again, so that the caller does not get the derivatives of some
  // neighbour.
  return regular ? VX_OK : kelvra_eval_face_surface_robust(face.handle, uv, nullptr, &derivatives);
}

// The normal is that of sv x su, so the signs of the curvatures are opposite to those for su x sv.
// For e = g = 1, f = m = n = 0 and l = 0.5, a cylinder of radius 2, p is -0.5 and the root 0.5,
// which gives the curvatures 0 and 0.5.
kelvra_curvatures kelvra_eval_curvatures(const kelvra_surface_derivatives& derivatives, bool with_directions) {
  const auto& [su, sv, suu, suv, svv] = derivatives;
  const vec3 area = cross(sv, su);
  const double area_norm = norm(area);
  const vec3 normal = area / (area_norm > 0.0 ? area_norm : kTinyDivisor);

  // The two fundamental forms.
  const double e = norm2(su), f = dot(su, sv), g = norm2(sv);
  const double l = dot(normal, suu), m = dot(normal, suv), n = dot(normal, svv);
  const double determinant = e * g - f * f != 0.0 ? e * g - f * f : kTinyDivisor;

  // The curvatures are the roots of k^2 + p k + gaussian.
  const double gaussian = (l * n - m * m) / determinant;
  const double p = (2.0 * f * m - e * n - g * l) / determinant;
  // Rounding can push the discriminant just below zero where both curvatures are equal, and the
  // square root would then be NaN.
  const double root = std::sqrt(std::max(0.0, p * p - 4.0 * gaussian));
  kelvra_curvatures curvatures;
  // The root is not negative, so the first value is never the larger by sign; its magnitude may
  // be.
  curvatures.values = {(-p - root) / 2.0, (root - p) / 2.0};
  if (!with_directions) return curvatures;

  // The rows of the shape operator less the first curvature are parallel; the larger is the more accurate.
  const double k1 = curvatures.values[0];
  const vec2 row1{(g * l - f * m) / determinant - k1, (g * m - f * n) / determinant};
  const vec2 row2{(e * m - f * l) / determinant, (e * n - f * m) / determinant - k1};
  const vec2 first = null_direction(largest_component(row1) > largest_component(row2) ? row1 : row2);
  // The second direction is orthogonal to the first in the metric e, f, g, hence in space, though
  // not always in the parametric plane. In the cylinder example the first is (0, 1) and the second
  // (-1, 0).
  curvatures.directions = {first, vec2{-(f * first.x + g * first.y), e * first.x + f * first.y}};
  return curvatures;
}

// Fails only when even the plain evaluation of the point fails. Degenerate derivatives still give
// VX_OK, with a substitute curvature.
vx_status kelvra_eval_principal_curvatures(const kelvra_face& face, const vec2& uv,
                                           kelvra_surface_derivatives& derivatives, kelvra_curvatures& curvatures) {
  const kelvra_process& process = *face.model->process;
  bool regular = false;
  VX_TRY(kelvra_say_on_failure(process, kelvra_eval_regular_derivatives(face, uv, derivatives, regular),
                               "ZERO || Did not find to compute regular derivatives around the point\n"));
  if (regular) {
    curvatures = kelvra_eval_curvatures(derivatives, process.params.anisotropic);
  } else {
    kelvra_say(process, "Did not succeed in computing kappa and derivatives...\n");
    // Both values equal the lower bound used by kelvra_eval_smallest_radius, so a positive step
    // leads there to a radius of 1 / curvature_step.
    curvatures = {.values = {process.params.curvature_step, process.params.curvature_step}};
  }
  return VX_OK;
}

// With a step of 0.01, the curvatures -0.5 and 0.1 give a radius of 2, and a flat point gives 100.
// A result of 0 means that no curvature was found and no step set, not a very small radius.
double kelvra_eval_smallest_radius(const kelvra_params& params, const kelvra_curvatures& curvatures) {
  const double largest =
      std::max({params.curvature_step, std::abs(curvatures.values[0]), std::abs(curvatures.values[1])});
  return largest != 0.0 ? 1.0 / largest : 0.0;
}

// Leaves `radius` unchanged on failure.
vx_status kelvra_eval_face_curvature_radius(const kelvra_face& face, const vec2& uv, double& radius) {
  kelvra_surface_derivatives derivatives;
  kelvra_curvatures curvatures;
  VX_TRY(kelvra_eval_principal_curvatures(face, uv, derivatives, curvatures));
  radius = kelvra_eval_smallest_radius(*face.model->params, curvatures);
  return VX_OK;
}
