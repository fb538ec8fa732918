// Lengths in units of the wanted size, so that an ideal edge measures 1. A size that is not positive gives VX_ERROR.
#pragma once

#include "mesh2d/sizing.h"

vx_status kelvra_mesh2d_edge_length_metric(const vec3& p0, const kelvra_metric& m0, const vec3& p1,
                                           const kelvra_metric& m1, double& length);

inline vx_status kelvra_mesh2d_edge_length_iso(const vec3& p0, double h0, const vec3& p1, double h1, double& length) {
  if (!(h0 > 0 && h1 > 0)) return VX_ERROR;
  length = distance(p0, p1) * 0.5 * (1 / h1 + 1 / h0);
  return VX_OK;
}

// Whichever of the two suits the mesh.
inline vx_status kelvra_mesh2d_edge_length(const kelvra_mesh2d& mesh, const vec3& p0, const kelvra_mesh2d_size& s0,
                                           const vec3& p1, const kelvra_mesh2d_size& s1, double& length) {
  return mesh.anisotropic ? kelvra_mesh2d_edge_length_metric(p0, s0.metric, p1, s1.metric, length)
                          : kelvra_mesh2d_edge_length_iso(p0, s0.iso(), p1, s1.iso(), length);
}

// The same between two vertices, whose sizes it evaluates when needed.
inline vx_status kelvra_mesh2d_edge_length(kelvra_mesh2d& mesh, int v, int w, double& length) {
  VX_TRY(kelvra_mesh2d_eval_vertex(mesh, v));
  VX_TRY(kelvra_mesh2d_eval_vertex(mesh, w));
  return kelvra_mesh2d_edge_length(mesh, mesh.xyz(v), mesh.sizes[v], mesh.xyz(w), mesh.sizes[w], length);
}

// The mean of the segment's lengths in the 2D metrics of its ends.
inline double kelvra_mesh2d_edge_length_uv(const vec2& uv0, const kelvra_mesh2d_metric& m0, const vec2& uv1,
                                           const kelvra_mesh2d_metric& m1) {
  return 0.5 * (m0.length(uv1 - uv0) + m1.length(uv1 - uv0));
}

// A view of one end of a segment to be split.
struct kelvra_mesh2d_edge_end {
  int id;  // a vertex number, or 0; a piece whose ends share an id other than 0 is not bisected
  const vec2& uv;
  const vec3& xyz;
  const kelvra_mesh2d_metric& metric;  // read only when measuring in (u,v)
  const kelvra_mesh2d_size& size;
};

// The vertex's size, and its metric if that is to be read, must have been evaluated.
inline kelvra_mesh2d_edge_end kelvra_mesh2d_vertex_end(const kelvra_mesh2d& mesh, int v) {
  return {v, mesh.uv(v), mesh.xyz(v), mesh.vertex_metrics[v], mesh.sizes[v]};
}

struct kelvra_mesh2d_split_mode {
  bool subdivide = true;    // otherwise the segment is measured as one chord
  bool measure_uv = false;  // also measure in the 2D metric
};

// Refills `splitter` with the segment, bisected in (u,v) until its pieces are shorter than `mesh.split_length` or finer
// than `mesh.split_min_step`. Callers look for the point at length 1, so bisection stops once that is passed.
vx_status kelvra_mesh2d_split_edge(kelvra_mesh2d& mesh, const kelvra_mesh2d_edge_end& from,
                                   const kelvra_mesh2d_edge_end& to, kelvra_mesh2d_split_mode mode,
                                   kelvra_mesh2d_edge_splitter& splitter);
