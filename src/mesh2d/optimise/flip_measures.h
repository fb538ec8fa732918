// What the flip criteria look at in a pair of triangles.
#pragma once

#include "mesh2d/lengths.h"
#include "mesh2d/measures.h"
#include "mesh2d/operators.h"

// A measure of the pair as it is and as the flip would leave it; smaller is better.
struct mesh2d_flip_effect {
  double before = 0, after = 0;
};

// Label 0 is nobody's.
inline bool mesh2d_has_label(const kelvra_mesh2d& mesh, int t, int n, int label) {
  return label != 0 && (mesh.triangles[t].zone == label || mesh.triangles[n].zone == label);
}

template <class Predicate>
bool mesh2d_any_corner(const kelvra_mesh2d& mesh, const kelvra_mesh2d_diamond& d, Predicate holds) {
  return holds(mesh.vertices[d.a]) || holds(mesh.vertices[d.b]) || holds(mesh.vertices[d.c]) ||
         holds(mesh.vertices[d.w]);
}

inline bool mesh2d_has_locked_corner(const kelvra_mesh2d& mesh, const kelvra_mesh2d_diamond& d) {
  return mesh2d_any_corner(mesh, d,
                           [](const kelvra_mesh2d_vertex& v) { return v.flags.any(mesh2d_vertex_flag::locked); });
}

inline double mesh2d_quality(const kelvra_mesh2d& mesh, int a, int b, int c) {
  const vec3 &p = mesh.xyz(a), &q = mesh.xyz(b), &r = mesh.xyz(c);
  return kelvra_mesh2d_triangle_shape_3d(p, q, r, vx_triangle_area_3d(p, q, r));
}

// How far the diagonal's metric length is from 1.
inline vx_status mesh2d_length_errors(kelvra_mesh2d& mesh, const kelvra_mesh2d_diamond& d, mesh2d_flip_effect& error) {
  double before = 0, after = 0;
  VX_TRY(kelvra_mesh2d_edge_length(mesh, d.b, d.c, before));
  VX_TRY(kelvra_mesh2d_edge_length(mesh, d.a, d.w, after));
  error = {std::abs(before - 1), std::abs(after - 1)};
  return VX_OK;
}

// The squared distance from the middle of the diagonal to the surface point that is its middle in (u,v).
inline vx_status mesh2d_deviations(const kelvra_mesh2d& mesh, const kelvra_mesh2d_diamond& d,
                                   mesh2d_flip_effect& deviation) {
  const auto measure = [&](int p, int q, double& squared) -> vx_status {
    vec3 on_surface;
    VX_TRY(kelvra_mesh2d_surface_point(mesh, midpoint(mesh.uv(p), mesh.uv(q)), on_surface));
    squared = distance2(on_surface, midpoint(mesh.xyz(p), mesh.xyz(q)));
    return VX_OK;
  };
  VX_TRY(measure(d.b, d.c, deviation.before));
  return measure(d.a, d.w, deviation.after);
}
