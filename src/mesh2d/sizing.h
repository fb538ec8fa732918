// Sizes and metrics on the working mesh. Statuses of the surface and of the size callback are passed on, and a
// size that is not positive gives VX_ERROR.
#pragma once

#include "mesh2d/mesh2d.h"

// For an evaluation whose failure only means that a point is not taken, or an element not accepted.
inline bool mesh2d_succeeded(vx_status status) {
  vx_tolerate(status);
  return status == VX_OK;
}

// The form that `size` induces on raw (u,v) at the record's point. Where the surface has no derivatives it falls back
// on a multiple of the identity. VX_ERROR for a metric with a size of zero.
vx_status kelvra_mesh2d_induced_metric(const kelvra_mesh2d& mesh, kelvra_mesh2d_surface_eval& eval,
                                       const kelvra_mesh2d_size& size, kelvra_mesh2d_metric& metric);

// Moves `eval` to a scaled point and evaluates the size there, and the scaled metric unless that is null.
vx_status kelvra_mesh2d_eval_uv(const kelvra_mesh2d& mesh, kelvra_mesh2d_surface_eval& eval, const vec2& uv,
                                kelvra_mesh2d_metric* metric, kelvra_mesh2d_size& size);

// The surface point at a scaled point, bypassing the evaluation records.
vx_status kelvra_mesh2d_surface_point(const kelvra_mesh2d& mesh, const vec2& uv, vec3& xyz);

// Makes sure that `mesh.sizes[v]` is set.
inline vx_status kelvra_mesh2d_eval_vertex(kelvra_mesh2d& mesh, int v) {
  if (mesh.sizes[v].is_set) return VX_OK;
  return kelvra_mesh2d_eval_uv(mesh, mesh.surface_eval, mesh.uv(v), nullptr, mesh.sizes[v]);
}

vx_status kelvra_mesh2d_compute_vertex_metric(kelvra_mesh2d& mesh, int v);

// Makes sure that `mesh.vertex_metrics[v]` is computed, and with it the size.
inline vx_status kelvra_mesh2d_vertex_metric(kelvra_mesh2d& mesh, int v) {
  return mesh.vertex_metrics[v].computed ? VX_OK : kelvra_mesh2d_compute_vertex_metric(mesh, v);
}

// Appends a vertex at a scaled point, with its surface point, size and metric. It is in no triangle yet.
vx_status kelvra_mesh2d_add_evaluated_vertex(kelvra_mesh2d& mesh, vec2 uv, int& v);
