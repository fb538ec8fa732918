/*
 * Settles borderline crossings by trial: two pieces of a face's lines become a tiny boundary of
 * two internal edges, and they are accepted if the face mesher can mesh it.
 */
#include "generate/lines/crossings/crossings.h"
#include "mesh2d/face_mesher.h"

namespace {

// Line vertices that are one point of the model become one boundary vertex.
void fill_boundary(const kelvra_dcm& dcm, const kelvra_dcm_pair& a, const kelvra_dcm_pair& b,
                   kelvra_face_mesher_boundary& boundary) {
  vx_int_set points;
  const auto number = [&](int v) {
    const kelvra_dcm_vertex& vertex = dcm.vertices[v];
    // Pieces joining global points 7 to 9 and 9 to 12 give three vertices, tagged 1, 2, 3: the
    // second 9 adds nothing.
    if (points.add(vertex.global_point)) {
      boundary.vertices.push_back({.uv = vertex.face_uv, .xyz = vertex.xyz, .tag = points.size()});
    }
    return points.find(vertex.global_point);
  };
  for (const kelvra_dcm_pair& piece : {a, b}) {
    const int index = boundary.edge_count() + 1;
    // A pair becomes one edge that skips its middle vertex; a lone segment arrives as both first
    // and second.
    boundary.edges.push_back({.vertex_a = number(piece.first->start),
                              .vertex_b = number(piece.second->end),
                              .internal = true,
                              .tag = index,
                              .index = index});
  }
  boundary.sizes.resize(boundary.vertices.size());
}

}  // namespace

vx_status kelvra_dcm_check_with_face_mesher(const kelvra_dcm& dcm, const kelvra_dcm_pair& a, const kelvra_dcm_pair& b,
                                            bool& accepted) {
  accepted = false;
  // Left unaccepted, so the sweep counts the crossing as found.
  if (a.first->use->degenerate || b.first->use->degenerate) return VX_OK;

  const kelvra_face_mesher_ptr session(vx_allocated(kelvra_face_mesher_new(dcm.settings.context)));
  VX_TRY(vornix_cad_face_get_surf(a.first->use->face->handle, &session->surface_fn, &session->surface_data));
  session->plain_delaunay = true;
  fill_boundary(dcm, a, b, session->boundary);

  VX_TRY(kelvra_face_mesher_build_mesh2d(*session));
  // Failure here is the answer, not an error: the caller gets VX_OK with `accepted` false, whereas
  // earlier failures are returned.
  const vx_status status = kelvra_face_mesher_mesh_boundary(*session, false);
  vx_tolerate(status);
  accepted = status == VX_OK;
  return VX_OK;
}
