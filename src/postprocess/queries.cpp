/*
 * Translates numbers of the result mesh into store ids and answers, from the locations kept in the
 * store, where the entity lies on the CAD. The vertex queries walk the locations of one vertex and
 * count those whose CAD entity does not come from a tessellation, up to the k-th. The element
 * queries share one lookup and differ in the table that translates their number. The store is only
 * read, and its output tables must be filled beforehand.
 */
#include "postprocess/queries.h"

namespace {

int store_id(const vx_vector<int>& output_to_store, int number) {
  // Slot 0 is never read, since 0 stands for no entity: a table of 5 slots accepts the numbers 1
  // to 4.
  return number >= 1 && number < vx_count(output_to_store) ? output_to_store[number] : 0;
}

// A lost association outranks the location's own flag, so such a vertex is never reported as
// exact.
kelvra_mpp_location_status status_of(const kelvra_mpp_vertex& vertex, const kelvra_mpp_vertex_location& location) {
  if (vertex.flags.any(kelvra_mpp_vertex_flag::association_lost)) return kelvra_mpp_location_status::association_lost;
  return location.flags.any(kelvra_mpp_vertex_location_flag::on_original_geometry)
             ? kelvra_mpp_location_status::exact
             : kelvra_mpp_location_status::approximate;
}

vec2 parameters_of(const kelvra_mpp_vertex& vertex, const kelvra_mpp_vertex_location& location) {
  return vertex.flags.any(kelvra_mpp_vertex_flag::association_lost) ? vec2{} : location.original_param;
}

vx_status locate_element(const kelvra_mpp& store, int t, kelvra_mpp_element_answer& answer) {
  if (t == 0) return VX_ERROR;
  // Cleared after the test of the id, so an unknown number leaves the caller's answer as it was.
  answer = {};
  const kelvra_mpp_element& element = store.element(t);
  // Not an error: the caller gets VX_OK and must look at `found`.
  if (element.has_merged_locations() || !store.element_location(t).is_on_face()) return VX_OK;
  const std::optional<std::array<int, 4>> corners = kelvra_mpp_corner_locations(store, t);
  if (!corners) return VX_ERROR;

  answer.found = true;
  answer.face = store.vertex_locations[corners->front()].original_face();
  answer.hyperpatch_id = store.face_info(t)->hyperpatch_id;
  // A triangle fills three entries and leaves the fourth at its default.
  for (int k = 0; k < element.vertex_count; ++k) answer.uv[k] = store.vertex_locations[(*corners)[k]].original_param;
  return vornix_cad_face_get_uid(answer.face, &answer.uid);
}

}  // namespace

int kelvra_mpp_vertex_of_output(const kelvra_mpp& store, int v) { return store_id(store.output_to_vertex, v); }

int kelvra_mpp_edge_of_output(const kelvra_mpp& store, int e) { return store_id(store.output_to_edge, e); }

vx_status kelvra_mpp_cad_vertex_location_on_edge(const kelvra_mpp& store, int v, int k,
                                                 kelvra_mpp_edge_answer& answer) {
  const int w = kelvra_mpp_vertex_of_output(store, v);
  if (w == 0 || k < 1) return VX_ERROR;

  const kelvra_mpp_vertex& vertex = store.vertex(w);
  int count = 0;
  for (const int id : vertex.locations) {
    const kelvra_mpp_vertex_location& location = store.vertex_locations[id];
    if (!location.is_on_edge() || !location.original_entity) continue;
    if (location.flags.any(kelvra_mpp_vertex_location_flag::skipped)) continue;
    int32_t discrete = 0;
    VX_TRY(vornix_cad_edge_get_from_tesselation(location.original_edge(), &discrete));
    // A discrete edge is passed over before the count moves. With a discrete edge followed by
    // edges A and B, k = 1 gives A and k = 2 gives B.
    if (discrete || ++count != k) continue;
    answer = {location.original_edge(), parameters_of(vertex, location).x, status_of(vertex, location)};
    return VX_OK;
  }
  return VX_ERROR;
}

// Unlike the edge query, this one lets k = 0 through: it asks whether the vertex has a location
// off the faces, and the answer then has no face and the status `no_face`.
vx_status kelvra_mpp_cad_vertex_location_on_face(const kelvra_mpp& store, int v, int k,
                                                 kelvra_mpp_face_answer& answer) {
  const int w = kelvra_mpp_vertex_of_output(store, v);
  if (w == 0) return VX_ERROR;

  const kelvra_mpp_vertex& vertex = store.vertex(w);
  int count = 0;
  for (const int id : vertex.locations) {
    const kelvra_mpp_vertex_location& location = store.vertex_locations[id];
    if (!location.is_on_face()) {
      // The count equals k here only while both are 0, because a larger k returns as soon as the
      // count reaches it. For k = 0, this location must thus come before the first face that
      // counts.
      if (count != k) continue;
      answer = {};  // reached for k = 0 alone
      return VX_OK;
    }
    int32_t discrete = 0;
    VX_TRY(vornix_cad_face_get_from_tesselation(location.original_face(), &discrete));
    if (discrete || ++count != k) continue;
    answer = {location.original_face(), parameters_of(vertex, location), status_of(vertex, location)};
    return VX_OK;
  }
  // Fewer than k faces counted, or a negative k.
  return VX_ERROR;
}

vx_status kelvra_mpp_cad_triangle_location_on_face(const kelvra_mpp& store, int t, kelvra_mpp_element_answer& answer) {
  return locate_element(store, store_id(store.output_triangle_to_element, t), answer);
}

vx_status kelvra_mpp_cad_quadrilateral_location_on_face(const kelvra_mpp& store, int q,
                                                        kelvra_mpp_element_answer& answer) {
  return locate_element(store, store_id(store.output_quad_to_element, q), answer);
}
