/*
 * Averages an element's corners in space and in uv, projects the mean on the CAD face and splits
 * the element there through the insertion it is handed. The two entry points differ only in that
 * insertion.
 */
#include "postprocess/operators/centre_insertion.h"

#include "postprocess/intersections/insertion.h"
#include "postprocess/intersections/vertex_move.h"
#include "util/cad_access.h"

namespace {

using insertion = bool (*)(kelvra_mpp&, int, const kelvra_mpp_face_point&);

vx_status insert_at_centre(kelvra_mpp& store, int t, insertion insert, int& vertex) {
  vertex = 0;
  const auto locations = kelvra_mpp_corner_locations(store, t);
  if (!locations) return VX_OK;

  const int count = store.element(t).vertex_count;
  kelvra_mpp_face_point centre;
  for (int k = 0; k < count; ++k) {
    centre.xyz += store.corner_xyz(t, k);
    centre.uv += store.uv((*locations)[k]);
  }
  centre.xyz *= 1.0 / count;
  centre.uv *= 1.0 / count;

  const vornix_cad_face* const face = store.face_info(t)->face;
  // The mean uv is only where the search starts. The surface point at the uv found then replaces
  // the mean xyz, so the new vertex lies on the face.
  if (kelvra_mpp_intersection_project_on_face(face, centre.xyz, centre.uv) != VX_OK) return VX_OK;
  VX_TRY(vx_surface_point(face, centre.uv, centre.xyz));
  if (insert(store, t, centre)) vertex = store.vertex_count();
  return VX_OK;
}

}  // namespace

vx_status kelvra_mpp_insert_at_triangle_centre(kelvra_mpp& store, int t, int& vertex) {
  return insert_at_centre(store, t, kelvra_mpp_intersection_insert_in_triangle, vertex);
}

vx_status kelvra_mpp_insert_at_quadrangle_centre(kelvra_mpp& store, int t, int& vertex) {
  return insert_at_centre(store, t, kelvra_mpp_intersection_insert_in_face, vertex);
}
