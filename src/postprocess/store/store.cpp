/*
 * Appends vertices, edges, elements and their locations to the arrays of the store. A new entity's
 * id is the new length of its array, a new location's id its index. Each location is linked both
 * ways: it names its owner, and the owner's list holds its id. The owner must therefore exist
 * before its locations are added. Adding a location leaves `built_location_count` as it is.
 */
#include "postprocess/store.h"

#include <algorithm>

#include "util/cad_access.h"

namespace {

// Grows by at least half, so that reserving one record at a time stays linear.
template <class Record>
void make_room(vx_vector<Record>& records, int extra) {
  const size_t needed = records.size() + static_cast<size_t>(extra);
  // With 100 records in a capacity of 100, one more asks for 150, not 101.
  if (needed > records.capacity()) records.reserve(std::max(needed, records.capacity() + records.capacity() / 2));
}

template <class Location>
int append_location(vx_vector<Location>& locations, const Location& location, kelvra_mpp_id_list<2>& owner_list) {
  // The array may move its records here, so a reference to a location does not outlast the call.
  locations.push_back(location);
  owner_list.push_back(vx_count(locations) - 1);
  return owner_list.back();
}

int add_vertex_location(kelvra_mpp& store, int v, kelvra_mpp_vertex_location_kind kind, void* entity, vec2 param) {
  kelvra_mpp_vertex_location location;
  location.entity = entity;
  location.param = param;
  location.vertex = v;
  location.kind = kind;
  return kelvra_mpp_vertex_add_location(store, location);
}

int add_edge_location(kelvra_mpp& store, int e, kelvra_mpp_edge_location_kind kind, void* entity, int loc0, int loc1) {
  kelvra_mpp_edge_location location;
  location.loc0 = loc0;
  location.loc1 = loc1;
  location.entity = entity;
  location.edge = e;
  location.kind = kind;
  return append_location(store.edge_locations, location, store.edge(e).locations);
}

// A periodicity may be declared only to say that there is none.
bool is_periodic(const vornix_cad_face* face) {
  // Both start at 0, so a face for which the call writes nothing counts as not periodic.
  int32_t in_u = 0, in_v = 0;
  vornix_cad_face_get_surface_periodicity(face, &in_u, &in_v, nullptr, nullptr);
  return in_u || in_v;
}

// Keeps one record per CAD face, which all its element locations share. The hyperpatch of the
// first call stays: a later call for the same face ignores its own.
kelvra_mpp_face_info* find_or_make_face_info(kelvra_mpp& store, vornix_cad_face* face, int hyperpatch_id) {
  if (kelvra_mpp_face_info* const known = kelvra_mpp_find_face_info(store, face)) return known;

  auto info = vx_make<kelvra_mpp_face_info>();
  info->face = face;
  info->hyperpatch_id = hyperpatch_id;
  info->flags.assign(kelvra_mpp_face_flag::planar, vx_get(vornix_cad_face_query_property, face, VORNIX_FACE_PLANAR));
  info->flags.assign(kelvra_mpp_face_flag::periodic, is_periodic(face));
  return store.face_infos.value(store.face_infos.insert(face, std::move(info))).get();
}

}  // namespace

int kelvra_mpp_add_vertex(kelvra_mpp& store, vec3 xyz) {
  // `vertex_sizes` runs parallel to `vertices`, so the two must grow and shrink together.
  store.vertex_sizes.resize(store.vertices.size() + 1);
  store.vertices.emplace_back().xyz = xyz;
  return store.vertex_count();
}

int kelvra_mpp_add_edge(kelvra_mpp& store, int a, int b) {
  store.edges.emplace_back().ends = {a, b};
  return store.edge_count();
}

int kelvra_mpp_add_element(kelvra_mpp& store, std::array<int, 4> corners) {
  kelvra_mpp_element& element = store.elements.emplace_back();
  element.v = corners;
  // A zero in the fourth place makes a triangle: {5, 9, 7, 0} has three corners, {5, 9, 7, 2}
  // four. Normal and quality keep their defaults until they are computed.
  element.vertex_count = corners[3] == 0 ? 3 : 4;
  if (element.is_quadrangle()) store.flags_b.set(kelvra_mpp_state::has_quadrangles);
  return store.element_count();
}

// Undoes the latest `kelvra_mpp_add_vertex`, so the store must have a vertex, and nothing else may
// refer to it yet.
void kelvra_mpp_withdraw_vertex(kelvra_mpp& store) {
  // Locations are popped from the end while they belong to this vertex: if it holds 10 and 11 of
  // 12, both go and the loop stops at 9. They must still be the last ones in the array.
  const kelvra_mpp_vertex& vertex = store.vertices.back();
  while (vertex.locations.contains(vx_count(store.vertex_locations) - 1)) store.vertex_locations.pop_back();
  store.vertices.pop_back();
  store.vertex_sizes.pop_back();
}

// The counts are of records to come, on top of those present. Until that many are added, the
// arrays do not move.
void kelvra_mpp_reserve(kelvra_mpp& store, int vertices, int edges, int elements) {
  make_room(store.vertices, vertices);
  make_room(store.vertex_sizes, vertices);
  make_room(store.edges, edges);
  make_room(store.elements, elements);
}

void kelvra_mpp_reserve_locations(kelvra_mpp& store, int of_vertices, int of_edges, int of_elements) {
  make_room(store.vertex_locations, of_vertices);
  make_room(store.edge_locations, of_edges);
  make_room(store.element_locations, of_elements);
}

// `location.vertex` must be set, since it selects the list that receives the id. The location
// comes by value, so a caller may pass a record of the very array that grows here.
int kelvra_mpp_vertex_add_location(kelvra_mpp& store, kelvra_mpp_vertex_location location) {
  return append_location(store.vertex_locations, location, store.vertex(location.vertex).locations);
}

int kelvra_mpp_vertex_add_face_location(kelvra_mpp& store, int v, vornix_cad_face* face, vec2 uv) {
  return add_vertex_location(store, v, kelvra_mpp_vertex_location_kind::face, face, uv);
}

int kelvra_mpp_vertex_add_edge_location(kelvra_mpp& store, int v, vornix_cad_edge* edge, double t) {
  return add_vertex_location(store, v, kelvra_mpp_vertex_location_kind::edge, edge, {t, 0});
}

int kelvra_mpp_vertex_add_wire_location(kelvra_mpp& store, int v, vornix_cad_wire* wire, double t) {
  return add_vertex_location(store, v, kelvra_mpp_vertex_location_kind::wire, wire, {t, 0});
}

int kelvra_mpp_vertex_add_point_location(kelvra_mpp& store, int v, vornix_cad_vertex* point) {
  return add_vertex_location(store, v, kelvra_mpp_vertex_location_kind::point, point, {});
}

int kelvra_mpp_edge_add_edge_location(kelvra_mpp& store, int e, vornix_cad_edge* edge, int loc0, int loc1,
                                      int hyperpatch_id) {
  const int id = add_edge_location(store, e, kelvra_mpp_edge_location_kind::edge, edge, loc0, loc1);
  // The record is reached by its id, after the append that may have moved the array.
  store.edge_locations[id].hyperpatch_id = hyperpatch_id;
  return id;
}

int kelvra_mpp_edge_add_wire_location(kelvra_mpp& store, int e, vornix_cad_wire* wire, int loc0, int loc1) {
  return add_edge_location(store, e, kelvra_mpp_edge_location_kind::wire, wire, loc0, loc1);
}

// A quadrangle on a face needs two calls, for corners 0, 1, 2 and then 0, 2, 3; each appends one
// triangle.
int kelvra_mpp_element_add_face_location(kelvra_mpp& store, int t, vornix_cad_face* face,
                                         std::array<int, 3> corner_locations, int hyperpatch_id) {
  kelvra_mpp_element_location location;
  location.corner_locations = corner_locations;
  location.element = t;
  location.face_info = find_or_make_face_info(store, face, hyperpatch_id);
  return append_location(store.element_locations, location, store.element(t).locations);
}

// The corner locations stay at `kelvra_mpp_no_location` and the face info null, so check the kind
// before using either.
int kelvra_mpp_element_add_polygon_location(kelvra_mpp& store, int t) {
  kelvra_mpp_element_location location;
  location.element = t;
  location.kind = kelvra_mpp_element_location_kind::polygon;
  return append_location(store.element_locations, location, store.element(t).locations);
}

void kelvra_mpp_element_copy_locations(kelvra_mpp& store, int destination, int source) {
  // The new ids are gathered apart and then replace the destination's whole list; locations it had
  // before stay in the array, unlisted.
  kelvra_mpp_id_list<2> copies;
  for (const int id : store.element(source).locations) {
    // A copy, not a reference, because appending to the same array may move the source record.
    kelvra_mpp_element_location copy = store.element_locations[id];
    copy.element = destination;
    // The deviations were measured from the sides of the source, so they are not carried over. The
    // corner locations are, and still name the source's corners.
    copy.side_deviations = {};
    append_location(store.element_locations, copy, copies);
  }
  store.element(destination).locations = std::move(copies);
  store.element(destination).built_location_count = store.element(source).built_location_count;
}
