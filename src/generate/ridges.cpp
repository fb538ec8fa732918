/*
 * Flags as ridges the edges where two faces meet at no less than the process's angle. Each curve
 * is tested once, by comparing the outward normals of its two faces at matching parameters, and
 * the verdict goes to all its uses. A failed evaluation stops the stage and leaves the flags
 * assigned so far.
 */
#include "generate/generate.h"
#include "process/evaluation.h"
#include "process/process.h"
#include "util/cad_access.h"

namespace {

constexpr int kSampleCount = 5;

// Fails where the surface has no normal.
vx_status outward_normal(const kelvra_edge& edge, double t, vec3& normal) {
  vec2 uv;
  vec3 point, su, sv;
  VX_TRY(kelvra_eval_edge_uv(edge, t, uv));
  VX_TRY(vx_surface_point(edge.face->handle, uv, point, su, sv));
  normal = normalized(cross(su, sv));
  if (edge.face->orientation == VORNIX_ORIENTATION_REVERSED) normal = -normal;
  return norm2(normal) > 0 ? VX_OK : VX_ERROR;
}

// `sharp` must come in false, or no sample is taken. One sharp sample settles the answer; on a
// range from 0 to 6 the samples are 1, 2, 3, 4 and 5, never the ends.
vx_status faces_meet_sharply(const kelvra_edge& first, const kelvra_edge& second, double degrees, bool& sharp) {
  const auto [tmin, tmax] = vx_get(vornix_cad_edge_get_range, first.handle);
  if (degrees < 0 || tmax == tmin) return VX_ERROR;

  // With pi rounded to six decimals the limit would lie above the angle asked for, and faces meeting at exactly that
  // angle, as the right angles of a box, would be no ridge.
  const double limit = std::cos(vx_radians(degrees));
  int cursor = 0;
  for (int k = 1; k <= kSampleCount && !sharp; ++k) {
    const double t = tmin + k / (kSampleCount + 1.0) * (tmax - tmin);
    double second_t = 0;
    vec3 first_normal, second_normal;
    VX_TRY(outward_normal(first, t, first_normal));
    VX_TRY(kelvra_eval_map_edge_parameter(first, second, t, cursor, second_t));
    VX_TRY(outward_normal(second, second_t, second_normal));
    // Rounding can lift the product of two unit normals above 1. At 0 degrees the limit is 1, and
    // without the clamp coplanar faces could miss it.
    sharp = limit >= std::clamp(dot(first_normal, second_normal), -1.0, 1.0);
  }
  return VX_OK;
}

bool is_in_scope(const kelvra_face& face) {
  return vx_get(vornix_cad_face_query_property, face.handle, VORNIX_FACE_REFINE_RIDGES) != 0;
}

vx_status test_ridge(const kelvra_process& process, const kelvra_curve& curve, bool& ridge) {
  const bool scoped = process.flags.any(kelvra_process_flag::scoped_ridge_refinement);
  if (curve.uses.size() != 2) {
    ridge = !scoped;
    return VX_OK;
  }
  const kelvra_edge &first = *curve.uses[0], &second = *curve.uses[1];
  // A curve used twice by one face is no ridge: `ridge` keeps the caller's false.
  if (first.face == second.face) return VX_OK;
  if (scoped && !(is_in_scope(*first.face) && is_in_scope(*second.face))) return VX_OK;
  return faces_meet_sharply(first, second, process.refined_ridges_angle, ridge);
}

}  // namespace

vx_status kelvra_generate_refine_ridges(kelvra_cad_model& model) {
  const auto is_ridge = [](const kelvra_edge* use) { return use->flags.any(kelvra_edge_flag::ridge); };
  for (const kelvra_curve& curve : model.edge_curves()) {
    // A curve with a flagged use is left as it is, so its flag is neither cleared nor spread to
    // the other uses.
    if (std::ranges::any_of(curve.uses, is_ridge)) continue;
    bool ridge = false;
    VX_TRY(test_ridge(*model.process, curve, ridge));
    for (kelvra_edge* use : curve.uses) use->flags.assign(kelvra_edge_flag::ridge, ridge);
  }
  return VX_OK;
}
