/*
 * Wraps the store's swap, split and collapse for the corrections and sets the terms on which a
 * swap is judged. Split and collapse refuse with VX_OK when a locked element is in the way, so a
 * caller learns from the result, not the status, whether the mesh changed. Halving is the split at
 * the middle plus the update that the bare split leaves out.
 */
#include "postprocess/intersections/corrections/local_changes.h"

#include "postprocess/intersections/element_grid.h"
#include "postprocess/intersections/vertex_move.h"

namespace {

// Among the elements that have both vertices as corners.
bool some_element_is_locked(const kelvra_mpp& store, int a, int b) {
  for (const int t : store.ball(a)) {
    if (store.element(t).has_corner(b) && kelvra_mpp_is_locked(store.element(t))) return true;
  }
  return false;
}

}  // namespace

double kelvra_mpp_intersection_quality_demand(const kelvra_mpp& store, int v, double floor, double least) {
  // With floor 0.01, size 0.5 and present 0.02, lowest is 0.005 and the demand 0.25, unless
  // `least` is larger. A ball already at or below lowest gets 1: it may lose nothing more.
  const double lowest = floor * store.vertex(v).size, present = kelvra_mpp_intersection_vertex_ball_quality(store, v);
  return lowest < present ? std::max(lowest / present, least) : 1;
}

kelvra_mpp_swap_rules kelvra_mpp_intersection_swap_rules(double quality_factor, double deviation_factor,
                                                         double fold_limit) {
  return {.flat_dot = 1,
          .good_quality = 1,
          .quality_factor = quality_factor,
          .deviation_factor = deviation_factor,
          .fold_limit = fold_limit};
}

vx_status kelvra_mpp_intersection_swap(kelvra_mpp& store, int t, int k, const kelvra_mpp_swap_rules& rules,
                                       int& partner) {
  VX_TRY(kelvra_mpp_swap_edge(store, t, k, rules, partner));
  if (partner == 0) return VX_OK;
  // The swap changed the corners of both triangles, so both entries are stale.
  kelvra_mpp_intersection_update_element(store, partner);
  kelvra_mpp_intersection_update_element(store, t);
  return VX_OK;
}

vx_status kelvra_mpp_intersection_split(kelvra_mpp& store, int t, int a, int b, kelvra_mpp_target target,
                                        kelvra_mpp_split_result& result) {
  result = {};
  if (some_element_is_locked(store, a, b)) return VX_OK;
  return kelvra_mpp_cad_split_edge(store, t, a, b, {.target = target}, result);
}

vx_status kelvra_mpp_intersection_halve(kelvra_mpp& store, int t, int a, int b, double tolerance,
                                        kelvra_mpp_split_result& result, bool mark) {
  VX_TRY(kelvra_mpp_intersection_split(store, t, a, b, {.ratio = 0.5, .tolerance = tolerance}, result));
  if (result.vertex != 0) kelvra_mpp_intersection_update_vertex_ball(store, result.vertex, mark);
  return VX_OK;
}

vx_status kelvra_mpp_intersection_collapse(kelvra_mpp& store, int a, int b, kelvra_mpp_collapse_mode mode,
                                           const kelvra_mpp_collapse_rules& rules, bool& done) {
  done = false;
  // Given a twice, the test covers the whole ball of a, not just the elements shared with b.
  if (some_element_is_locked(store, a, a)) return VX_OK;
  VX_TRY(kelvra_mpp_collapse_edge(store, a, b, mode, rules, done));
  if (done) kelvra_mpp_intersection_update_vertex_ball(store, b);
  return VX_OK;
}
