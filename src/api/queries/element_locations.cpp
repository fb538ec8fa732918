// Where the edges, triangles and quadrilaterals of the result lie on the host's CAD.
#include <algorithm>
#include <initializer_list>

#include "api/session.h"
#include "postprocess/queries.h"
#include "vornix/kelvra.h"

namespace {

// Null when there is no such edge.
const kelvra_mpp_edge* find_edge(const kelvra_session* session, int edge) {
  // The mapping gives 0 for a number that matches no edge, and a missing session or store is
  // folded into the same 0, so callers test one null pointer.
  const int e = session && session->store ? kelvra_mpp_edge_of_output(*session->store, edge) : 0;
  return e != 0 ? &session->store->edge(e) : nullptr;
}

// Finds the i-th location that lies on a CAD edge, counting from 1, or null when there are fewer.
// Locations of other kinds are passed over without being counted: with kinds face, edge, edge, i =
// 2 gives the third entry. The count query uses the same test, so its result is the highest i
// accepted here.
const kelvra_mpp_edge_location* find_location_on_cad_edge(const kelvra_mpp& store, const kelvra_mpp_edge& edge, int i) {
  int seen = 0;
  for (const int id : edge.locations) {
    // The increment must stay behind the kind test, since the short circuit is what keeps other
    // kinds out of `seen`.
    if (store.edge_locations[id].is_on_edge() && ++seen == i) return &store.edge_locations[id];
  }
  return nullptr;
}

// An edge of the host and a parameter on that edge, not on the meshed one.
struct host_place {
  vornix_cad_edge* edge = nullptr;
  double t = 0;
};

// Translates a parameter of the meshed edge into the host's edge under it. Callers compare the
// returned edge pointers to see whether two parameters lie over the same host edge.
host_place place_under(const vornix_cad_edge* meshed, double t) {
  host_place place;
  vornix_cad_edge_get_original_geometry(meshed, t, &place.edge, &place.t, nullptr, nullptr);
  return place;
}

// The parameter at which the host's edge under `middle` ends, or else that of `end`.
double last_parameter_towards(const kelvra_mpp_vertex_location& end, double middle) {
  // Each step halves the interval, so 52 steps narrow it by 2^52, about the relative precision of
  // a double.
  constexpr int kBisections = 52;
  host_place last = place_under(end.edge(), middle);
  // No search is needed when `end` already lies on the middle's host edge: its recorded parameter
  // is the answer.
  if (last.edge == end.original_edge()) return end.original_param.x;
  // `inside` stays over the middle's host edge and `outside` over another one, whichever of the
  // two is larger. With middle 0.5, end 1.0 and a border at 0.7, the tests at 0.75, 0.625 and
  // 0.6875 move outside, inside and inside in turn, closing in on 0.7.
  double inside = middle, outside = end.param.x;
  for (int i = 0; i < kBisections; ++i) {
    const double t = (inside + outside) / 2;
    const host_place place = place_under(end.edge(), t);
    (place.edge == last.edge ? inside : outside) = t;
    // Updated for hits on the middle's edge alone, so the parameter returned belongs to that edge
    // and not to its neighbour, where the same number would mean another point.
    if (place.edge == last.edge) last = place;
  }
  return last.t;
}

// The host's outputs. There are three corners for a triangle and four for a quadrilateral.
struct element_outputs {
  int32_t* found;
  int32_t* uid;
  vornix_cad_face** face;
  int32_t* hyperpatch_id;
  // The list does not own its array, which lives as long as the named aggregate it initialises, or
  // until the end of the call for a temporary. Do not keep a copy of this struct beyond that.
  std::initializer_list<double*> corners;

  // One null pointer, corners included, makes the whole query fail before anything is written.
  bool are_complete() const {
    return found && uid && face && hyperpatch_id && std::ranges::count(corners, nullptr) == 0;
  }
};

// Shared by the triangle and quadrilateral queries. The answer is collected in a local first, so a
// failure leaves the host's outputs untouched.
vx_status locate_element(const kelvra_session* session, int element, const element_outputs& out) {
  if (!session || !session->store || element < 1 || !out.are_complete()) return VX_ERROR;
  // The number of corners selects the locator, and anything but three is taken for a
  // quadrilateral, so callers must pass exactly three or four.
  const auto locate = out.corners.size() == 3 ? kelvra_mpp_cad_triangle_location_on_face
                                              : kelvra_mpp_cad_quadrilateral_location_on_face;
  kelvra_mpp_element_answer answer;
  if (locate(*session->store, element, answer) != VX_OK) return VX_ERROR;
  *out.found = answer.found;
  // Having no location is a valid answer, not an error: `found` is 0 and the other outputs keep
  // their former values.
  if (!answer.found) return VX_OK;

  *out.uid = answer.uid;
  *out.face = answer.face;
  *out.hyperpatch_id = answer.hyperpatch_id;
  // `k` advances with the corners, which pairs the n-th output with the n-th uv pair of the
  // answer.
  int k = 0;
  for (double* uv : out.corners) std::copy_n(answer.uv[k++].data(), 2, uv);
  return VX_OK;
}

}  // namespace

vornix_status vornix_kelvra_get_edge_location_on_edge_count(kelvra_session* session, int32_t edge, int32_t* count) {
  const kelvra_mpp_edge* record = find_edge(session, edge);
  if (!record || !count) return VX_ERROR;
  *count = 0;
  // The test yields 0 or 1, so the sum is the number of locations on edges.
  for (const int id : record->locations) *count += session->store->edge_locations[id].is_on_edge();
  return VX_OK;
}

vornix_status vornix_kelvra_get_edge_location_on_edge_extended(kelvra_session* session, int32_t edge, int32_t i,
                                                               int32_t* uid, vornix_cad_edge** original_edge,
                                                               vornix_cad_edge** meshed_edge, int32_t* hyperpatch_id,
                                                               int32_t* found, double* t1, double* t2) {
  const kelvra_mpp_edge* record = find_edge(session, edge);
  // Only the lower bound of i is checked here; a value that is too large shows up below as a null
  // location.
  if (!record || i < 1 || !uid || !original_edge || !meshed_edge || !hyperpatch_id || !found || !t1 || !t2) {
    return VX_ERROR;
  }
  *found = !record->has_merged_locations();
  // Merged locations are reported as not found with VX_OK, whatever the value of i, and nothing
  // but `found` is written.
  if (!*found) return VX_OK;

  // A non-null record implies that the session and its store exist.
  const kelvra_mpp& store = *session->store;
  const kelvra_mpp_edge_location* at = find_location_on_cad_edge(store, *record, i);
  if (!at) return VX_ERROR;
  // The locations of the edge's two ends; t1 and t2 follow this order.
  const kelvra_mpp_vertex_location &first = store.vertex_locations[at->loc0],
                                   &second = store.vertex_locations[at->loc1];
  *original_edge = first.original_edge();
  *meshed_edge = first.edge();
  *hyperpatch_id = at->hyperpatch_id;
  *t1 = first.original_param.x;
  *t2 = second.original_param.x;
  // The ends share a meshed edge that spans several host edges, so neither end's host edge can
  // speak for both. The one under the midpoint is reported and the range is cut to it. If host
  // edge A runs to 0.4 and B follows, ends at 0.2 and 0.8 have their middle at 0.5 on B: t2 is the
  // second end's own parameter, t1 is B's parameter at the border.
  if (first.edge() == second.edge() && first.original_edge() != second.original_edge()) {
    // Preprocessing merged the host's edges here.
    const double middle = (first.param.x + second.param.x) / 2;
    *original_edge = place_under(first.edge(), middle).edge;
    *t1 = last_parameter_towards(first, middle);
    *t2 = last_parameter_towards(second, middle);
  }
  // Read last, because the host edge may have been replaced just above.
  return vornix_cad_edge_get_uid(*original_edge, uid) == VX_OK ? VX_OK : VX_ERROR;
}

vornix_status vornix_kelvra_get_triangle_location_on_face(kelvra_session* session, int32_t triangle, int32_t* found,
                                                          int32_t* uid, double uv1[2], double uv2[2], double uv3[2]) {
  // This variant does not hand out the face and hyperpatch; the locals give the completeness test
  // non-null pointers.
  vornix_cad_face* face = nullptr;
  int32_t hyperpatch_id = 0;
  const element_outputs out = {found, uid, &face, &hyperpatch_id, {uv1, uv2, uv3}};
  // The triangles of appended tessellations have no location.
  if (session && triangle > session->result_triangle_count && out.are_complete()) {
    *found = 0;
    // A null output does not get here: it falls through to locate_element, which refuses it.
    return VX_OK;
  }
  return locate_element(session, triangle, out);
}

vornix_status vornix_kelvra_get_triangle_location_on_face_extended(kelvra_session* session, int32_t triangle,
                                                                   int32_t* uid, vornix_cad_face** face,
                                                                   int32_t* hyperpatch_id, int32_t* found,
                                                                   double uv1[2], double uv2[2], double uv3[2]) {
  return locate_element(session, triangle, {found, uid, face, hyperpatch_id, {uv1, uv2, uv3}});
}

vornix_status vornix_kelvra_get_quadrilateral_location_on_face(kelvra_session* session, int32_t quadrilateral,
                                                               int32_t* found, int32_t* uid, double uv1[2],
                                                               double uv2[2], double uv3[2], double uv4[2]) {
  vornix_cad_face* face = nullptr;
  int32_t hyperpatch_id = 0;
  return locate_element(session, quadrilateral, {found, uid, &face, &hyperpatch_id, {uv1, uv2, uv3, uv4}});
}

vornix_status vornix_kelvra_get_quadrilateral_location_on_face_extended(kelvra_session* session, int32_t quadrilateral,
                                                                        int32_t* uid, vornix_cad_face** face,
                                                                        int32_t* hyperpatch_id, int32_t* found,
                                                                        double uv1[2], double uv2[2], double uv3[2],
                                                                        double uv4[2]) {
  return locate_element(session, quadrilateral, {found, uid, face, hyperpatch_id, {uv1, uv2, uv3, uv4}});
}
