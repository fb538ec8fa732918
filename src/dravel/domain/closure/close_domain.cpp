/*
 * Closes the domain of a face by adding what its boundary lacks along the sides of its range. A
 * plan made for the one call carries the state from stage to stage: corner positions, then side
 * lists, then corner codes, and last the closing itself. Corners are planned only while both axes
 * close. Boxes may be enlarged on the way to suit a face that fills its range, and are computed
 * again from the curves at the end.
 */
#include "dravel/domain/closure.h"
#include "dravel/domain/closure/closure_plan.h"
#include "dravel/domain/closure/side_geometry.h"
#include "dravel/domain/periods.h"

namespace {

// Both ends of the range are among the samples, so five of them make four steps: a range from 0 to
// 8 is sampled at 0, 2, 4, 6 and 8, and the face at 25 points.
constexpr int kSamplesPerAxis = 5;

void set_xyz_box(dravel_face& face, const box3& box) {
  face.box = box;
  face.diagonal = box.diagonal();
}

void dravel_face_xyz_box_update(dravel_face& face) {
  box3 box;
  for (const dravel_curve& curve : face.live_curves()) {
    for (const dravel_curve_point& point : curve.live_points()) box.add(point.xyz);
  }
  set_xyz_box(face, box);
}

// A face that fills its range is far larger than its curves, if it has any: the new ones need tolerances of that size.
void dravel_face_surface_box_update(dravel_face& face) {
  // The union with the range, as curves may reach beyond it or cover little of it.
  box2 domain = face.uv_box;
  domain.add(face.range);
  dravel_face_set_uv_box(face, domain);

  const vec2 step = domain.extent() / (kSamplesPerAxis - 1);
  box3 box;
  int evaluated = 0;
  for (int i = 0; i < kSamplesPerAxis; ++i) {
    for (int j = 0; j < kSamplesPerAxis; ++j) {
      // Held to the maximum, since rounding in the last step could otherwise carry a sample just
      // past the domain.
      const vec2 uv = lower(domain.min + vec2{i * step.x, j * step.y}, domain.max);
      vec3 xyz;
      // An infinite domain gives samples that are not finite. They are skipped like those where
      // the surface fails, so the box rests on the rest alone.
      if (!is_finite(uv) || face.surface(uv, xyz) != VX_OK) continue;
      box.add(xyz);
      ++evaluated;
    }
  }
  set_xyz_box(face, box);
  dravel_trace(face, "  Updated surface min/max @%ld : %ld %ld \n", face.number, evaluated,
               kSamplesPerAxis * kSamplesPerAxis);
}

void trace_curves(const dravel_face& face) {
  if (dravel_options_of(face).verbosity < dravel_trace_verbosity) return;

  for (const dravel_curve& curve : face.live_curves()) {
    // Groups are numbered from 1; a curve whose number is out of that range is traced with group 0
    // rather than looked up.
    const int group = curve.group > 0 && curve.group <= face.groups.size() ? face.groups.id(curve.group) : 0;
    const dravel_side_classes& classes = curve.side_classes;
    dravel_trace(face, " de %ld (%ld) : u : %ld-%ld | v : %ld-%ld | %e %e %e \n", curve.global_curve, group, classes[0],
                 classes[1], classes[2], classes[3], curve.uv_length, face.uv_diagonal,
                 curve.uv_length / face.uv_diagonal);
    for (const int end : dravel_ends) {
      const dravel_face_point& point = dravel_face_point_at(curve, end);
      const auto [umin, umax, vmin, vmax] = point.side_classes;
      dravel_trace(face, "    pt %ld : u : %ld-%ld | v : %ld-%ld \n", point.id, umin, umax, vmin, vmax);
    }
  }
}

void locate_corners(dravel_closure_plan& plan) {
  const box2& range = plan.face.range;
  for (const auto [i, j] : dravel_corners) {
    const vec2 uv{dravel_bound(range, dravel_side_of(0, i)), dravel_bound(range, dravel_side_of(1, j))};
    // Indexed with u running fastest: corner {1, 0}, at umax and vmin, goes to slot 1, and {0, 1}
    // to slot 2.
    plan.corner_uv[dravel_corner_index({i, j})] = uv;
    dravel_trace(plan.face, "corn%ld%ld  : (%e, %e) \n", i, j, uv.x, uv.y);
  }
}

void list_sides(dravel_closure_plan& plan) {
  for (const int axis : {0, 1}) {
    // The list of an axis that stays open is left empty.
    if (plan.closes[axis]) plan.lists[axis] = dravel_side_list_build(plan.face, axis);
  }
  for (const int axis : {0, 1}) dravel_side_list_trace(plan.face, axis, plan.lists[axis]);
}

void plan_corners(dravel_closure_plan& plan) {
  if (plan.face.flags.any(dravel_face_flag::edges_oriented)) {
    dravel_closure_orient_corners(plan);
    // Orienting may give up an axis, and corners need both: the remaining axis then closes with
    // its two sides alone.
    if (!plan.closes_around()) return;
  } else {
    dravel_closure_guess_corners(plan);
  }
  dravel_closure_add_corner_rows(plan);
  // Only when all four corners are wanted does the face fill its range, which is what the larger
  // box assumes.
  if (!vx_contains(plan.corner_codes, dravel_corner_unwanted)) dravel_face_surface_box_update(plan.face);
}

void close_sides_and_corners(dravel_closure_plan& plan) {
  for (const int axis : {0, 1}) {
    // A failure on u also leaves v untouched and skips the joining of corners, which relies on
    // both sides having been dealt with.
    if (plan.closes[axis] && !dravel_closure_close_sides(plan, axis)) return;
  }
  dravel_closure_join_corners(plan);
}

}  // namespace

void dravel_face_close_domain(dravel_face& face, dravel_closing_modes modes) {
  dravel_info(face, 50, "closing %ld(%ld) : %ld %ld \n", face.number, face.flags.any(dravel_face_flag::edges_oriented),
              modes[0], modes[1]);
  dravel_closure_plan plan{.face = face,
                           .periods = dravel_face_periods(face),
                           .closes = {modes[0] != dravel_leave_open, modes[1] != dravel_leave_open}};
  // Comes before the corner rows are added, as the lists then point into the plan's corner
  // positions. For the same reason the plan is passed by reference and must not be copied or moved
  // between stages.
  locate_corners(plan);
  trace_curves(face);
  list_sides(plan);
  if (plan.closes_around()) plan_corners(plan);
  close_sides_and_corners(plan);
  // Reached even when closing stopped early, so that the boxes match whatever curves the face has
  // by now and not the sampled surface.
  dravel_face_uv_box_update(face);
  dravel_face_xyz_box_update(face);
}
