// Corrections of a triangle that an edge on a wire passes through.
#include "postprocess/intersections/contacts.h"
#include "postprocess/intersections/corrections/corrections.h"
#include "postprocess/intersections/corrections/local_changes.h"
#include "postprocess/intersections/deviations.h"
#include "postprocess/intersections/element_grid.h"
#include "util/cad_access.h"

namespace {

constexpr kelvra_mpp_target kMiddle = {.ratio = 0.5, .tolerance = 0.1};
// An edge is straight up to this ratio of its squared deviation to its squared length.
constexpr double kStraightness = 1e-10;
// Squared like the deviations it is compared with; squaring it again in centre_deviation leaves it
// at 1.
constexpr double kUnknownDeviation = 1;

vx_status refine_wire_edge(kelvra_mpp& store, int e) {
  bool placed = false;
  VX_TRY(kelvra_mpp_cad_place_on_wire(store, e, kMiddle, true, placed));
  if (!placed) return VX_OK;
  kelvra_mpp_intersection_update_wire_edge(store, e);
  // The placement leaves one half of the edge in e and appends the other, whose number is the edge
  // count since edges count from 1. This must come before another edge is added.
  kelvra_mpp_intersection_update_wire_edge(store, store.edge_count());
  return VX_OK;
}

// The squared distance from the triangle's plane to its face, at its centre.
double centre_deviation(const kelvra_mpp& store, int t) {
  // With 0, a wire edge that may be refined wins the comparison.
  if (!store.face_info(t)) return 0;
  vec3 centre;
  if (vx_surface_point(store.face_info(t)->face, store.centre_uv(t), centre) != VX_OK) return kUnknownDeviation;
  return vx_square(kelvra_mpp_intersection_plane_distance(store, centre, t).value_or(kUnknownDeviation));
}

// Both deviations are squared distances. For a wire edge of squared length 4 the straightness
// limit is 4e-10, so a deviation of 1e-6 may be refined; against 1e-4 at the triangle's centre,
// though, insertion into the face is tried first, and the wire edge is refined only if nothing was
// inserted.
vx_status refine_coarser_one(kelvra_mpp& store, int t, int e, const kelvra_mpp_prevention_params& params) {
  const auto [a, b] = store.edge(e).ends;
  const double deviation = kelvra_mpp_intersection_wire_edge_deviation(store, e);
  const bool may_refine =
      !kelvra_mpp_is_imposed(store.edge(e).status) && deviation > kStraightness * distance2(store.xyz(a), store.xyz(b));
  if (may_refine && deviation >= centre_deviation(store, t)) return refine_wire_edge(store, e);

  bool inserted = false;
  VX_TRY(kelvra_mpp_intersection_fix_wire_edge_by_insertion(store, t, e, params, inserted));
  return may_refine && !inserted ? refine_wire_edge(store, e) : VX_OK;
}

vx_status kelvra_mpp_intersection_swap_wire_edge(kelvra_mpp& store, int t, int e,
                                                 const kelvra_mpp_prevention_params& params) {
  // The refinement before this may already have parted the two, so the contact is tested afresh.
  if (kelvra_mpp_intersection_triangle_edge(store, store.element(t), e, params.tolerance) == kelvra_mpp_contact::none ||
      kelvra_mpp_intersection_wire_edge_rests_on_face(store, t, e, params.tolerance)) {
    return VX_OK;
  }
  int side = -1;
  double largest = 0;
  for (int k = 0; k < 3; ++k) {
    if (kelvra_mpp_find_side_edge(store, t, k) != 0) continue;
    double deviation = 0;
    VX_TRY(kelvra_mpp_intersection_midpoint_deviation(store, t, k, deviation));
    // Starting from 0 with a strict comparison, a side without deviation is not chosen, and the
    // first of equals stays.
    if (deviation > largest) side = k, largest = deviation;
  }
  if (side < 0) return VX_OK;
  int partner = 0;
  return kelvra_mpp_intersection_swap(store, t, side,
                                      kelvra_mpp_intersection_swap_rules(params.threshold, params.weight), partner);
}

}  // namespace

vx_status kelvra_mpp_intersection_fix_wire_edge(kelvra_mpp& store, int t, int e,
                                                const kelvra_mpp_prevention_params& params) {
  VX_TRY(refine_coarser_one(store, t, e, params));
  return kelvra_mpp_intersection_swap_wire_edge(store, t, e, params);
}

// Here e is itself a side of t: both its ends must be corners of t, as the result of side_of is
// used unchecked.
vx_status kelvra_mpp_intersection_fix_side_wire_edge(kelvra_mpp& store, int t, int e) {
  const auto [a, b] = store.edge(e).ends;
  const double of_wire = kelvra_mpp_intersection_wire_edge_deviation(store, e);
  double of_face = 0;
  VX_TRY(kelvra_mpp_intersection_midpoint_deviation(store, t, store.element(t).side_of(a, b), of_face));
  // Both are straight already, so a new vertex would bring neither closer to its geometry.
  if (of_wire == 0 && of_face == 0) return VX_OK;
  // A tie goes to the wire. An imposed edge falls through to halving the side, even where the wire
  // strays further.
  if (of_wire >= of_face && !kelvra_mpp_is_imposed(store.edge(e).status)) return refine_wire_edge(store, e);
  kelvra_mpp_split_result split;
  return kelvra_mpp_intersection_halve(store, t, a, b, kMiddle.tolerance, split);
}
