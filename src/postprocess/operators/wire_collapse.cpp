// The collapse of an edge that lies on a wire and bounds no element.
#include <algorithm>

#include "postprocess/operators/collapse.h"
#include "postprocess/operators/collapse_topology.h"
#include "postprocess/operators/inheritance.h"

namespace {

using option = kelvra_mpp_option;

int count_wire_edges(const kelvra_mpp& store, int v) {
  int count = 0;
  for (const int e : store.edges_at(v)) count += store.edge_location(e).is_on_wire();
  return count;
}

bool are_joined_on_wire(const kelvra_mpp& store, int a, int b) {
  for (const int e : store.edges_at(a)) {
    if (store.edge_location(e).is_on_wire() && store.edge(e).joins(a, b)) return true;
  }
  return false;
}

// Two separate grounds keep v. The tag ground needs both `keep_tags` and the store's option, and a
// lone tagged edge counts as the end of a line only when v has no required edge. The second ground
// looks at required lines and CAD corners, whatever `keep_tags` says; a ghost is no such corner.
bool is_needed_by_its_edges(const kelvra_mpp& store, int v, int other, bool keep_tags) {
  const kelvra_mpp_edge_star star = kelvra_mpp_survey_edges(store, v, other, kelvra_mpp_edge_location_kind::wire);
  const bool ends_tagged_line = star.required_count == 0 && star.tagged_count == 1;
  if (keep_tags && store.has(option::respect_tags) && (star.has_mixed_tags || ends_tagged_line)) return true;

  const bool is_cad_corner = star.joins_two_curves && store.vertex(v).flags.none(kelvra_mpp_vertex_flag::ghost);
  return store.has(option::respect_required) && (!star.required_line_follows_side() || is_cad_corner);
}

bool is_removable(const kelvra_mpp& store, int v, int other, bool keep_tags) {
  const kelvra_mpp_status status = store.vertex(v).status;
  if (store.protected_vertices.contains(v) || kelvra_mpp_is_imposed(status)) return false;
  if (store.has(option::respect_required) && status != kelvra_mpp_status::free) return false;

  // A vertex with one wire edge is an end of its wire, and merging it into a neighbour that has
  // two would pull that end inwards. With one edge at each vertex the wire is this edge alone, and
  // the test does not hold it back.
  const bool shortens_wire = count_wire_edges(store, v) == 1 && count_wire_edges(store, other) > 1;
  // The ball must be empty because the merge rewrites edges only: an element at v would keep a
  // corner that is deleted.
  return store.ball(v).empty() && !shortens_wire && !is_needed_by_its_edges(store, v, other, keep_tags);
}

// A maximum of 0 means no limit. The joining edge is measured too, from `kept` to itself, and its
// length of 0 never refuses the merge.
bool breaks_max_size(const kelvra_mpp& store, int removed, int kept) {
  if (store.max_size == 0) return false;
  for (const int e : store.edges_at(removed)) {
    if (distance2(store.xyz(kept), store.xyz(store.edge(e).other_end(removed))) > store.max_size_squared) return true;
  }
  return false;
}

void hand_over_edges(kelvra_mpp& store, int removed, int kept) {
  for (const int e : store.edges_at(removed)) {
    kelvra_mpp_edge& edge = store.edge(e);
    if (edge.joins(removed, kept)) {
      kelvra_mpp_delete_edge(store, e);
    } else {
      // The edge keeps its number, so only the row of `kept` needs a new entry.
      std::ranges::replace(edge.ends, removed, kept);
      store.edge_hash.insert(kept, e);
    }
  }
}

}  // namespace

// A refusal is VX_OK with `done` false, and nothing is changed before the last check has passed.
// When both vertices could go, b goes; a is tried only if b has to stay.
vx_status kelvra_mpp_merge_wire_vertices(kelvra_mpp& store, int a, int b, bool keep_tags, bool& done) {
  done = false;
  if (a == b || !are_joined_on_wire(store, a, b)) return VX_OK;
  const bool removes_b = is_removable(store, b, a, keep_tags);
  if (!removes_b && !is_removable(store, a, b, keep_tags)) return VX_OK;
  const int removed = removes_b ? b : a, kept = removes_b ? a : b;
  if (breaks_max_size(store, removed, kept)) return VX_OK;

  store.vertex(removed).mark_deleted();
  hand_over_edges(store, removed, kept);
  // The hand-over can leave doubles: with edges a-b, a-x and b-x, removing b turns b-x into a
  // second a-x.
  VX_TRY(kelvra_mpp_merge_parallel_edges(store, kept));
  ++store.collapse_count;
  done = true;
  return VX_OK;
}
