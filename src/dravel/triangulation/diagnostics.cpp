/*
 * Writes a triangulation as two meshes, one in uv and one in space, and checks that its neighbour
 * links agree. Both work on a constant record, so they can be called between any two steps of a
 * run.
 */
#include "dravel/triangulation/d2d.h"
#include "util/format.h"
#include "util/mesh_builder.h"

namespace {

constexpr double kSmallArea = 1e-6;

vx_mesh_builder as_mesh(const dravel_d2d& d2d, bool in_uv) {
  vx_mesh_builder mesh;
  // Vertices that were never inserted go in too, so that the numbers in edges and triangles still
  // match.
  for (int v = 1; v <= d2d.vertex_count(); ++v) {
    const dravel_d2d_vertex& vertex = d2d.vertices[v];
    const int tag = vertex.flags.any(dravel_d2d_vertex_flag::inserted);
    in_uv ? mesh.add_vertex(d2d.to_uv(vertex.at), tag) : mesh.add_vertex(vertex.xyz, tag);
  }
  for (const auto [a, b] : d2d.constraints.keys()) mesh.add_edge(a, b, 0);
  for (const dravel_d2d_triangle& triangle : d2d.triangles) {
    const auto [a, b, c] = triangle.vertices;
    if (triangle.is_live()) mesh.add_triangle(a, b, c, in_uv && triangle.exterior);
  }
  return mesh;
}

}  // namespace

vx_status dravel_d2d_write_debug_mesh(const dravel_d2d& d2d, const vx_string& uv_path, const vx_string& xyz_path) {
  const vx_owned<vornix_context> context(vx_allocated(vornix_context_new()));
  VX_TRY(as_mesh(d2d, true).write(context.get(), uv_path));
  return as_mesh(d2d, false).write(context.get(), xyz_path);
}

vx_status dravel_d2d_check(const dravel_d2d& d2d) {
  int inverted = 0, small = 0;
  for (int t = 1; t <= d2d.triangle_count(); ++t) {
    const dravel_d2d_triangle& triangle = d2d.triangles[t];
    if (!triangle.is_live()) continue;
    const auto [a, b, c] = triangle.vertices;
    if (const double area = dravel_d2d_signed_area(d2d, a, b, c); area < kSmallArea) ++(area < 0 ? inverted : small);
    for (const int neighbour : triangle.neighbours) {
      // If t names a neighbour, that neighbour must name t. The outside has no link back, and
      // links that are not marked valid are not compared.
      if (d2d.adjacency_valid && neighbour != 0 && d2d.triangles[neighbour].side_facing(t) < 0) return VX_ERROR;
    }
  }
  return VX_OK;
}
