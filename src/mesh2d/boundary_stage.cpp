// From the session's boundary to a working mesh that conforms to it.
#include "mesh2d/delaunay/boundary.h"
#include "mesh2d/face_mesher.h"
#include "mesh2d/quads/quads.h"

namespace {

// A boundary of 200 vertices asks for a mesh with room for 600.
constexpr int kCapacityPerBoundaryVertex = 3;

// Edges number their vertices from 1, so with 4 vertices the numbers 1 to 4 exist and 0 or 5 is
// refused. Sizes run parallel to the vertices, and the equal counts let the build loop index both
// with one counter.
bool is_well_formed(const kelvra_face_mesher_boundary& boundary) {
  const auto exists = [&](int v) { return v >= 1 && v <= boundary.vertex_count(); };
  return !boundary.edges.empty() && boundary.sizes.size() == boundary.vertices.size() &&
         std::ranges::all_of(boundary.vertices, [](const auto& vertex) { return is_finite(vertex.uv); }) &&
         std::ranges::all_of(boundary.edges,
                             [&](const auto& edge) { return exists(edge.vertex_a) && exists(edge.vertex_b); });
}

// Has to be called in the order of the boundary's list: add_boundary_edge finds a vertex by adding
// kMesh2dCornerCount to its number and looks nothing up.
void add_boundary_vertex(kelvra_mesh2d& mesh, const kelvra_face_mesher_boundary_vertex& given,
                         const kelvra_metric& size) {
  const int v = kelvra_mesh2d_add_vertex(mesh, mesh.to_scaled(given.uv), given.xyz);
  kelvra_mesh2d_vertex& vertex = mesh.vertices[v];
  vertex.tag = given.tag;
  vertex.flags.set(mesh2d_vertex_flag::boundary);
  mesh.sizes[v].metric = size;
  // An isotropic size of 0 counts as not given, whereas an anisotropic metric is taken as set
  // whatever it holds. A vertex other than a corner that still has no size at the end makes
  // collect_result fail.
  mesh.sizes[v].is_set = mesh.anisotropic || size.iso() != 0;
}

// An explicit type wins, then degenerate, then internal. An untyped edge flagged both degenerate
// and internal therefore becomes degenerate.
mesh2d_edge_type type_of(const kelvra_face_mesher_boundary_edge& edge) {
  if (edge.type != mesh2d_edge_type::none) return edge.type;
  if (edge.degenerate) return mesh2d_edge_type::degenerate;
  return edge.internal ? mesh2d_edge_type::internal : mesh2d_edge_type::boundary;
}

void add_boundary_edge(kelvra_mesh2d& mesh, const kelvra_face_mesher_boundary_edge& given) {
  const int a = given.vertex_a + kMesh2dCornerCount, b = given.vertex_b + kMesh2dCornerCount;
  const mesh2d_edge_type type = type_of(given);
  mesh.edge_hash.find_or_add({.vertex_a = a, .vertex_b = b, .tag = given.tag, .type = type, .index = given.index});
  if (!mesh2d_is_degenerate(type)) return;
  for (const int v : {a, b}) mesh.vertices[v].flags.set(mesh2d_vertex_flag::typed_end);
}

}  // namespace

// Reads the boundary without consuming it and replaces the mesh the session holds, so
// try_mapped_mesh can call it again to start afresh.
vx_status kelvra_face_mesher_build_mesh2d(kelvra_face_mesher& session) {
  const kelvra_face_mesher_boundary& boundary = session.boundary;
  if (!is_well_formed(boundary)) return VX_ERROR;

  // The box is gathered in raw coordinates and must be complete before the mesh exists, since
  // to_scaled belongs to that mesh.
  box2 raw_box;
  for (const kelvra_face_mesher_boundary_vertex& vertex : boundary.vertices) raw_box.add(vertex.uv);
  session.mesh2d = vx_make<kelvra_mesh2d>(session, raw_box, kCapacityPerBoundaryVertex * boundary.vertex_count());

  kelvra_mesh2d& mesh = *session.mesh2d;
  mesh.param_box = {mesh.to_scaled(session.param_range.min), mesh.to_scaled(session.param_range.max)};
  for (int i = 0; i < boundary.vertex_count(); ++i) add_boundary_vertex(mesh, boundary.vertices[i], boundary.sizes[i]);
  for (const kelvra_face_mesher_boundary_edge& edge : boundary.edges) add_boundary_edge(mesh, edge);
  // Both roads, the mapped grid and the fronts, flip edges near the seam.
  kelvra_mesh2d_find_image_tags(mesh);
  return VX_OK;
}

vx_status kelvra_face_mesher_mesh_boundary(kelvra_face_mesher& session, bool skip_full_quad_preparation) {
  if (!session.mesh2d) return VX_ERROR;
  kelvra_mesh2d& mesh = *session.mesh2d;
  const bool halved = mesh.element_generation == mesh2d_element_generation::full_quad && !skip_full_quad_preparation;
  // The lambda catches the early returns of VX_TRY, so that the flag below is set on failure too.
  const vx_status status = [&] {
    if (halved) VX_TRY(kelvra_mesh2d_full_quad_prepare(mesh));
    VX_TRY(kelvra_mesh2d_triangulate_boundary(mesh));
    VX_TRY(kelvra_mesh2d_recover_boundary(mesh, !mesh.plain_delaunay));
    return kelvra_mesh2d_extract_domain(mesh);
  }();
  session.halved_boundary_failed = halved && status == VX_ERROR;
  return status;
}
