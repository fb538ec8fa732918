/*
 * Joins one mesh onto the end of another. Vertices are copied first, behind those already there,
 * and the triangles follow with their corner numbers shifted to match; the source's own tags are
 * not read.
 */
#pragma once

#include "util/cad_access.h"
#include "vornix/mesh.h"

// Appends the vertices and the triangles of `source`, and gives those triangles a tag.
inline vx_status vx_mesh_append_triangles(vornix_mesh* mesh, const vornix_mesh* source, int tag) {
  const int vertex_base = vx_get(vornix_mesh_get_vertex_count, mesh);
  const int vertex_count = vx_get(vornix_mesh_get_vertex_count, source);
  VX_TRY(vornix_mesh_set_vertex_count(mesh, vertex_base + vertex_count));
  for (int i = 1; i <= vertex_count; ++i) {
    vec3 xyz;
    VX_TRY(vornix_mesh_get_vertex_coordinates(source, i, xyz.data()));
    VX_TRY(vornix_mesh_set_vertex_coordinates(mesh, vertex_base + i, xyz.data()));
  }

  const int triangle_base = vx_get(vornix_mesh_get_triangle_count, mesh);
  const int triangle_count = vx_get(vornix_mesh_get_triangle_count, source);
  VX_TRY(vornix_mesh_set_triangle_count(mesh, triangle_base + triangle_count));
  for (int i = 1; i <= triangle_count; ++i) {
    int32_t corners[3];
    VX_TRY(vornix_mesh_get_triangle_vertices(source, i, corners));
    // Corners count from 1 within the source, so adding the base finds the copied vertex: with 10
    // vertices already in the mesh, corner 3 becomes 13.
    for (int32_t& corner : corners) {
      // Checked before the shift, since corner 0 would otherwise become 10 and name an older
      // vertex. The vertices and counts set so far stay in the mesh on this return.
      if (corner < 1 || corner > vertex_count) return VX_ERROR;
      corner += vertex_base;
    }
    VX_TRY(vornix_mesh_set_triangle_vertices(mesh, triangle_base + i, corners));
    VX_TRY(vornix_mesh_set_triangle_tag(mesh, triangle_base + i, tag));
  }
  return VX_OK;
}
