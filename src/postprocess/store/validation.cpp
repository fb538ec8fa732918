/*
 * Looks through a store for the first inconsistency and words it like "edge 12 joins a vertex to
 * itself"; an empty string means that none was found. Vertices are checked first, then edges, then
 * elements, and a fault ends the search. Links are tested from both sides: a live entity in a
 * vertex's row must contain that vertex, and a live edge or element must be listed at its
 * vertices. The hashes and built location counts that kelvra_mpp_rebuild_topology provides must
 * therefore be in place.
 */
#include <algorithm>

#include "postprocess/store.h"
#include "util/format.h"

// Each check answers what is wrong with one live entity, or null.
namespace {

// The range is tested before the vertex is read, so 0 and negative numbers may be passed too.
bool is_live_vertex(const kelvra_mpp& store, int v) {
  return v >= 1 && v <= store.vertex_count() && !store.vertex(v).is_deleted();
}

// Locations count from 0, unlike vertices, edges and elements. An empty list passes.
template <class Location>
bool all_exist(std::span<const int> ids, const vx_vector<Location>& locations) {
  return std::ranges::all_of(ids, [&](int id) { return id >= 0 && id < vx_count(locations); });
}

// A list may have grown since the count was taken but not shrunk below it: 2 built and 3 present
// is sound, 2 built and 1 present is not. An empty list fails too.
template <class Record>
bool has_sound_location_counts(const Record& record) {
  return record.built_location_count >= 1 && record.built_location_count <= record.locations.size();
}

const char* check_vertex(const kelvra_mpp& store, int v) {
  if (!is_finite(store.xyz(v))) return "is not finite";
  if (!all_exist(store.vertex(v).locations, store.vertex_locations)) return "lists a location that does not exist";
  // Deleted elements may linger in a row; only a live one has to have the vertex as a corner.
  for (const int t : store.ball_hash.row(v)) {
    if (t < 1 || t > store.element_count()) return "lists an element that does not exist";
    if (!store.element(t).is_deleted() && !store.element(t).has_corner(v)) return "lists an element that lacks it";
  }
  for (const int e : store.edge_hash.row(v)) {
    if (e < 1 || e > store.edge_count()) return "lists an edge that does not exist";
    if (!store.edge(e).is_deleted() && !vx_contains(store.edge(e).ends, v)) return "lists an edge that lacks it";
  }
  return nullptr;
}

// An end that a collapse moved may keep the location of the vertex that is gone.
const char* check_end_locations(const kelvra_mpp& store, const kelvra_mpp_edge& edge) {
  for (const int id : edge.locations) {
    const std::array<int, 2> ends = {store.edge_locations[id].loc0, store.edge_locations[id].loc1};
    if (!all_exist(ends, store.vertex_locations)) return "has an end location that does not exist";
    if (edge.has_merged_locations()) continue;
    for (int k = 0; k < 2; ++k) {
      const int owner = store.vertex_locations[ends[k]].vertex;
      // If loc0 is owned by vertex 8 while the edge starts at 3, this is a fault as long as 8 is
      // live.
      if (owner != edge.ends[k] && is_live_vertex(store, owner)) return "has the end location of another vertex";
    }
  }
  return nullptr;
}

const char* check_edge(const kelvra_mpp& store, int e) {
  const kelvra_mpp_edge& edge = store.edge(e);
  if (edge.ends[0] == edge.ends[1]) return "joins a vertex to itself";
  for (const int v : edge.ends) {
    if (!is_live_vertex(store, v)) return "ends at no live vertex";
    if (!store.edge_hash.contains(v, e)) return "is not listed at one of its ends";
  }
  if (!has_sound_location_counts(edge)) return "has wrong location counts";
  // The ids have to be proved before check_end_locations uses them as indices.
  if (!all_exist(edge.locations, store.edge_locations)) return "lists a location that does not exist";
  return check_end_locations(store, edge);
}

const char* check_corner_locations(const kelvra_mpp& store, int t) {
  const kelvra_mpp_element& element = store.element(t);
  if (!store.element_location(t).is_on_face()) return nullptr;
  if (!store.face_info(t)) return "has no face record";
  for (const int v : element.corners()) {
    const int id = kelvra_mpp_corner_location(store, t, v);
    if (id < 0 || id >= vx_count(store.vertex_locations)) return "has a corner without a location";
    // Stricter than for the ends of an edge: the location of a deleted vertex is refused as well.
    if (store.vertex_locations[id].vertex != v) return "has the corner location of another vertex";
  }
  return nullptr;
}

const char* check_nodes(const kelvra_mpp& store, const kelvra_mpp_element& element) {
  for (int k = 0; k < element.vertex_count; ++k) {
    if (!is_live_vertex(store, element.mid[k])) return "has a side without a live node";
  }
  return element.is_quadrangle() && !is_live_vertex(store, element.centre) ? "has no live centre node" : nullptr;
}

const char* check_element(const kelvra_mpp& store, int t) {
  const kelvra_mpp_element& element = store.element(t);
  if (!element.is_triangle() && !element.is_quadrangle()) return "is neither a triangle nor a quadrangle";
  for (int k = 0; k < element.vertex_count; ++k) {
    const int v = element.v[k];
    if (!is_live_vertex(store, v)) return "has a corner that is no live vertex";
    // corner_of gives one position per vertex, so with corners 4 7 4 one of the two positions of 4
    // cannot match.
    if (element.corner_of(v) != k) return "repeats a corner";
    if (!store.ball_hash.contains(v, t)) return "is missing from the ball of a corner";
  }
  if (!has_sound_location_counts(element)) return "has wrong location counts";
  if (!all_exist(element.locations, store.element_locations)) return "lists a location that does not exist";
  if (const char* const fault = check_corner_locations(store, t)) return fault;
  return store.is_second_order() ? check_nodes(store, element) : nullptr;
}

template <class Record>
vx_string first_fault(const kelvra_mpp& store, const char* kind, const vx_vector<Record>& records,
                      const char* (*check)(const kelvra_mpp&, int)) {
  for (int id = 1; id <= vx_count(records); ++id) {
    if (records[id - 1].is_deleted()) continue;
    if (const char* const fault = check(store, id)) return vx_format("%s %d %s", kind, id, fault);
  }
  return {};
}

}  // namespace

vx_string kelvra_mpp_validate(const kelvra_mpp& store) {
  // The lengths are compared here because no later check reads the sizes.
  if (store.vertex_sizes.size() != store.vertices.size()) return "there is not one size for each vertex";
  vx_string fault = first_fault(store, "vertex", store.vertices, check_vertex);
  if (fault.empty()) fault = first_fault(store, "edge", store.edges, check_edge);
  if (fault.empty()) fault = first_fault(store, "element", store.elements, check_element);
  return fault;
}
