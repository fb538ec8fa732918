// Where the vertices of the result lie on the host's CAD.
#include "api/session.h"
#include "postprocess/queries.h"
#include "vornix/kelvra.h"

namespace {

using location = kelvra_mpp_vertex_location;
using location_kind = kelvra_mpp_vertex_location_kind;

// The locations that one family of queries sees.
struct family {
  // Must match the location's kind exactly.
  location_kind kind;
  bool discrete = false;  // on entities that were built from a tessellation
};

// A point has no discrete counterpart. Edges, wires and faces have two families each, and a
// location falls into one of them at most.
constexpr family kOnPoint = {location_kind::point};
constexpr family kOnEdge = {location_kind::edge}, kOnDiscreteEdge = {location_kind::edge, true};
constexpr family kOnWire = {location_kind::wire}, kOnDiscreteWire = {location_kind::wire, true};
constexpr family kOnFace = {location_kind::face}, kOnDiscreteFace = {location_kind::face, true};

// A session that was given a mesh as input refuses the location queries of this family of
// functions, even if it has a store.
bool answers_locations(const kelvra_session* session) { return session && !session->input_mesh; }

// Decides whether one location is visible to a query. The status reports a failed CAD call; a
// location of another family is VX_OK with `belongs` false.
vx_status belongs_to(const location& at, family wanted, bool& belongs) {
  belongs = false;
  if (at.kind != wanted.kind) return VX_OK;
  // Edge locations without a host entity, or marked as skipped, are hidden from both edge
  // families. The test also has to come before the CAD call below, which needs the entity.
  if (at.is_on_edge() && (!at.original_entity || at.flags.any(kelvra_mpp_vertex_location_flag::skipped))) return VX_OK;

  // For a point none of the three calls runs, so this stays 0 and matches the non-discrete family.
  int32_t discrete = 0;
  if (at.is_on_edge()) VX_TRY(vornix_cad_edge_get_from_tesselation(at.original_edge(), &discrete));
  if (at.is_on_wire()) VX_TRY(vornix_cad_wire_get_from_tesselation(at.original_wire(), &discrete));
  if (at.is_on_face()) VX_TRY(vornix_cad_face_get_from_tesselation(at.original_face(), &discrete));
  belongs = (discrete != 0) == wanted.discrete;
  return VX_OK;
}

// Calls `visit` on the vertex's locations of one family, in order. Vertices beyond the result's count have none.
template <class Visit>
vx_status for_each_location(const kelvra_session* session, int vertex, family wanted, Visit visit) {
  if (!answers_locations(session)) return VX_ERROR;
  // Success without a visit: counting then gives 0, while looking for an i-th location fails.
  if (vertex > session->result_vertex_count) return VX_OK;
  // Translates the result's vertex number to the store's, with 0 for none.
  const int v = session->store ? kelvra_mpp_vertex_of_output(*session->store, vertex) : 0;
  if (v == 0) return VX_ERROR;
  for (const int id : session->store->vertex(v).locations) {
    const location& at = session->store->vertex_locations[id];
    bool belongs = false;
    // A CAD failure ends the walk, although earlier locations may have been visited already.
    VX_TRY(belongs_to(at, wanted, belongs));
    if (belongs) visit(at);
  }
  return VX_OK;
}

// Shared by all count queries; the family makes the difference. A vertex on one ordinary and one
// discrete edge counts 1 in each of the two edge queries.
vx_status count_locations(const kelvra_session* session, int vertex, family wanted, int32_t* count) {
  if (!count) return VX_ERROR;
  *count = 0;
  // The visitor merely increments, so the zero written above is the answer when nothing is
  // visited.
  return for_each_location(session, vertex, wanted, [&](const location&) { ++*count; });
}

// Finds the i-th location of a family, counting from 1 in the order of the count queries. The
// pointer leads into the store and is valid no longer than the store's list. An i below 1 or above
// the count matches nothing and gives VX_ERROR.
vx_status find_location(const kelvra_session* session, int vertex, family wanted, int i, const location*& found) {
  found = nullptr;
  int seen = 0;
  VX_TRY(for_each_location(session, vertex, wanted, [&](const location& at) {
    // The walk continues after the match, but `seen` has then passed i, so the result is not
    // overwritten.
    if (++seen == i) found = &at;
  }));
  return found ? VX_OK : VX_ERROR;
}

// Turns the location's flag into the status that the host sees.
int32_t exactness(const location& at) {
  return at.flags.any(kelvra_mpp_vertex_location_flag::on_original_geometry) ? VORNIX_KELVRA_LOCATION_EXACT
                                                                             : VORNIX_KELVRA_LOCATION_APPROXIMATE;
}

// The locators exist only after preprocessing has converted discrete definitions.
vx_status locate_on_definition(const location& at, const dravel_hybrid_locators& locators, int32_t* uid, int32_t* a,
                               int32_t* b) {
  // Passed back unchanged to whichever locator is called.
  void* data = locators.data.get();
  // A location whose locator is absent drops through all three tests to the error at the end, as a
  // point does.
  if (at.is_on_face() && locators.face_to_original) {
    // The entity's own uid is written first; the locator receives the same pointer and can replace
    // it.
    VX_TRY(vornix_cad_face_get_uid(at.original_face(), uid));
    // A face needs both coordinates, whereas edges and wires below pass the single parameter in x.
    return locators.face_to_original(at.original_face(), at.original_param.data(), uid, a, b, data);
  }
  if (at.is_on_edge() && locators.edge_to_original) {
    VX_TRY(vornix_cad_edge_get_uid(at.original_edge(), uid));
    return locators.edge_to_original(at.original_edge(), at.original_param.x, uid, a, b, data);
  }
  if (at.is_on_wire() && locators.wire_to_original) {
    VX_TRY(vornix_cad_wire_get_uid(at.original_wire(), uid));
    return locators.wire_to_original(at.original_wire(), at.original_param.x, uid, a, b, data);
  }
  return VX_ERROR;
}

// Common path of the three discrete queries: find the location in the store, then ask the matching
// locator where it lies in the host's discrete definition.
vx_status discrete_location(const kelvra_session* session, int vertex, family wanted, int i, int32_t* uid, int32_t* a,
                            int32_t* b) {
  // Both numbers start at 0, so one that the locator does not set reads as 0.
  if (!uid || !a || !b) return VX_ERROR;
  *a = *b = 0;
  const location* at = nullptr;
  // The wanted family is a discrete one, so `at` is on an edge, a wire or a face here.
  VX_TRY(find_location(session, vertex, wanted, i, at));
  return vx_guard([&] { return locate_on_definition(*at, session->preprocessed.hybrid_locators, uid, a, b); });
}

}  // namespace

vornix_status vornix_kelvra_get_vertex_location_on_vertex_count(kelvra_session* session, int32_t vertex,
                                                                int32_t* count) {
  // The count bounds the i of the matching location query, as for the other families answered
  // through find_location.
  return count_locations(session, vertex, kOnPoint, count);
}

vornix_status vornix_kelvra_get_vertex_location_on_edge_count(kelvra_session* session, int32_t vertex, int32_t* count) {
  return count_locations(session, vertex, kOnEdge, count);
}

vornix_status vornix_kelvra_get_vertex_location_on_wire_count(kelvra_session* session, int32_t vertex, int32_t* count) {
  return count_locations(session, vertex, kOnWire, count);
}

vornix_status vornix_kelvra_get_vertex_location_on_face_count(kelvra_session* session, int32_t vertex, int32_t* count) {
  return count_locations(session, vertex, kOnFace, count);
}

vornix_status vornix_kelvra_get_vertex_location_on_discrete_edge_count(kelvra_session* session, int32_t vertex,
                                                                       int32_t* count) {
  // Counts just the edges built from a tessellation, which the plain edge count leaves out.
  return count_locations(session, vertex, kOnDiscreteEdge, count);
}

vornix_status vornix_kelvra_get_vertex_location_on_discrete_wire_count(kelvra_session* session, int32_t vertex,
                                                                       int32_t* count) {
  return count_locations(session, vertex, kOnDiscreteWire, count);
}

vornix_status vornix_kelvra_get_vertex_location_on_discrete_face_count(kelvra_session* session, int32_t vertex,
                                                                       int32_t* count) {
  return count_locations(session, vertex, kOnDiscreteFace, count);
}

vornix_status vornix_kelvra_get_vertex_location_on_vertex(kelvra_session* session, int32_t vertex, int32_t i,
                                                          int32_t* uid, int32_t* status) {
  if (!uid || !status) return VX_ERROR;
  const location* at = nullptr;
  // Success proves that the session and its store exist and that the vertex has a number in the
  // store, which the lines below rely on.
  VX_TRY(find_location(session, vertex, kOnPoint, i, at));
  const kelvra_mpp& store = *session->store;
  // The flag belongs to the vertex, not to one location, and it outranks exactness: a lost
  // association is reported as lost even where the location is on the original geometry.
  const bool lost =
      store.vertex(kelvra_mpp_vertex_of_output(store, vertex)).flags.any(kelvra_mpp_vertex_flag::association_lost);
  *status = lost ? VORNIX_KELVRA_LOCATION_LOST : exactness(*at);
  return vornix_cad_vertex_get_uid(at->original_point(), uid);
}

vornix_status vornix_kelvra_get_vertex_location_on_edge(kelvra_session* session, int32_t vertex, int32_t i,
                                                        int32_t* uid, double* t, int32_t* status) {
  // This query does not go through find_location, so it has to check the session, the store and i
  // itself. The same holds for the face query.
  if (!answers_locations(session) || !session->store || i < 1 || !uid || !t || !status) return VX_ERROR;
  kelvra_mpp_edge_answer answer;
  // Any status other than VX_OK becomes VX_ERROR, and the outputs are still untouched then.
  if (kelvra_mpp_cad_vertex_location_on_edge(*session->store, vertex, i, answer) != VX_OK) return VX_ERROR;
  *t = answer.t;
  *status = static_cast<int32_t>(answer.status);
  // The uid comes from the edge in the answer, to which t refers as well.
  return vornix_cad_edge_get_uid(answer.edge, uid);
}

vornix_status vornix_kelvra_get_vertex_location_on_wire(kelvra_session* session, int32_t vertex, int32_t i,
                                                        int32_t* uid, double* t, int32_t* status) {
  if (!uid || !t || !status) return VX_ERROR;
  const location* at = nullptr;
  // Wires are looked up directly in the store's list, unlike edges and faces, which have their own
  // answer functions.
  VX_TRY(find_location(session, vertex, kOnWire, i, at));
  *t = at->original_param.x;
  *status = exactness(*at);
  return vornix_cad_wire_get_uid(at->original_wire(), uid);
}

vornix_status vornix_kelvra_get_vertex_location_on_face(kelvra_session* session, int32_t vertex, int32_t i,
                                                        int32_t* uid, double uv[2], int32_t* status) {
  if (!answers_locations(session) || !session->store || i < 1 || !uid || !uv || !status) return VX_ERROR;
  kelvra_mpp_face_answer answer;
  // The answer holds the face, the uv pair and the status together, so the three outputs describe
  // the same location.
  if (kelvra_mpp_cad_vertex_location_on_face(*session->store, vertex, i, answer) != VX_OK) return VX_ERROR;
  uv[0] = answer.uv.x;
  uv[1] = answer.uv.y;
  *status = static_cast<int32_t>(answer.status);
  return vornix_cad_face_get_uid(answer.face, uid);
}

vornix_status vornix_kelvra_get_vertex_location_on_discrete_edge(kelvra_session* session, int32_t vertex, int32_t i,
                                                                 int32_t* uid, int32_t* first, int32_t* second) {
  // The locator fills `first` and `second`; both are 0 if it sets neither.
  return discrete_location(session, vertex, kOnDiscreteEdge, i, uid, first, second);
}

vornix_status vornix_kelvra_get_vertex_location_on_discrete_wire(kelvra_session* session, int32_t vertex, int32_t i,
                                                                 int32_t* uid, int32_t* first, int32_t* second) {
  return discrete_location(session, vertex, kOnDiscreteWire, i, uid, first, second);
}

vornix_status vornix_kelvra_get_vertex_location_on_discrete_face(kelvra_session* session, int32_t vertex, int32_t i,
                                                                 int32_t* uid, int32_t* triangle,
                                                                 int32_t* quadrilateral) {
  // The triangle and the quadrilateral take the places of the locator's two numbers, in this
  // order.
  return discrete_location(session, vertex, kOnDiscreteFace, i, uid, triangle, quadrilateral);
}
