/*
 * Carries the topology given in uv over to face points, from there to the global points in space,
 * and marks curves that shrink to a point. dravel_report_uv_topology_to_xyz works from the ids of
 * the face points, so merges made in uv have to come before it to take effect in space. Marking a
 * curve as degenerated also makes its two global ends one. dravel_verify_topology checks both
 * agreements and reports a breach without mending it.
 */
#include "dravel/topology/uv_topology.h"

#include "dravel/domain/face_points.h"

namespace {

// Points farther apart than this share of a period lie on the two sides of a seam.
constexpr double kSeamGapInPeriods = 0.9;

bool are_across_seam(const dravel_face& face, int a, int b) {
  const vx_periodicity periodicity = face.periodicity();
  const vec2 gap = dravel_face_point_uv(face, a) - dravel_face_point_uv(face, b);
  const auto across = [&](int axis) {
    // With a period of 6.28 the limit is 5.652: a gap of 6.2 is across the seam, a gap of 3 is
    // not. An axis that is not periodic never counts.
    return periodicity.periodic[axis] && std::abs(gap[axis]) > kSeamGapInPeriods * periodicity.period[axis];
  };
  return across(0) || across(1);
}

void merge_ends_of_curves_with(dravel_face& face, dravel_curve_flag flag) {
  for (const dravel_curve& curve : face.live_curves()) {
    if (curve.flags.any(flag)) dravel_face_points_merge(face, curve.ends[0].face_point, curve.ends[1].face_point);
  }
}

void mark_degenerate(dravel_curve& curve) {
  curve.flags.set(dravel_curve_flag::degenerated);
  dravel_info(curve, 20, "degen @%ld : %ld\n", curve.face->number, curve.global_curve);
  // The flag is set either way, but the ends are merged only when they are still two points. A
  // degenerated curve with two different ends is what dravel_verify_topology reports.
  if (dravel_is_closed_in_space(curve)) return;
  dravel_info(curve, 20, "degenid @%ld : %ld\n", curve.face->number, curve.global_curve);
  dravel_merge_end_points(curve);
}

void verify_shared_ends(const dravel_curve& curve, const dravel_curve& other) {
  // All four pairings are tried, since the two curves may meet at either end of each.
  for (const int end : dravel_ends) {
    for (const int other_end : dravel_ends) {
      if (dravel_face_point_at(curve, end).id != dravel_face_point_at(other, other_end).id) continue;
      const int id = dravel_global_point_at(curve, end).id, other_id = dravel_global_point_at(other, other_end).id;
      if (id != other_id) dravel_error(dravel_session_of(curve), "uvid prolem : %ld != %ld \n", id, other_id);
    }
  }
}

}  // namespace

void dravel_face_import_2d_topology(dravel_face& face) {
  vx_int_map first_point_of_id;
  for (int slot = 1; slot <= face.points.size(); ++slot) {
    // The id is read afresh for each slot, because merges earlier in the loop may have changed it.
    const int point = face.points.id(slot);
    const int uv_id = face.uv_extremity_ids.get(point);
    if (uv_id == 0) continue;
    const int first = first_point_of_id.value(first_point_of_id.insert(uv_id, point));
    // The two sides of a seam may bear the same uv id, yet must stay separate points of the face,
    // or the face would lose its extent across the period.
    if (face.points.same(point, first) || are_across_seam(face, point, first)) continue;
    dravel_info(face, 70, "Identifying uv points %ld and %ld to conform to original 2D topology \n", point, first);
    dravel_face_points_merge(face, point, first);
  }
  merge_ends_of_curves_with(face, dravel_curve_flag::closed_in_uv);
  merge_ends_of_curves_with(face, dravel_curve_flag::internal_point);
}

void dravel_report_uv_topology_to_xyz(dravel_model& model) {
  vx_int_map global_point_of;
  dravel_work_poll poll(*model.session);
  for (const dravel_face& face : model.live_faces()) {
    if (poll.stopped()) return;
    // Face point ids are numbered within one face, so entries left from another face would merge
    // unrelated points.
    global_point_of.clear();
    for (const dravel_curve& curve : face.all_curves()) {
      if (!curve.is_live() && !curve.is_internal_point()) continue;
      for (const int end : dravel_ends) {
        // By slot: a removed point may lie where edges were merged, and has no id then.
        const int entry = global_point_of.insert(dravel_face_point_at(curve, end).id, curve.ends[end].global_point);
        // The first curve end seen at a face point sets the global point for the others. If face
        // point 5 is met with global point 11 and then with 14, 14 is merged with 11.
        dravel_global_points_merge(model, curve.ends[end].global_point, global_point_of.value(entry));
      }
    }
  }
}

void dravel_face_mark_degenerate_curves(dravel_face& face) {
  if (!face.is_live()) return;
  for (dravel_curve& curve : face.live_curves_in_space()) {
    // An edge with two or more live curves is never marked here, however short it is.
    if (!curve.is_internal_point() && dravel_global_curve_of(curve).live_count < 2 && dravel_curve_is_micro(curve)) {
      // A degenerated curve has no length in space but still spans uv, as at the pole of a sphere.
      // One that is closed in uv as well has no such span and is turned down.
      if (dravel_is_closed_in_uv(curve)) {
        dravel_info(face, 20, "degen rej @%ld : %ld\n", face.number, curve.global_curve);
        continue;
      }
      mark_degenerate(curve);
    }
    // Assigned after the marking, so a curve that has just become degenerated is not small as
    // well. The assignment also clears the flag of a curve that has grown past the tolerance.
    curve.flags.assign(dravel_curve_flag::small,
                       !curve.is_degenerated() && curve.xyz_length < dravel_options_of(face).sewing_tolerance);
  }
}

void dravel_verify_topology(const dravel_model& model) {
  for (const dravel_face& face : model.live_faces()) {
    for (const dravel_curve& curve : face.live_curves()) {
      if (curve.is_degenerated() && !dravel_is_closed_in_space(curve)) {
        dravel_error(*model.session, "degen/xyz_id problem : %ld != %ld \n", dravel_global_point_at(curve, 0).id,
                     dravel_global_point_at(curve, 1).id);
      }
      // Each pair is compared from both sides, so the work grows with the square of the number of
      // curves on the face.
      for (const dravel_curve& other : face.live_curves()) {
        if (&other != &curve) verify_shared_ends(curve, other);
      }
    }
  }
}
