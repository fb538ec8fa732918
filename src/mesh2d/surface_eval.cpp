#include "mesh2d/surface_eval.h"

#include "util/checked_point.h"
#include "util/surface_checks.h"

namespace {

using enum mesh2d_eval_flag;

// Where to look for better derivatives, as fractions of the face's extent.
constexpr double kStep = 0.01;
constexpr vec2 kNearbyOffsets[] = {{kStep, 0},       {-kStep, 0},     {0, kStep},      {0, -kStep},
                                   {-kStep, -kStep}, {-kStep, kStep}, {kStep, -kStep}, {kStep, kStep}};

vec2 nearby(const kelvra_mesh2d_surface_eval& eval, const vec2& offset) {
  return eval.uv + vec2{offset.x * eval.extent().x, offset.y * eval.extent().y};
}

vx_status evaluate(kelvra_mesh2d_surface_eval& eval, const vec2& uv, bool with_second, vec3& xyz) {
  const auto second = [&](vec3& derivative) { return with_second ? derivative.data() : nullptr; };
  const vx_status status = eval.surface_fn(uv.data(), xyz.data(), eval.su.data(), eval.sv.data(), second(eval.suu),
                                           second(eval.suv), second(eval.svv), eval.surface_data);
  return vx_checked_point<vec3>(status, xyz.data());
}

bool has_sound_derivatives(const kelvra_mesh2d_surface_eval& eval) {
  return !kelvra_eval_derivatives_degenerate(eval.su, eval.sv) &&
         !kelvra_eval_first_derivatives_irregular(eval.su, eval.sv, eval.du2, eval.dv2);
}

// `status` is that of the evaluation at the record's own point.
vx_status borrow_derivatives(kelvra_mesh2d_surface_eval& eval, bool with_second, vx_status status, vec3& xyz,
                             bool& ok) {
  for (const vec2& offset : kNearbyOffsets) {
    const vec2 uv = nearby(eval, offset);
    if (!eval.box.contains(uv)) continue;
    status = evaluate(eval, uv, with_second, xyz);
    if (status != VX_OK || has_sound_derivatives(eval)) break;
  }
  VX_TRY(status);
  ok = !kelvra_eval_derivatives_degenerate(eval.su, eval.sv);
  return ok ? VX_OK : evaluate(eval, nearby(eval, {kStep, kStep}), with_second, xyz);
}

}  // namespace

vx_status kelvra_mesh2d_surface_eval_search(kelvra_mesh2d_surface_eval& eval, bool with_second, bool& ok) {
  ok = false;
  if (!eval.surface_fn) return VX_ERROR;

  vec3 xyz;
  const vx_status status = evaluate(eval, eval.uv, with_second, xyz);
  if (status == VX_OK) {
    eval.point = xyz;
    ok = has_sound_derivatives(eval);
    if (ok) return VX_OK;
  }
  VX_TRY(borrow_derivatives(eval, with_second, status, xyz, ok));
  // No metric can be made of these, and a front that measured with them would never close.
  if (!is_finite(eval.su) || !is_finite(eval.sv)) return VX_ERROR;
  // A borrowed point would displace a vertex past its neighbours and fold a fine mesh: it is the last resort.
  if (status != VX_OK && eval.flags.none(point)) eval.point = xyz;
  return VX_OK;
}

vx_status kelvra_mesh2d_surface_eval_point(kelvra_mesh2d_surface_eval& eval, vec3& xyz) {
  if (eval.flags.none(point)) {
    if (!eval.surface_fn) return VX_ERROR;
    VX_TRY(vx_surface_point(eval.surface_fn, eval.surface_data, eval.uv, eval.point));
    eval.flags.set(point);
  }
  xyz = eval.point;
  return VX_OK;
}

vx_status kelvra_mesh2d_surface_eval_derivatives(kelvra_mesh2d_surface_eval& eval, vec3& su, vec3& sv) {
  if (eval.flags.none(first_derivatives)) {
    bool regular;
    VX_TRY(kelvra_mesh2d_surface_eval_search(eval, false, regular));
    eval.flags.set(point, first_derivatives);
  }
  su = eval.su;
  sv = eval.sv;
  return VX_OK;
}
