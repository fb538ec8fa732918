/*
 * Works on the store in place, and marks edges deleted rather than removing them, so that ids held
 * elsewhere keep their meaning. An element keeps its own location records in the first
 * `built_location_count` entries and the merged ones behind them. An edge that takes over records
 * keeps them in runs, with the run lengths in `aux_ids`. Tag merging serves the edges here and the
 * triangles of a swap alike.
 */
#include "postprocess/operators/inheritance.h"

#include "util/cad_access.h"
#include "vornix/tag_system.h"

namespace {

// A side of a single face that no CAD edge inside the face holds: a side of the rim of the geometry.
bool is_on_rim(const kelvra_mpp& store, int e) {
  const kelvra_mpp_edge_location& location = store.edge_location(e);
  return store.edge(e).built_location_count == 1 &&
         !(location.is_on_edge() && vx_get(vornix_cad_edge_query_property, location.cad_edge(), VORNIX_EDGE_INTERNAL));
}

// The own records change with the element's corners, so it is a copy of them that is handed on.
void duplicate_own_locations(kelvra_mpp& store, int t) {
  for (int i = 0; i < store.element(t).built_location_count; ++i) {
    const kelvra_mpp_element_location own = store.element_locations[store.element(t).locations[i]];
    kelvra_mpp_element_add_face_location(store, t, own.face_info->face, own.corner_locations);
  }
}

}  // namespace

vx_status kelvra_mpp_absorb_tag(kelvra_mpp& store, int& tag, int other) {
  // With a tag of 0 and an `other` of 5 the tag becomes 5, and the next test then returns because
  // the two are equal.
  if (tag == 0) tag = other;
  if (other == 0 || other == tag) return VX_OK;
  if (!store.tag_system || !store.has(kelvra_mpp_option::create_tag_on_collision)) return VX_OK;
  const int32_t both[] = {tag, other};
  return vornix_tag_system_get_composite_tag(store.tag_system.get(), both, 2, &tag);
}

void kelvra_mpp_delete_edge(kelvra_mpp& store, int e) {
  store.edge(e).mark_deleted();
  if (const int node = store.edge(e).mid_vertex) store.vertex(node).mark_deleted();
}

vx_status kelvra_mpp_merge_parallel_edges(kelvra_mpp& store, int v) {
  const kelvra_mpp_row& row = store.edge_hash.row(v);
  for (int i = 0; i < row.size(); ++i) {
    kelvra_mpp_edge& first = store.edge(row[i]);
    if (first.is_deleted()) continue;
    for (int j = i + 1; j < row.size(); ++j) {
      const kelvra_mpp_edge& second = store.edge(row[j]);
      if (second.is_deleted() || !second.joins(first.ends[0], first.ends[1])) continue;
      // A side on the rim of the geometry stays one: the rim's record outlives that of a line which ran onto it.
      if (first.built_location_count > 1 && is_on_rim(store, row[j])) {
        // Both lists are replaced together, since `aux_ids` counts entries of `locations`.
        first.locations = second.locations;
        first.aux_ids = second.aux_ids;
        first.built_location_count = 1;
      }
      kelvra_mpp_raise(first.status, second.status);
      VX_TRY(kelvra_mpp_absorb_tag(store, first.tag, second.tag));
      kelvra_mpp_delete_edge(store, row[j]);
    }
  }
  return VX_OK;
}

void kelvra_mpp_merge_element_locations(kelvra_mpp& store, std::span<const int> elements) {
  vx_int_set merged;
  for (const int t : elements) {
    const kelvra_mpp_element& element = store.element(t);
    if (!element.has_merged_locations()) duplicate_own_locations(store, t);
    for (int i = element.built_location_count; i < element.locations.size(); ++i) merged.insert(element.locations[i]);
  }
  // Needs a pass of its own, as the set is complete only after the first. The merged entries cut
  // off here are already in the set, so none is lost, and a record shared by two elements is
  // listed once.
  for (const int t : elements) {
    kelvra_mpp_element& element = store.element(t);
    element.locations.truncate(element.built_location_count);
    for (const int id : merged) element.locations.push_back(id);
  }
}

void kelvra_mpp_collapse_merge_locations(kelvra_mpp& store, int v) {
  kelvra_mpp_row ball;
  for (const int t : store.ball(v)) ball.push_back(t);
  kelvra_mpp_merge_element_locations(store, ball);
}

void kelvra_mpp_collapse_merge_edge_locations(kelvra_mpp& store, int removed, int kept) {
  int vanishing = 0;
  for (const int e : store.edges_at(removed)) {
    kelvra_mpp_edge& edge = store.edge(e);
    if (vanishing == 0 && edge.joins(removed, kept)) vanishing = e;
    // Must reach the vanishing edge too, before the second loop copies its list. An edge with 2
    // own records that takes over one with 1 ends with {2, 1}.
    if (edge.aux_ids.empty()) edge.aux_ids.push_back(edge.built_location_count);
  }
  if (vanishing == 0) return;
  for (const int e : store.edges_at(removed)) {
    if (e == vanishing) continue;
    store.edge(e).locations.append(store.edge(vanishing).locations);
    store.edge(e).aux_ids.append(store.edge(vanishing).aux_ids);
  }
}
