// In a nested run, what the CAD built from a hyperpatch's mesh knows of the enclosing session's CAD: the original face
// and uv under each triangle of a flat face, and the original edge under each boundary segment.
#include <algorithm>

#include "dravel/mesh2cad/discrete_faces.h"
#include "dravel/mesh2cad/enclosing.h"
#include "dravel/mesh2cad/mesh2cad.h"
#include "vornix/kelvra.h"

namespace {

constexpr int kPatchIndependentErrorCode = 100000;

using tessellation = dravel_mesh2cad_tessellation;

vx_status trace_error(const dravel_mesh2cad& context) {
  if (context.session->verbosity >= 0) {
    dravel_report(*context.session, kPatchIndependentErrorCode, {}, {}, "Patch independent error\n");
  }
  return VX_ERROR;
}

// Where an input element of the hyperpatch lies on the enclosing session's CAD.
struct enclosing_place {
  bool found = false;
  int face_id = 0;
  vornix_cad_face* face = nullptr;
  std::array<vec2, 4> uv{};
  std::array<int32_t, 4> vertices{};  // of the input element, in the context's mesh
  int corner_count = 3;
};

int source_quadrilateral(const dravel_mesh2cad_mesh& mesh, int face) {
  return face <= vx_count(mesh.face_source_quadrilateral) ? mesh.face_source_quadrilateral[face - 1] : 0;
}

// VX_ERROR, with the error text, for an element that cannot be traced; `found` false when it lies on no single face.
vx_status locate_input_face(dravel_mesh2cad& context, int face, enclosing_place& place) {
  const dravel_session& session = *context.session;
  const int q = source_quadrilateral(*context.structure, face);
  place.corner_count = q != 0 ? 4 : 3;
  VX_TRY(q != 0 ? vornix_mesh_get_quadrangle_vertices(context.mesh, q, place.vertices.data())
                : vornix_mesh_get_triangle_vertices(context.mesh, face, place.vertices.data()));
  if (!session.parent_session || !session.hyperpatch) return trace_error(context);
  const int element = q != 0 ? kelvra_hyperpatch_result_quadrangle(*session.hyperpatch, q)
                             : kelvra_hyperpatch_result_triangle(*session.hyperpatch, face);
  if (element <= 0) return trace_error(context);

  int32_t uid = 0, id = 0, found = 0;
  double uv[4][2] = {};
  const vornix_status status =
      q != 0 ? vornix_kelvra_get_quadrilateral_location_on_face_extended(session.parent_session, element, &uid,
                                                                        &place.face, &id, &found, uv[0], uv[1], uv[2],
                                                                        uv[3])
             : vornix_kelvra_get_triangle_location_on_face_extended(session.parent_session, element, &uid, &place.face,
                                                                   &id, &found, uv[0], uv[1], uv[2]);
  if (status != VX_OK) return trace_error(context);
  place.found = found != 0;
  if (!place.found) return VX_OK;
  for (int k = 0; k < place.corner_count; ++k) place.uv[k] = {uv[k][0], uv[k][1]};
  return vornix_cad_face_get_id(place.face, &place.face_id) == VX_OK ? VX_OK : trace_error(context);
}

// The corners' uv in the triangle's own order: each corner is matched by its mesh vertex, whatever the rotation. A
// corner that is none of the element's keeps the element's corner of its rank.
void take_corners(const tessellation& tess, const dravel_mesh2cad_tess_triangle& triangle,
                  const enclosing_place& place, dravel_mesh2cad_original_face& record) {
  for (int k = 0; k < 3; ++k) {
    const int vertex = tess.vertex(triangle.vertices[k]).mesh_vertex;
    const auto corner = std::find(place.vertices.begin(), place.vertices.begin() + place.corner_count, vertex);
    const bool matched = corner != place.vertices.begin() + place.corner_count;
    record.uv[k] = place.uv[matched ? corner - place.vertices.begin() : k];
  }
  record.face = place.face;
}

}  // namespace

vx_status dravel_mesh2cad_flat_original_uv(tessellation& tess, dravel_mesh2cad& context) {
  if (!context.structure || !context.mesh || !context.session) return VX_ERROR;
  return vx_guard([&] {
    tess.original_faces.assign(tess.triangles.size(), {});
    for (int t = 1; t <= tess.triangle_count(); ++t) {
      enclosing_place place;
      VX_TRY(locate_input_face(context, tess.triangle(t).face, place));
      if (!place.found) {
        trace_error(context);
        return VX_OK;
      }
      take_corners(tess, tess.triangle(t), place, tess.original_faces[t - 1]);
    }
    return VX_OK;
  });
}

vornix_status dravel_mesh2cad_flat_original_geometry(const double uv[2], vornix_cad_face** original,
                                                     double original_uv[2], int32_t* extra, void* data) {
  const tessellation& tess = *static_cast<const tessellation*>(data);
  *extra = 0;
  const vec2 p{uv[0], uv[1]};
  const int t = dravel_mesh2cad_uv_grid_locate(tess, p);
  if (t == 0 || t > vx_count(tess.original_faces) || !tess.original_faces[t - 1].face) return VX_ERROR;
  const dravel_mesh2cad_original_face& record = tess.original_faces[t - 1];
  const vec2 w = dravel_mesh2cad_flat_weights(tess, t, p);
  const vec2 at = record.uv[0] + w.x * (record.uv[1] - record.uv[0]) + w.y * (record.uv[2] - record.uv[0]);
  const double in[2] = {at.x, at.y};
  vornix_cad_face_get_original_geometry(record.face, in, original, original_uv, extra);
  return VX_OK;
}

vx_status dravel_mesh2cad_segment_original_edge(dravel_mesh2cad& context, const dravel_mesh2cad_class& cls,
                                                vx_pair segment, vornix_cad_edge*& edge, double& ta, double& tb,
                                                bool& found) {
  edge = nullptr, ta = tb = 0, found = false;
  if (!context.structure || !context.session) return VX_ERROR;
  const dravel_session& session = *context.session;
  if (!dravel_mesh2cad_is_nested(context)) return VX_OK;
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  const int mesh_edge = dravel_mesh2cad_mesh_find_edge(mesh, segment);
  const int e = mesh_edge != 0 ? mesh.edge(mesh_edge).input_number : 0;
  if (e <= 0) return VX_OK;

  // A segment that the boundary analysis left out of the map has no face to tell its side by.
  const int* class_face = cls.edge_faces.find_unordered(segment);
  if (!class_face) return VX_OK;
  enclosing_place place;
  VX_TRY(locate_input_face(context, *class_face, place));
  if (!place.found) {
    trace_error(context);
    return VX_OK;
  }

  const int result_edge = session.hyperpatch ? kelvra_hyperpatch_result_edge(*session.hyperpatch, e) : 0;
  int32_t count = 0;
  VX_TRY(vornix_kelvra_get_edge_location_on_edge_count(session.parent_session, result_edge, &count));
  for (int k = 1; k <= count; ++k) {
    int32_t uid = 0, id = 0, whole = 0, face_id = 0;
    vornix_cad_edge *original = nullptr, *meshed = nullptr;
    double t1 = 0, t2 = 0;
    if (vornix_kelvra_get_edge_location_on_edge_extended(session.parent_session, result_edge, k, &uid, &original,
                                                         &meshed, &id, &whole, &t1, &t2) != VX_OK) {
      return VX_ERROR;
    }
    if (!whole) return VX_OK;
    vornix_cad_face* face = nullptr;
    VX_TRY(vornix_cad_edge_get_face(meshed, &face));
    VX_TRY(vornix_cad_face_get_id(face, &face_id));
    if (face_id != place.face_id) continue;
    int32_t ends[2];
    VX_TRY(vornix_mesh_get_edge_vertices(context.mesh, e, ends));
    if (ends[0] == segment.b) std::swap(t1, t2);
    edge = original, ta = t1, tb = t2, found = true;
    return VX_OK;
  }
  return VX_OK;
}
