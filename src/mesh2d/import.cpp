/*
 * Exchanges the triangles of a mesh for the elements of an input mesh, keeping the vertices it
 * already has and the types of its constrained edges. The types are saved by vertex pair while the
 * old triangles are deleted, and given back to each new triangle that has such an edge. Vertices
 * have to be imported before elements, whose corners are checked against them. Adjacency is
 * rebuilt once everything is in, and compaction comes last. An error on the way returns with the
 * old triangles already gone.
 */
#include "mesh2d/import.h"

#include <span>

#include "mesh2d/finish.h"
#include "mesh2d/sizing.h"

namespace {

using edge_types = vx_hash_map<vx_unordered_pair, mesh2d_edge_type>;

// Each vertex costs an evaluation of the surface and of the size.
constexpr int kVerticesPerPoll = 1 << 13;

// Deletes the triangles of the domain and returns the constraints that they carried.
edge_types clear_domain(kelvra_mesh2d& mesh) {
  edge_types types(mesh.edge_hash.count());
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    if (!mesh.is_usable(t)) continue;
    kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
    for (int k = 0; k < 3; ++k) {
      // The pair is unordered, so an edge shared by two triangles takes one entry and is found
      // again in either direction.
      if (triangle.is_constrained(k)) types.set({triangle.edge_start(k), triangle.edge_end(k)}, triangle.edge_type[k]);
    }
    triangle.vertices[0] = 0;
  }
  mesh.adjacency_valid = false;
  return types;
}

vx_status import_inner_vertices(kelvra_mesh2d& mesh, const vornix_mesh* input) {
  int count;
  VX_TRY(vornix_mesh_get_vertex_count(input, &count));
  // Working numbers run ahead of the input's by the corners of the square, and vertices already
  // present are skipped: with 10 of them besides the corners, the first one read is 11.
  for (int i = mesh.vertex_count() - kMesh2dCornerCount + 1; i <= count; ++i) {
    if (i % kVerticesPerPoll == 0) VX_TRY(kelvra_mesh2d_poll(mesh));
    vec3 raw;
    int v;
    VX_TRY(vornix_mesh_get_vertex_coordinates(input, i, raw.data()));
    VX_TRY(kelvra_mesh2d_add_evaluated_vertex(mesh, mesh.to_scaled({raw.x, raw.y}), v));
    mesh.vertices[v].flags.set(mesh2d_vertex_flag::inserted);
  }
  return VX_OK;
}

vx_status to_working_numbers(const kelvra_mesh2d& mesh, std::span<int> corners) {
  for (int& v : corners) {
    // The input counts from 1. Both ends are checked before the shift, which changes the caller's
    // array in place.
    if (v < 1 || v > mesh.vertex_count() - kMesh2dCornerCount) return VX_ERROR;
    v += kMesh2dCornerCount;
  }
  return VX_OK;
}

int add_typed_triangle(kelvra_mesh2d& mesh, const edge_types& types, int a, int b, int c) {
  const int t = kelvra_mesh2d_add_triangle(mesh, a, b, c);
  kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
  for (int k = 0; k < 3; ++k) {
    // Vertices kept from before still point at deleted triangles, so each corner is redirected;
    // the last triangle added around a vertex wins.
    mesh.vertices[triangle.vertices[k]].triangle = t;
    triangle.edge_type[k] = types.get({triangle.edge_start(k), triangle.edge_end(k)}, mesh2d_edge_type::none);
  }
  return t;
}

vx_status import_triangles(kelvra_mesh2d& mesh, const vornix_mesh* input, const edge_types& types) {
  int count;
  VX_TRY(vornix_mesh_get_triangle_count(input, &count));
  for (int i = 1; i <= count; ++i) {
    int corners[3];
    VX_TRY(vornix_mesh_get_triangle_vertices(input, i, corners));
    VX_TRY(to_working_numbers(mesh, corners));
    add_typed_triangle(mesh, types, corners[0], corners[1], corners[2]);
  }
  return VX_OK;
}

vx_status import_quadrangles(kelvra_mesh2d& mesh, const vornix_mesh* input, const edge_types& types) {
  int count;
  VX_TRY(vornix_mesh_get_quadrangle_count(input, &count));
  if (count > 0) kelvra_mesh2d_allocate_quad_partners(mesh);
  for (int i = 1; i <= count; ++i) {
    int corners[4];
    VX_TRY(vornix_mesh_get_quadrangle_vertices(input, i, corners));
    VX_TRY(to_working_numbers(mesh, corners));
    // A quadrangle a, b, c, d is cut along a-c into (a, b, c) and (a, c, d).
    const int first = add_typed_triangle(mesh, types, corners[0], corners[1], corners[2]);
    const int second = add_typed_triangle(mesh, types, corners[0], corners[2], corners[3]);
    // The partner stands at the corner opposite the diagonal: b, at position 1, in the first
    // triangle and d, at position 2, in the second. The order of the corners above must therefore
    // not change.
    mesh.quad_partner[first] = {0, second, 0};
    mesh.quad_partner[second] = {0, 0, first};
  }
  return VX_OK;
}

}  // namespace

vx_status kelvra_mesh2d_import_mesh(kelvra_mesh2d& mesh, const vornix_mesh* input) {
  if (!input) return VX_ERROR;
  const edge_types types = clear_domain(mesh);
  // Has to be read before the inner vertices are added, which would otherwise count as boundary.
  mesh.boundary_vertex_count = mesh.vertex_count();
  VX_TRY(import_inner_vertices(mesh, input));
  VX_TRY(import_triangles(mesh, input, types));
  VX_TRY(import_quadrangles(mesh, input, types));
  VX_TRY(kelvra_mesh2d_init_adjacency(mesh));
  kelvra_mesh2d_compact(mesh);
  return VX_OK;
}
