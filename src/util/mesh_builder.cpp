/*
 * Turns the builder's lists into a core-library mesh. Writing goes through a temporary in-memory
 * mesh, which is filled from the lists and then handed to the library with the path.
 */
#include "util/mesh_builder.h"

vx_status vx_mesh_builder::fill(vornix_mesh* mesh) const {
  VX_TRY(vornix_mesh_set_vertex_count(mesh, vx_count(vertices_)));
  // The first call raises the number and the second reuses it, so vertices get 1, 2, 3 in list
  // order, the same numbers that add_vertex answered.
  for (int number = 0; const vertex& v : vertices_) {
    VX_TRY(vornix_mesh_set_vertex_coordinates(mesh, ++number, v.xyz.data()));
    VX_TRY(vornix_mesh_set_vertex_tag(mesh, number, v.tag));
  }
  // Edges, triangles and quadrangles share one record type, so only the three setters differ
  // between the calls.
  const auto copy = [&](const vx_vector<element>& elements, auto set_count, auto set_vertices, auto set_tag) {
    VX_TRY(set_count(mesh, vx_count(elements)));
    for (int number = 0; const element& e : elements) {
      VX_TRY(set_vertices(mesh, ++number, e.vertices));
      VX_TRY(set_tag(mesh, number, e.tag));
    }
    return VX_OK;
  };
  VX_TRY(copy(edges_, vornix_mesh_set_edge_count, vornix_mesh_set_edge_vertices, vornix_mesh_set_edge_tag));
  VX_TRY(copy(triangles_, vornix_mesh_set_triangle_count, vornix_mesh_set_triangle_vertices,
              vornix_mesh_set_triangle_tag));
  return copy(quadrangles_, vornix_mesh_set_quadrangle_count, vornix_mesh_set_quadrangle_vertices,
              vornix_mesh_set_quadrangle_tag);
}

vx_status vx_mesh_builder::write(vornix_context* context, const vx_string& path) const {
  // The owner deletes the mesh on every way out, a failed fill included; a null mesh throws
  // std::bad_alloc here.
  const vx_owned<vornix_mesh> mesh(vx_allocated(vornix_mesh_new_in_memory(context)));
  VX_TRY(fill(mesh.get()));
  return vornix_mesh_write_mesh(mesh.get(), path.c_str());
}
