/*
 * Shrinks a curve to a point by removing it and merging its two ends on the face, and tells
 * beforehand whether that is allowed. Permission depends on the flags of the curve and, on
 * request, on whether its neighbours can meet in uv without crossing. The global functions extend
 * both the question and the act to the other members of the global curve. The curve collapses
 * check nothing and at most warn, so their callers must ask first; collapsing two global points
 * does its own asking for each curve between them.
 */
#include "dravel/edit/curve_collapse.h"

#include "util/geometry.h"

namespace {

// A curve whose chord is shorter than this share of its length bends back on itself.
constexpr double kLoopChordShare = 0.5;
// Of the model's size. With a size of 100, a curve shorter than 1e-8 is not called a loop,
// whatever its chord.
constexpr double kNegligibleLength = 1e-10;

// Whether the uv segment pq crosses the curve, leaving out the segments at the ends named.
bool dravel_curve_segment_crosses(const dravel_curve& curve, bool skip_start, bool skip_finish, vec2 p, vec2 q) {
  // The flags count as 0 or 1. A segment pq that starts at an end of the curve touches the segment
  // there, which would be reported as a crossing if it were not skipped.
  for (int k = curve.first + skip_start; k < curve.last - skip_finish; ++k) {
    if (vx_segment2d_intersect(p, q, curve.points[k].uv, curve.points[k + 1].uv, 0)) return true;
  }
  return false;
}

// Whether the end of `viewer` at a face point sees all of `seen` past the viewer's own polyline.
bool dravel_curve_visible_from_end(const dravel_curve& seen, const dravel_curve& viewer, int point_id) {
  // The viewer must end at the point: if end 0 is elsewhere, end 1 is taken without a check. When
  // both ends are there, end 0 is used.
  const int end = dravel_face_point_at(viewer, 0).id == point_id ? 0 : 1;
  for (int k = seen.first; k <= seen.last; ++k) {
    if (dravel_curve_segment_crosses(viewer, end == 0, end == 1, viewer.at_end(end).uv, seen.points[k].uv)) {
      dravel_trace(viewer, "  evisife rej @%ld : %ld %ld %ld \n", viewer.face->number, seen.first, k, seen.last);
      return false;
    }
  }
  return true;
}

// The chord between the ends touches both end segments, so these are skipped. With points 0 to 4
// only segments 1 and 2 are tested, and a curve of two segments can close without a test.
bool can_close_on_itself(const dravel_curve& curve) {
  if (!dravel_curve_segment_crosses(curve, true, true, curve.at_end(0).uv, curve.at_end(1).uv)) return true;
  dravel_trace(curve, "  eevis rej @%ld \n", curve.face->number);
  return false;
}

bool neighbours_can_meet(const dravel_curve& curve) {
  const dravel_face_point &p = dravel_face_point_at(curve, 0), &q = dravel_face_point_at(curve, 1);
  // The ends are already one point, so no neighbour has to move.
  if (p.id == q.id) return true;
  const dravel_model& model = dravel_model_of(curve);
  for (const int slot_at_p : p.curves) {
    for (const int slot_at_q : q.curves) {
      const dravel_curve *a = model.live_curve_of(slot_at_p), *b = model.live_curve_of(slot_at_q);
      if (!a || !b || a == &curve || b == &curve) continue;
      // Each neighbour at one end is paired with each at the other, and both must see the other
      // from the end that is to be merged. A neighbour that joins the two ends pairs with itself,
      // and is asked whether it can close.
      const bool clear =
          a == b ? can_close_on_itself(*a)
                 : dravel_curve_visible_from_end(*b, *a, p.id) && dravel_curve_visible_from_end(*a, *b, q.id);
      if (!clear) return false;
    }
  }
  return true;
}

bool is_kept_as_loop(const dravel_curve& curve) {
  if (!dravel_curve_is_loop(curve)) return false;
  dravel_trace(curve, "clpsr : %e %e \n", vx_square(curve.xyz_length),
               distance2(curve.at_end(0).xyz, curve.at_end(1).xyz));
  return true;
}

}  // namespace

// A curve of length 10 is a loop with a chord of 4, but not with one of 5. A closed curve, with a
// chord of 0, is a loop unless its length is negligible.
bool dravel_curve_is_loop(const dravel_curve& curve) {
  const double length = curve.xyz_length, chord = distance(curve.at_end(0).xyz, curve.at_end(1).xyz);
  return chord < kLoopChordShare * length && length >= kNegligibleLength * dravel_model_of(curve).size;
}

void dravel_curve_collapse(dravel_curve& curve) {
  dravel_face& face = *curve.face;
  dravel_model& model = *face.model;
  const bool required = curve.flags.any(dravel_curve_flag::required);
  const bool discretized = curve.flags.any(dravel_curve_flag::required_discretization);
  dravel_info(face, 20, "clps @%ld (%ld %ld) (%ld, %ld) (%e, %e, %e) %ld (%ld %ld)\n", face.number,
              curve.ends[1].face_point, curve.ends[0].face_point, curve.key,
              curve.flags.any(dravel_curve_flag::from_split), curve.xyz_length, model.size,
              curve.xyz_length / model.size, dravel_global_curve_of(curve).live_count, required, discretized);
  // A required discretization is reported and counted here but does not stop the collapse;
  // refusing is up to dravel_curve_can_collapse.
  if (discretized) {
    dravel_info(face, 0, "Warning : collapsing a curve with a required discretization @%ld \n", face.number);
    ++model.statistics.required_discretization_conflicts;
  }
  if (required) dravel_info(face, 0, "Warning : collapsing a required curve @%ld \n", face.number);
  if (curve.is_degenerated()) dravel_trace(face, "Warning : collapsing a degenerated curve @%ld \n", face.number);

  dravel_curve_remove(curve);
  // The ends are read after the removal, which therefore has to leave them in place.
  dravel_face_points_merge(face, curve.ends[1].face_point, curve.ends[0].face_point);
}

bool dravel_curve_can_collapse(const dravel_curve& curve, bool check_visibility) {
  const int face = curve.face->number;
  if (curve.flags.any(dravel_curve_flag::required_discretization)) {
    dravel_info(curve, 5, "Warning : Not collapsing a curve because of its required discretization @%ld (tc)\n", face);
    // Asking has a side effect: each refusal on this ground adds to the statistics, even when the
    // same curve is asked about twice.
    ++dravel_model_of(curve).statistics.required_discretization_conflicts;
    return false;
  }
  if (dravel_is_protected(curve) || curve.is_internal_point()) {
    dravel_info(curve, 5, "Warning : Not collapsing a curve because of its required status @%ld (tc)\n", face);
    return false;
  }
  // The visibility test comes last because its cost grows with the product of the neighbours at
  // the two ends.
  return !check_visibility || neighbours_can_meet(curve);
}

bool dravel_global_curve_can_collapse(const dravel_curve& curve) {
  const auto allows = [&](int slot) {
    const dravel_curve* member = dravel_model_of(curve).live_curve_of(slot);
    // Dead members have no say, and the curve itself is asked once, below, so that a refusal is
    // not counted twice.
    return !member || member == &curve || dravel_curve_can_collapse(*member, true);
  };
  const vx_int_array& members = dravel_global_curve_of(curve).members;
  if (dravel_curve_can_collapse(curve, true) && std::all_of(members.begin(), members.end(), allows)) return true;
  dravel_trace(curve, "  try collapse rej @%ld\n", curve.face->number);
  return false;
}

void dravel_global_curve_collapse(dravel_curve& curve) {
  for (const int slot : dravel_global_curve_of(curve).members) {
    if (dravel_curve* member = dravel_model_of(curve).live_curve_of(slot)) dravel_curve_collapse(*member);
  }
  dravel_merge_end_points(curve);
  dravel_curve_collapse(curve);
}

void dravel_global_points_collapse(dravel_model& model, int a, int b) {
  if (model.global_points.same(a, b)) return;
  // The point with fewer curves is walked and the other searched: with 5 curves at a and 3 at b,
  // the 3 are walked. On a tie b is the keeper.
  const bool a_keeps = model.global_points[a].curves.size() > model.global_points[b].curves.size();
  const dravel_global_point &keeper = model.global_points[a_keeps ? a : b],
                            &loser = model.global_points[a_keeps ? b : a];
  for (const int slot : loser.curves) {
    dravel_curve* curve = model.live_curve_in_space_of(slot);
    // Only a curve listed at both points can run between them; the others are left to the merge.
    if (!curve || !keeper.curves.contains(slot) || !dravel_ends_at(*curve, keeper.id)) continue;
    // A loop would lose a real length if collapsed, so it stays and ends up closed on the merged
    // point. So does a curve that may not collapse: the points are merged either way. Visibility
    // is not asked for here.
    if (!is_kept_as_loop(*curve) && dravel_curve_can_collapse(*curve, false)) dravel_curve_collapse(*curve);
  }
  dravel_global_points_merge(model, a, b);
}
