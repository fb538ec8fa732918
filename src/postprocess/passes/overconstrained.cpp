// Splits that give a free vertex to the sides and triangles whose vertices all lie on tagged CAD edges. What they make
// is protected, so that later passes do not undo it.
#include <algorithm>

#include "postprocess/cad/split.h"
#include "postprocess/intersections/element_grid.h"
#include "postprocess/operators/centre_insertion.h"
#include "postprocess/operators/swap.h"
#include "postprocess/passes/passes.h"
#include "util/cad_access.h"

namespace {

constexpr int kEdgeSweeps = 3;
constexpr kelvra_mpp_target kNearMiddle = {.ratio = 0.5, .tolerance = 0.2};

bool is_live_triangle(const kelvra_mpp_element& element) { return !element.is_deleted() && element.is_triangle(); }

// The edge under side k of triangle t when it lies on a tagged CAD edge, else 0.
int constrained_edge(const kelvra_mpp& store, int t, int k) {
  const int e = kelvra_mpp_find_side_edge(store, t, k);
  return e != 0 && store.edge(e).tag != 0 ? e : 0;
}

void ensure_grid(kelvra_mpp& store) {
  if (kelvra_mpp_guards_against_intersections(store) && !store.element_grid) kelvra_mpp_intersection_build_grid(store);
}

// `vertex` is the new one, or 0.
vx_status split_side(kelvra_mpp& store, int t, int k, int& vertex) {
  const bool guarded = kelvra_mpp_guards_against_intersections(store);
  const kelvra_mpp_element& element = store.element(t);
  kelvra_mpp_split_result split;
  VX_TRY(kelvra_mpp_cad_split_edge(store, t, element.v[k], element.v[element.next(k)],
                                   {.target = kNearMiddle, .check_intersections = guarded}, split));
  vertex = split.vertex;
  if (vertex == 0) return VX_OK;
  store.protected_vertices.insert(vertex);
  if (guarded) kelvra_mpp_intersection_update_vertex_ball(store, vertex);
  return VX_OK;
}

// ---- Sides

bool is_on_tagged_curve(const kelvra_mpp& store, int v) {
  const auto is_tagged = [&](int id) {
    const kelvra_mpp_vertex_location& location = store.vertex_locations[id];
    return location.is_on_edge() && vx_get(vornix_cad_edge_get_tag, location.edge()) != 0;
  };
  return store.vertex(v).locations.size() > 1 && std::ranges::any_of(store.vertex(v).locations, is_tagged);
}

// It cuts across from one tagged curve to another, or it is a whole curve by itself.
bool is_overconstrained(const kelvra_mpp& store, int t, int k) {
  const kelvra_mpp_element& element = store.element(t);
  if (!is_on_tagged_curve(store, element.v[k]) || !is_on_tagged_curve(store, element.v[element.next(k)])) return false;
  const int e = constrained_edge(store, t, k);
  return e == 0 || store.edge(e).flags.any(kelvra_mpp_edge_flag::single_segment);
}

vx_status swap_around(kelvra_mpp& store, int v) {
  const bool guarded = kelvra_mpp_guards_against_intersections(store);
  const kelvra_mpp_swap_rules rules = {
      .flat_dot = 0.8, .good_quality = 0.9, .deviation_factor = 0.9, .check_intersections = guarded};
  for (const int t : store.ball(v)) {
    if (store.element(t).status == kelvra_mpp_status::required) continue;
    for (int k = 0; k < store.element(t).vertex_count; ++k) {
      int partner = 0;
      VX_TRY(kelvra_mpp_swap_edge(store, t, k, rules, partner));
      if (partner == 0 || !guarded) continue;
      for (const int swapped : {t, partner}) kelvra_mpp_intersection_update_element(store, swapped);
    }
  }
  return VX_OK;
}

// Splits the first overconstrained side that lets it. `changed` is set then, and never cleared.
vx_status relieve_sides(kelvra_mpp& store, int t, bool& changed) {
  for (int k = 0; k < 3; ++k) {
    int vertex = 0;
    if (is_overconstrained(store, t, k)) VX_TRY(split_side(store, t, k, vertex));
    if (vertex == 0) continue;
    changed = true;
    return swap_around(store, vertex);
  }
  return VX_OK;
}

// ---- Triangles

vx_status split_at_centre(kelvra_mpp& store, int t) {
  const std::array<int, 4> corners = store.element(t).v;
  int vertex = 0;
  VX_TRY(kelvra_mpp_insert_at_triangle_centre(store, t, vertex));
  if (vertex == 0) return VX_OK;
  store.protected_vertices.insert(vertex);
  for (int k = 0; k < 3; ++k) store.protected_pairs.insert({corners[k], vertex});
  return VX_OK;
}

// A corner that is nearly sharp or nearly flat is left whole.
void split_free_side(kelvra_mpp& store, int t, int k) {
  const kelvra_mpp_element& element = store.element(t);
  const int apex = element.v[element.previous(k)];
  const vec3 first = store.corner_xyz(t, k) - store.xyz(apex);
  const vec3 second = store.corner_xyz(t, element.next(k)) - store.xyz(apex);
  if (norm2(first) == 0 || norm2(second) == 0) return;
  if (std::abs(dot(normalized(first), normalized(second))) > std::cos(store.overconstrained_angle)) return;

  int vertex = 0;
  vx_tolerate(split_side(store, t, k, vertex));
  if (vertex != 0) store.protected_pairs.insert({apex, vertex});
}

}  // namespace

vx_status kelvra_mpp_split_overconstrained_edges(kelvra_mpp& store) {
  ensure_grid(store);
  bool changed = true;
  for (int sweep = 0; sweep < kEdgeSweeps && std::exchange(changed, false); ++sweep) {
    for (int t = 1, last = store.element_count(); t <= last; ++t) {
      if (is_live_triangle(store.element(t))) VX_TRY(relieve_sides(store, t, changed));
    }
  }
  return VX_OK;
}

vx_status kelvra_mpp_split_overconstrained_elements(kelvra_mpp& store) {
  ensure_grid(store);
  for (int t = 1; t <= store.element_count(); ++t) {
    if (!is_live_triangle(store.element(t))) continue;
    int free_count = 0, free_side = 0;
    for (int k = 0; k < 3; ++k) {
      if (constrained_edge(store, t, k) == 0) ++free_count, free_side = k;
    }
    if (free_count == 0) VX_TRY(split_at_centre(store, t));
    if (free_count == 1) split_free_side(store, t, free_side);
  }
  return VX_OK;
}
