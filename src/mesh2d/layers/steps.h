// The steps of kelvra_mesh2d_boundary_layers. `edges` are the constrained edges that the triangulation has.
#pragma once

#include <optional>

#include "mesh2d/mesh2d.h"

// Finds the roots and the rays of `mesh.layers`.
vx_status kelvra_mesh2d_layer_build_rays(kelvra_mesh2d& mesh, const kelvra_mesh2d_edge_hash& edges);

// Adds the vertices and triangles of all layers, without thickness: every layer vertex lies on its ray's origin.
vx_status kelvra_mesh2d_layer_insert(kelvra_mesh2d& mesh, const kelvra_mesh2d_edge_hash& edges);

// Where the ray's top belongs when the layers have that thickness in space; nothing when there is no such place.
std::optional<vec2> kelvra_mesh2d_layer_place_top(const kelvra_mesh2d& mesh, const kelvra_layer_ray& ray,
                                                  double thickness, double tolerance);

// The angle in space at `apex`; -1 when a side has no length.
double kelvra_mesh2d_layer_angle(const vec3& p, const vec3& apex, const vec3& q);

// Whether the edge is a single point in space, from which nothing can grow.
inline bool mesh2d_layer_edge_is_point(const kelvra_mesh2d& mesh, const kelvra_mesh2d_edge_entry& edge) {
  const int tag = mesh.vertices[edge.vertex_a].tag;
  return mesh2d_is_degenerate(edge.type) || (tag != 0 && tag == mesh.vertices[edge.vertex_b].tag);
}
