/*
 * Measures the working mesh in the size the host asks for. A public call moves an evaluation
 * record to raw parameters, gets a size from the callback, turns it into a quadratic form on (u,v)
 * through the first derivatives, and rescales that form to the mesh's own coordinates. The move
 * comes first, since the callback and the derivatives both read the record's point. Results for
 * vertices stay in the mesh's arrays.
 */
#include "mesh2d/sizing.h"

#include "mesh2d/point.h"
#include "util/checked_point.h"

namespace {

// Stands for the metric where the surface has no derivatives: every step is long.
constexpr double kHugeCoefficient = 1e30;

kelvra_mesh2d_metric form(double a, double b, double c) {
  return {static_cast<float>(a), static_cast<float>(b), static_cast<float>(c), true};
}

// `m` holds the upper triangle of a symmetric matrix row by row: xx, xy, xz, yy, yz, zz.
vec3 times(const kelvra_tensor& m, const vec3& p) {
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z, m[1] * p.x + m[3] * p.y + m[4] * p.z,
          m[2] * p.x + m[4] * p.y + m[5] * p.z};
}

vx_status scaled_metric(const kelvra_mesh2d& mesh, kelvra_mesh2d_surface_eval& eval, const kelvra_mesh2d_size& size,
                        kelvra_mesh2d_metric& metric) {
  kelvra_mesh2d_metric raw;
  VX_TRY(kelvra_mesh2d_induced_metric(mesh, eval, size, raw));
  // A form is quadratic in the step, hence the squared factor: at a scale of 10, a scaled step of
  // 1 is a raw step of 0.1, and the coefficients shrink by 100.
  const double factor = mesh.scaling.inv_scale_sq;
  metric = form(raw.a * factor, raw.b * factor, raw.c * factor);
  return VX_OK;
}

vx_status ask_size(const kelvra_mesh2d& mesh, kelvra_mesh2d_surface_eval& eval, kelvra_mesh2d_size& size) {
  if (mesh.anisotropic) {
    kelvra_metric metric;
    VX_TRY(mesh.metric_fn ? mesh.metric_fn(eval, metric, mesh.size_data) : VX_ERROR);
    size.metric = metric;
  } else {
    double h = 0;
    VX_TRY(mesh.size_fn ? mesh.size_fn(eval, h, mesh.size_data) : VX_ERROR);
    // Written this way round, the test also rejects a NaN.
    if (!(h > 0)) return VX_ERROR;
    size.metric.iso() = static_cast<float>(h);
  }
  // Reached on success only, so after a failure an unset size stays unset and is asked for again.
  size.is_set = true;
  size.imposed = false;
  return VX_OK;
}

}  // namespace

vx_status kelvra_mesh2d_induced_metric(const kelvra_mesh2d& mesh, kelvra_mesh2d_surface_eval& eval,
                                       const kelvra_mesh2d_size& size, kelvra_mesh2d_metric& metric) {
  vec3 su, sv;
  const bool has_derivatives = kelvra_mesh2d_surface_eval_derivatives(eval, su, sv) == VX_OK;
  if (!mesh.anisotropic) {
    // For h = 0.5 the weight is 4: with |su| = 1, a unit step in u has the squared length 4, thus
    // two steps of the wanted size.
    const double weight = 1 / vx_square(size.iso());
    metric =
        has_derivatives ? form(norm2(su) * weight, dot(su, sv) * weight, norm2(sv) * weight) : form(weight, 0, weight);
  } else if (has_derivatives) {
    kelvra_tensor tensor;
    VX_TRY(kelvra_metric_to_tensor(size.metric, tensor));
    const vec3 tensor_su = times(tensor, su);
    metric = form(dot(su, tensor_su), dot(sv, tensor_su), dot(sv, times(tensor, sv)));
  } else {
    metric = form(kHugeCoefficient, 0, kHugeCoefficient);
  }
  return VX_OK;
}

vx_status kelvra_mesh2d_eval_uv(const kelvra_mesh2d& mesh, kelvra_mesh2d_surface_eval& eval, const vec2& uv,
                                kelvra_mesh2d_metric* metric, kelvra_mesh2d_size& size) {
  eval.move_to(mesh.to_raw(uv));
  VX_TRY(ask_size(mesh, eval, size));
  return metric ? scaled_metric(mesh, eval, size, *metric) : VX_OK;
}

vx_status kelvra_mesh2d_surface_point(const kelvra_mesh2d& mesh, const vec2& uv, vec3& xyz) {
  if (!mesh.surface_fn) return VX_ERROR;
  const vec2 raw = mesh.to_raw(uv);
  return vx_surface_point(mesh.surface_fn, mesh.surface_data, raw, xyz);
}

vx_status kelvra_mesh2d_compute_vertex_metric(kelvra_mesh2d& mesh, int v) {
  // Needed even when the size is known, because the derivatives below are those at the record's
  // point.
  mesh.surface_eval.move_to(mesh.to_raw(mesh.uv(v)));
  if (!mesh.sizes[v].is_set) VX_TRY(ask_size(mesh, mesh.surface_eval, mesh.sizes[v]));
  return scaled_metric(mesh, mesh.surface_eval, mesh.sizes[v], mesh.vertex_metrics[v]);
}

vx_status kelvra_mesh2d_add_evaluated_vertex(kelvra_mesh2d& mesh, vec2 uv, int& v) {
  kelvra_mesh2d_point point;
  VX_TRY(kelvra_mesh2d_eval_point(mesh, uv, point));
  v = kelvra_mesh2d_add_vertex(mesh, point);
  return VX_OK;
}
