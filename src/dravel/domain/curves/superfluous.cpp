// Curves that add nothing to their face: tiny edges, empty loops and repeated points.
#include "dravel/domain/curve_repairs.h"
#include "dravel/edit/curve_collapse.h"
#include "dravel/edit/face_removal.h"

namespace {

constexpr int kTinyEdgeRemovedCode = 8041;
constexpr int kTinyEdgeLeftCode = 8042;

// Of the face's uv diagonal.
constexpr double kTinyUvLength = 1e-5;
// A lower bound, unlike the tiny length above: the other end must be at least this far away in uv.
constexpr double kIsolationDistance = 0.01;

// Of the face's diagonal.
constexpr double kPointLikeLength = 1e-4;
// With a face diagonal of 200, a loop is point-like up to a length of 0.02, and two ends are in
// the same place up to 0.002.
constexpr double kSamePlaceDistance = 1e-5;

// Only an edge that is still whole is protected, and only until the option releases it. Pieces
// left by a split may go in either case.
bool must_keep_tiny(const dravel_curve& curve) {
  const bool is_whole_edge = curve.key == curve.global_curve && curve.flags.none(dravel_curve_flag::from_split);
  return is_whole_edge && !dravel_options_of(curve).has(dravel_process_option::remove_tiny_uv_edges);
}

// The curve's own slot is in the list too and must be skipped, as must the slots of curves that
// are no longer live.
bool meets_another_curve(const dravel_curve& curve, int end) {
  const vx_int_array& slots = dravel_face_point_at(curve, end).curves;
  return std::any_of(slots.begin(), slots.end(), [&](int slot) {
    return slot != curve.global_curve && dravel_model_of(curve).live_curve_of(slot);
  });
}

bool is_closed_edge(const dravel_curve& curve) {
  return !curve.is_degenerated() && !curve.is_internal_point() && dravel_is_closed_in_uv(curve);
}

bool is_point_like_loop(const dravel_curve& curve) {
  const dravel_face& face = *curve.face;
  return is_closed_edge(curve) && curve.xyz_length <= kPointLikeLength * face.diagonal &&
         dravel_face_point_boundary_count(face, curve.ends[0].face_point) == 2;
}

// Among the ends of the face's other curves, the nearest in space to the start of this one.
const dravel_curve_point* nearest_other_end(const dravel_curve& curve) {
  const dravel_curve_point* nearest = nullptr;
  double nearest2 = vx_infinity;
  // Internal curves and points take part as well. The answer is null when this curve is the only
  // live one.
  for (const dravel_curve& other : curve.face->live_curves()) {
    if (&other == &curve) continue;
    for (const int end : dravel_ends) {
      const double d2 = distance2(other.at_end(end).xyz, curve.at_end(0).xyz);
      if (d2 < nearest2) nearest2 = d2, nearest = &other.at_end(end);
    }
  }
  return nearest;
}

}  // namespace

void dravel_face_remove_tiny_edges(dravel_face& face) {
  for (dravel_curve& curve : face.live_curves()) {
    if (curve.is_internal_point()) continue;
    // The flag is set before the tests below, so a curve that cannot collapse or must be kept
    // carries it all the same. A curve flagged earlier is treated as tiny whatever its uv length.
    if (curve.uv_length < kTinyUvLength * face.uv_diagonal) curve.flags.set(dravel_curve_flag::micro);
    if (curve.flags.none(dravel_curve_flag::micro) || !dravel_curve_can_collapse(curve, false)) continue;
    // Asked only after the collapse has proved possible, so the report names just the edges that
    // the options alone have kept.
    if (must_keep_tiny(curve)) {
      dravel_face_report(
          face, kTinyEdgeLeftCode,
          "A tiny CAD edge on face with id %ld was left in the CAD as a results of the specified options\n");
      continue;
    }
    dravel_merge_end_points(curve);
    dravel_curve_collapse(curve);
    dravel_face_report(face, kTinyEdgeRemovedCode, "A tiny CAD edge on face with id %ld has been removed\n");
  }
}

void dravel_face_clean_closure_curves(dravel_face& face) {
  for (dravel_curve& curve : face.live_curves()) {
    // One side is enough, hence the maximum over all of them. This relies on the order of the side
    // classes, where values from dravel_along upwards count as lying along the side.
    const bool along_side = *std::max_element(curve.side_classes.begin(), curve.side_classes.end()) >= dravel_along;
    if (!along_side || !is_closed_edge(curve) || dravel_curve_is_loop(curve)) continue;
    dravel_info(face, 10, "cleaning closure @%ld : %e %e \n", face.number, vx_square(curve.xyz_length),
                distance2(curve.at_end(0).xyz, curve.at_end(1).xyz));
    if (dravel_curve_can_collapse(curve, false)) dravel_curve_collapse(curve);
  }
}

void dravel_face_remove_redundant_points(dravel_face& face) {
  for (dravel_curve& point : face.live_curves()) {
    // Of two such points in one place with no other curve, the first is removed and the second
    // stays, because it no longer meets a live curve.
    if (!point.is_internal_point() || !(meets_another_curve(point, 0) || meets_another_curve(point, 1))) continue;
    dravel_info(face, 50, "found redundant cad_point @%ld\n", face.number);
    dravel_curve_remove(point);
  }
}

void dravel_face_remove_isolated_degenerated_curves(dravel_face& face) {
  for (dravel_curve& curve : face.live_curves()) {
    if (!is_point_like_loop(curve)) continue;
    const dravel_curve_point* other = nearest_other_end(curve);
    // A loop that is the only curve of its face has nothing to be compared with and is kept.
    if (!other) continue;
    const double gap = distance(other->xyz, curve.at_end(0).xyz);
    const bool apart_in_uv = distance(other->uv, curve.at_end(0).uv) >= kIsolationDistance * face.uv_diagonal;
    // The loop goes only if the other end is in the same place in space but far off in uv. With
    // both diagonals at 1, a gap of 0 and a uv distance of 0.3 remove it, while a uv distance of
    // 0.005 keeps it.
    if (gap > kSamePlaceDistance * face.diagonal || !apart_in_uv) continue;
    dravel_info(face, 70, "removing isolated degenerated curve @%ld : (%ld, %ld) : %e %e %e\n", face.number,
                curve.ends[0].face_point, curve.ends[1].face_point, curve.xyz_length, gap, face.diagonal);
    dravel_curve_remove(curve);
  }
}
