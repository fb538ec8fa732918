// A point of the face that is not a vertex, or not yet: a candidate, or a place to which a vertex may move.
#pragma once

#include "mesh2d/lengths.h"

struct kelvra_mesh2d_point {
  vec2 uv;  // scaled
  vec3 xyz;
  kelvra_mesh2d_metric metric;
  kelvra_mesh2d_size size;
};

// Evaluates all of `point` at a scaled (u,v), through `mesh.surface_eval`.
inline vx_status kelvra_mesh2d_eval_point(kelvra_mesh2d& mesh, vec2 uv, kelvra_mesh2d_point& point) {
  point.uv = uv;
  vx_status status = kelvra_mesh2d_eval_uv(mesh, mesh.surface_eval, uv, &point.metric, point.size);
  if (status == VX_OK) status = kelvra_mesh2d_surface_eval_point(mesh.surface_eval, point.xyz);
  if (status == VX_OK && !is_finite(point.xyz)) status = VX_ERROR;
  if (status != VX_OK) mesh.evaluation_failed = true;
  return status;
}

inline kelvra_mesh2d_edge_end kelvra_mesh2d_point_end(const kelvra_mesh2d_point& point) {
  return {0, point.uv, point.xyz, point.metric, point.size};
}

// Puts vertex v at the point, whatever that does to its triangles.
inline void kelvra_mesh2d_set_vertex(kelvra_mesh2d& mesh, int v, const kelvra_mesh2d_point& point) {
  mesh.vertices[v].uv = point.uv;
  mesh.vertices[v].xyz = point.xyz;
  mesh.vertex_metrics[v] = point.metric;
  mesh.sizes[v] = point.size;
}

// Appends a vertex that is in no triangle yet.
inline int kelvra_mesh2d_add_vertex(kelvra_mesh2d& mesh, const kelvra_mesh2d_point& point) {
  const int v = kelvra_mesh2d_add_vertex(mesh, point.uv, point.xyz);
  kelvra_mesh2d_set_vertex(mesh, v, point);
  return v;
}
