/*
 * Gives the CAD faces made from classes of triangles what the planar and flat builders have in
 * common. Starting a face sets its attributes from the class; bounding it adds edges, then points
 * through the builder's callback, then subdomain sides. A callback can place each point with the
 * corner function, which also marks the vertex as taken in the context. With a hybrid in the
 * context, face and point ids come from it, and a small class may keep imposed geometry.
 */
#include "dravel/mesh2cad/discrete_faces.h"

#include "dravel/mesh2cad/hybrid.h"

namespace {

using vertex_flag = dravel_mesh2cad_vertex_flag;

// The subdomain on side +1 of the face, then the one on side -1; 0 for none. A later record overrides an earlier one.
std::array<int32_t, 2> subdomain_sides(const dravel_mesh2cad_mesh& mesh, const dravel_mesh2cad_class& cls) {
  std::array<int32_t, 2> sides{};
  for (const dravel_mesh2cad_subdomain& subdomain : mesh.subdomains) {
    const int seed = subdomain.seed_face;
    // Face numbers start at 1, so the range test must come before the lookup; a seed of 0 is
    // skipped.
    if (seed < 1 || seed > mesh.face_count() || mesh.face(seed).owner_class != &cls) continue;
    // Records {first 7, last 1} and {first 9, last -1} give {7, 9}. Any last other than 1 counts
    // as side -1.
    sides[subdomain.last == 1 ? 0 : 1] = subdomain.first;
  }
  return sides;
}

// A class of one or two merged triangles of a face whose geometry the host imposes keeps that geometry.
bool keeps_imposed_geometry(const dravel_hybrid& hybrid, const dravel_mesh2cad_class& cls) {
  constexpr int kMostImposedTriangles = 2;
  // The emptiness test guards the dereference of begin(). For two triangles, the first one's mark
  // decides for both.
  return cls.faces.size() <= kMostImposedTriangles && !cls.faces.empty() &&
         hybrid.imposed_triangles[*cls.faces.begin()] != 0;
}

}  // namespace

int dravel_mesh2cad_built_face_id(const dravel_mesh2cad& context, int id) {
  return context.hybrid ? context.hybrid->face_id_offset + id : id;
}

vx_status dravel_mesh2cad_start_discrete_face(dravel_mesh2cad& context, const dravel_mesh2cad_class& cls,
                                              vornix_cad_face* face, int tag) {
  if (context.hybrid) VX_TRY(vornix_cad_face_set_from_tesselation(face, 1));
  VX_TRY(vornix_cad_face_set_tag(face, tag));
  VX_TRY(vornix_cad_face_set_uid(face, static_cast<int32_t>(cls.face_number)));
  if (context.hybrid && keeps_imposed_geometry(*context.hybrid, cls)) {
    VX_TRY(vornix_cad_face_impose_discrete_geometry(face));
  }
  // With any other value, such as 0, no orientation is set on the face.
  if (cls.orientation == 1 || cls.orientation == -1) VX_TRY(vornix_cad_face_set_orientation(face, cls.orientation));
  return VX_OK;
}

vx_status dravel_mesh2cad_bound_discrete_face(dravel_mesh2cad& context, vornix_dcad* dcad, dravel_mesh2cad_class& cls,
                                              vornix_cad_face* face, dravel_mesh2cad_points_fn points) {
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  VX_TRY(dravel_mesh2cad_build_face_edges(context, dcad, face, cls));
  // The corner count is the whole mesh's, so the callback must cope with a class that has no
  // corner of its own.
  if (!context.free_lines.empty() || mesh.corner_count > 0) VX_TRY(points(context, cls, face));
  if (mesh.subdomains.empty()) return VX_OK;
  const auto [first, second] = subdomain_sides(mesh, cls);
  // If there are records but none seeds this class, both sides are still written, as 0.
  return vornix_cad_face_set_sd_info(face, first, second);
}

vx_status dravel_mesh2cad_add_corner_point(dravel_mesh2cad& context, vornix_cad_face* face, int vertex, vec2 uv) {
  const dravel_mesh2cad_vertex& record = context.structure->vertex(vertex);
  const double at[2] = {uv.x, uv.y};
  const int id = context.hybrid ? context.hybrid->point_id(vertex) : vertex;
  vornix_cad_point* point = vornix_cad_point_new(face, id, at);
  if (!point) return VX_NO_MEMORY;
  VX_TRY(vornix_cad_point_set_tag(point, record.tag));
  if (record.flags.any(vertex_flag::input_corner)) VX_TRY(vornix_cad_point_set_corner_property(point, 1));
  // Comes last, so a point that fails part-way does not leave its vertex taken.
  dravel_mesh2cad_take_point(context, vertex);
  return VX_OK;
}
