/*
 * Moves a point in uv so that its surface point approaches a target. Each round solves for a step
 * from the current derivatives, tries it, retries it shortened if the distance did not fall, and
 * then corrects the derivatives from the observed move. A trial may be worse than its predecessor,
 * so the best point is kept apart from the current one.
 */
#include "util/projection.h"

#include "util/geometry.h"

namespace {

// Widens each side by 0.2 % of the extent: 0 to 10 becomes -0.02 to 10.02.
constexpr double kRangeMargin = 0.002;
// Replaces a step too small to change uv.
constexpr vec2 kNudge{0.001, -0.001};
constexpr double kMaxStepInExtents = 10;
constexpr double kShareToLowerBound = 1.1, kShareToUpperBound = 0.9;
constexpr double kDamping = 0.1;
constexpr double kDivergence = 1000;

// No value means that there is no usable step, which ends the search without an error.
std::optional<vec2> newton_step(const vx_projection& at, vec3 su, vec3 sv, vec3 target, const box2& bounds) {
  const auto solution = kelvra_mpp_solve_uv_least_squares(su, sv, target - at.xyz);
  if (!solution || !is_finite(*solution)) return std::nullopt;
  vec2 step = at.uv + *solution == at.uv ? kNudge : *solution;
  for (const int axis : {0, 1}) {
    // A component this long is dropped rather than shortened, while the other one may still move.
    if (std::abs(step[axis]) > kMaxStepInExtents * bounds.extent()[axis]) step[axis] = 0;
  }
  if (step == vec2{}) return std::nullopt;
  for (const int axis : {0, 1}) {
    if (at.uv[axis] + step[axis] < bounds.min[axis]) {
      // From 0.5 within 0 to 1, a step of -2 becomes -0.55, which the caller's clamp puts on the
      // bound; a step of 2 becomes 0.45 and stops at 0.95.
      step[axis] = kShareToLowerBound * (bounds.min[axis] - at.uv[axis]);
    } else if (at.uv[axis] + step[axis] > bounds.max[axis]) {
      step[axis] = kShareToUpperBound * (bounds.max[axis] - at.uv[axis]);
    }
  }
  return step;
}

vx_status evaluate(const vornix_cad_face* face, vec3 target, vec2 uv, vx_projection& trial) {
  trial.uv = uv;
  VX_TRY(vx_surface_point(face, uv, trial.xyz));
  trial.distance2 = distance2(trial.xyz, target);
  return VX_OK;
}

}  // namespace

box2 vx_projection_bounds(const vornix_cad_face* face) {
  const box2 range = vx_surface_range(face);
  const vec2 margin = kRangeMargin * range.extent();
  return {range.min - margin, range.max + margin};
}

vx_status vx_project_on_surface(const vornix_cad_face* face, vec3 target, vec2 start,
                                const vx_projection_search& search, vx_projection& result) {
  // A miss is still VX_OK; callers recognise it by the infinite distance that the new result gets
  // by default.
  if (!search.bounds.contains(start)) {
    result = {start, result.xyz};
    return VX_OK;
  }
  vx_projection current{start};
  vec3 su, sv;
  VX_TRY(vx_surface_point(face, start, current.xyz, su, sv));
  // Negated so that NaN derivatives are replaced too.
  if (!(norm2(su) < search.max_derivative2 && norm2(sv) < search.max_derivative2)) su = {1, 0, 0}, sv = {0, 1, 0};
  const double initial_distance2 = current.distance2 = distance2(current.xyz, target);

  vx_projection best = current;
  for (int i = 0; i < search.max_iterations && current.distance2 > search.tolerance2; ++i) {
    std::optional<vec2> step = newton_step(current, su, sv, target, search.bounds);
    if (!step) break;
    vx_projection trial;
    VX_TRY(evaluate(face, target, search.bounds.clamp(current.uv + *step), trial));
    if (!(trial.distance2 < current.distance2)) {
      *step *= kDamping;
      // The second trial also starts from `current`, with a tenth of the step, and replaces the
      // first even if it is no better.
      VX_TRY(evaluate(face, target, search.bounds.clamp(current.uv + *step), trial));
    }
    // Lets the distance grow within the ratio, and stops on NaN as well.
    if (!(trial.distance2 < search.abandon_ratio * current.distance2)) break;
    if (trial.distance2 < best.distance2) best = trial;
    if (norm2(*step) == 0) break;
    vx_broyden_update(su, sv, *step, trial.xyz - current.xyz);
    current = trial;
  }
  // Written only here, so that an evaluation failing earlier leaves the caller's result untouched.
  result = best;
  result.gain = initial_distance2 - best.distance2;
  return VX_OK;
}

vx_status kelvra_geom_project_on_face(const vornix_cad_face* face, vec3 target, vec2& uv, vec3& xyz, double tolerance2,
                                      double* improvement) {
  // Seeded with the caller's point, so that a start outside the bounds returns `uv` and `xyz`
  // unchanged with a gain of 0.
  vx_projection result{uv, xyz};
  const vx_projection_search search{
      .bounds = vx_projection_bounds(face), .tolerance2 = tolerance2, .abandon_ratio = kDivergence};
  VX_TRY(vx_project_on_surface(face, target, uv, search, result));
  uv = result.uv;
  xyz = result.xyz;
  if (improvement) *improvement = result.gain;
  return VX_OK;
}
