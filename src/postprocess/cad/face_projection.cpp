/*
 * Finds the (u, v) of a target point by least-squares steps on the derivatives su and sv. These
 * are taken at the start and then corrected by Broyden updates from the points visited, which
 * spares further derivative evaluations. The first search accepts a step only if it comes nearer,
 * and uses restarts to get out of a local minimum. The second takes its steps undamped and is
 * bounded by a count of evaluations.
 */
#include "postprocess/cad/face_projection.h"

#include "util/geometry.h"

namespace {

constexpr int kMaxDescentSteps = 150;
constexpr int kMaxHalvings = 15;
constexpr vec2 kRestartDirections[] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}, {0, 1}, {0, -1}, {1, 0}, {-1, 0}};

constexpr int kMaxEvaluations = 20;
// A step that vanishes short of the target is pushed aside.
constexpr double kVanishingStep = 1e-15;
constexpr vec2 kNudge = {0.01, 0.01};

// best refers to the caller's result and changes only for a nearer point, so it stays valid when a
// later step fails. su and sv carry over from one run to the next.
struct descent {
  const vornix_cad_face* face;
  vec3 target;
  double tolerance2;
  vx_projection& best;
  vec3 su = {}, sv = {};

  bool has_arrived() const { return best.distance2 <= tolerance2; }
  std::optional<vec2> newton_step() const { return kelvra_mpp_solve_uv_least_squares(su, sv, target - best.xyz); }

  // Takes the step, halved as often as it needs to come nearer.
  vx_status advance(vec2 step, bool& advanced) {
    advanced = false;
    // A step that no longer changes (u, v) cannot come nearer, nor can its halves.
    for (int i = 0; i <= kMaxHalvings && !advanced && best.uv + step != best.uv; ++i, step /= 2) {
      vec3 xyz;
      VX_TRY(vx_surface_point(face, best.uv + step, xyz));
      advanced = distance2(xyz, target) < best.distance2;
      if (!advanced) continue;
      // Must come before best is replaced, as it needs the move from the old point to the new.
      vx_broyden_update(su, sv, step, xyz - best.xyz);
      best = {best.uv + step, xyz, distance2(xyz, target)};
    }
    return VX_OK;
  }

  // Being unable to come nearer ends the run with VX_OK, and a run that starts within the
  // tolerance does nothing.
  vx_status run(vec2 first_step) {
    for (int i = 0; i < kMaxDescentSteps && !has_arrived(); ++i) {
      const std::optional<vec2> step = i == 0 ? first_step : newton_step();
      if (!step) return VX_ERROR;
      bool advanced = false;
      VX_TRY(advance(*step, advanced));
      if (!advanced) break;
    }
    return VX_OK;
  }
};

vx_status evaluate_in_range(const vornix_cad_face* face, vec2& uv, vec3& xyz) {
  int32_t clamped = 0;
  VX_TRY(vornix_cad_face_check_point_parametric_range(face, uv.data(), &clamped));
  return vx_surface_point(face, uv, xyz);
}

}  // namespace

double kelvra_mpp_centroid_deviation2(const vornix_cad_face* face, const std::array<vec2, 3>& uv,
                                      const std::array<vec3, 3>& xyz, double tolerance2) {
  const vec3 centroid = (xyz[0] + xyz[1] + xyz[2]) / 3;
  vx_projection nearest;
  // A failed search is tolerated, because nearest still holds the smallest distance found.
  vx_tolerate(kelvra_mpp_project_on_face_newton(face, uv, (uv[0] + uv[1] + uv[2]) / 3, centroid, tolerance2, nearest));
  return nearest.distance2;
}

vx_status kelvra_mpp_project_on_face_newton(const vornix_cad_face* face, const std::array<vec2, 3>& reference,
                                            vec2 start, vec3 target, double tolerance2, vx_projection& best) {
  best = {start, {}};
  descent search{face, target, tolerance2, best};
  VX_TRY(vx_surface_point(face, start, best.xyz, search.su, search.sv));
  best.distance2 = distance2(best.xyz, target);

  const std::optional<vec2> first_step = search.newton_step();
  if (!first_step) return VX_ERROR;
  VX_TRY(search.run(*first_step));

  const auto& [a, b, c] = reference;
  const double shortest_side = std::min({distance(a, b), distance(b, c), distance(c, a)});
  // Each restart leaves from the best point so far. With a shortest side of 0.2, the first tries a
  // step of (0.2, 0.2) and then its halves. A side of zero moves nothing, so nothing is tried.
  for (const vec2 direction : kRestartDirections) VX_TRY(search.run(shortest_side * direction));
  return VX_OK;
}

vx_status kelvra_mpp_project_on_face_from_uv(const vornix_cad_face* face, vec3 target, vec3 su, vec3 sv,
                                             double tolerance, vec2& uv, int* evaluations) {
  int ignored = 0;
  int& count = evaluations ? *evaluations : ignored;
  const auto is_reached = [&](vec3 point) { return distance2(point, target) <= vx_square(tolerance); };

  count = 1;
  vec3 xyz;
  VX_TRY(evaluate_in_range(face, uv, xyz));
  while (!is_reached(xyz) && count < kMaxEvaluations) {
    std::optional<vec2> step = kelvra_mpp_solve_uv_least_squares(su, sv, target - xyz);
    if (!step) return VX_ERROR;
    // A zero step would evaluate the same point again until the count ran out.
    if (std::abs(step->x) < kVanishingStep && std::abs(step->y) < kVanishingStep) *step += kNudge;

    const vec3 previous = xyz;
    uv += *step;
    VX_TRY(evaluate_in_range(face, uv, xyz));
    // The evaluation that arrives is not counted: arriving on the first step leaves 1, while 20
    // means that the target was not reached. The status is VX_OK in both cases.
    if (!is_reached(xyz)) ++count;
    vx_broyden_update(su, sv, *step, xyz - previous);
  }
  return VX_OK;
}
