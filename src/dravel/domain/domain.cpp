/*
 * Takes a face's parametric domain through a fixed series of repairs until its boundary closes, or
 * removes the face. The declared surface is recorded first, then the face is prepared, curves that
 * jump over a period are cut, loose ends are joined, and the domain is closed along its sides
 * where the surface is periodic or a degenerated path exists. The steps pass their results on
 * through the face itself, so each one works on what the earlier ones changed. A step may leave
 * the face no longer live, which is why is_live is asked again between passes.
 */
#include "dravel/domain/domain.h"

#include "dravel/cleanup/cleanup.h"
#include "dravel/domain/closure.h"
#include "dravel/domain/curve_repairs.h"
#include "dravel/domain/end_merges.h"
#include "dravel/domain/orientation.h"
#include "dravel/domain/periods.h"
#include "dravel/domain/rescaling.h"
#include "dravel/edit/curve_collapse.h"
#include "dravel/edit/curve_split.h"
#include "dravel/edit/face_removal.h"
#include "dravel/import/discretization.h"
#include "dravel/topology/uv_topology.h"

namespace {

// The surface as the host declared it, before any repair reparametrises the face.
struct declared_surface {
  vx_periodicity periodicity;
  box2 range;
};

void trace_closure(const dravel_face& face) {
  // The closure test is an argument of the trace call and would run even if nothing were printed,
  // so a low verbosity returns first.
  if (dravel_options_of(face).verbosity < dravel_trace_verbosity) return;
  dravel_trace(face, "corr @%ld : %ld \n", face.number, dravel_face_domain_is_closed(face));
}

// The comma fold runs the steps from left to right and traces closure after each one, so the log
// shows which pass closed or opened the domain.
template <class... Steps>
void run_traced(dravel_face& face, Steps... steps) {
  ((steps(face), trace_closure(face)), ...);
}

void trace_ranges(const dravel_face& face, const declared_surface& surface) {
  for (const box2& box : {face.uv_box, face.range, surface.range}) {
    dravel_info(face, 50, "         (%e, %e) (%e, %e)\n", box.min.x, box.max.x, box.min.y, box.max.y);
  }
}

bool update_closed_flag(dravel_face& face) {
  const bool closed = dravel_face_domain_is_closed(face);
  face.flags.assign(dravel_face_flag::domain_closed, closed);
  return closed;
}

void even_out_tangents(dravel_face& face) {
  if (!face.is_live() || !dravel_options_of(face).has(dravel_entity_option::correct_tangent_ratio)) return;
  vx_tolerate(dravel_face_correct_tangent_ratio(face));
  // dravel_curves_near looks curves up by uv cell, so the grid is rebuilt as soon as the
  // correction has run.
  dravel_face_uv_grid_build(face);
}

void close_internal_points(dravel_face& face) {
  for (const dravel_curve& curve : face.live_curves()) {
    if (!curve.is_internal_point()) continue;
    dravel_face_points_merge(face, curve.ends[0].face_point, curve.ends[1].face_point);
    dravel_merge_end_points(curve);
  }
}

void prepare(dravel_face& face) {
  dravel_face_parametric_range_init(face);
  dravel_face_remove_upeaks(face);
  dravel_face_hidden_periodicity_ends(face);
  dravel_face_merge_closed_edge_ends(face);
  even_out_tangents(face);
  vx_tolerate(dravel_face_process_degenerated_sides(face));
  // This sets or clears edges_oriented, which dravel_face_orientation reads when
  // closes_without_cutting calls it, so it has to come before treat_periods.
  dravel_face_check_edge_orientations(face);
  dravel_face_filter_sides(face);
  close_internal_points(face);
}

// Stops at the first live curve with a jump, because one is enough to make cutting necessary.
bool has_period_jump(const dravel_face& face) {
  for (const dravel_curve& curve : face.live_curves()) {
    if (const auto jump = dravel_curve_find_period_jump(curve)) {
      dravel_trace(face, "pre-disc @%ld : %ld/%ld/%ld \n", face.number, curve.first, jump->segment, curve.last);
      return true;
    }
  }
  return false;
}

// A face whose loops close and enclose it can stay where it is, whichever periods it spans.
bool closes_without_cutting(dravel_face& face) {
  // Joining ends cannot mend a jump inside a curve, so the merges are not even tried in that case.
  if (has_period_jump(face)) return false;
  run_traced(face, dravel_face_merge_mutual_nearest_ends, dravel_face_merge_close_points,
             dravel_face_remove_tiny_edges);
  dravel_face_remove_redundant_points(face);
  // Orientation is worked out only for a closed domain. When the answer is false the merges above
  // are not undone, and the cutting starts from the merged face.
  return dravel_face_domain_is_closed(face) && dravel_face_orientation(face);
}

// Divides the curve at the segment that jumps. The curve keeps the part before the jump and the
// new one takes the part after it, so the cut lies at end 1 of the first and end 0 of the second,
// and those are the ends trimmed and rediscretized. A split that yields no curve is an error.
vx_status split_at_jump(dravel_curve& curve, const dravel_period_jump& jump) {
  dravel_trace(curve, "split..\n");
  dravel_curve* rest = dravel_curve_split(curve, jump.segment, 0, 0.0, /*overlap=*/true, /*new_takes_start=*/false);
  if (!rest) return VX_ERROR;
  dravel_curve_trim(curve, 1, jump.direction, 0, /*force=*/true);
  dravel_curve_trim(*rest, 0, jump.direction, 0, /*force=*/true);
  vx_tolerate(dravel_rediscretize_curve(curve, 1));
  vx_tolerate(dravel_rediscretize_curve(*rest, 0));
  return VX_OK;
}

// The end is detached from its face point before it is trimmed. If that leaves another slot
// behind, the two points are marked as split from each other. The result tells cut_at_jump whether
// the trim kept the curve.
bool trim_at_jump(dravel_curve& curve, int end, const dravel_period_jump& jump) {
  dravel_trace(curve, end == 0 ? "trim 0..\n" : "trim 1..\n");
  const int left_behind = dravel_face_point_detach(curve, curve.ends[end].face_point);
  const bool kept = dravel_curve_trim(curve, end, jump.direction, left_behind, /*force=*/true);
  if (left_behind != 0) dravel_face_points_mark_split(*curve.face, left_behind, curve.ends[end].face_point);
  return kept;
}

vx_status cut_at_jump(dravel_curve& curve, const dravel_period_jump& jump) {
  dravel_face& face = *curve.face;
  dravel_trace(face, "disc @%ld (%ld) : %ld/%ld/%ld \n", face.number, curve.flags.any(dravel_curve_flag::relaxed),
               curve.first, jump.segment, curve.last);
  // With first 0 and last 5 the segments run from 0 to 4: a jump in segment 0 trims the start, one
  // in segment 4 trims the finish, and one in segment 2 splits the curve.
  const bool at_start = jump.segment == curve.first, at_finish = jump.segment == curve.last - 1;
  if (!at_start && !at_finish) return split_at_jump(curve, jump);
  // Both tests hold when the curve is a single segment, such as first 0 and last 1. Nothing would
  // remain after a trim, so it collapses below, as does a curve that the trim did not keep.
  if (at_start != at_finish && trim_at_jump(curve, at_start ? 0 : 1, jump)) return VX_OK;

  dravel_trace(face, "clpse @%ld! \n", face.number);
  dravel_merge_end_points(curve);
  dravel_curve_collapse(curve);
  return VX_OK;
}

vx_status move_into_best_period(dravel_face& face, const vx_periodicity& p) {
  vec2 origin;
  // A failure is handed back to treat_periods and ends the whole processing of the face, because
  // the cuts depend on the chosen origin.
  if (const vx_status status = dravel_face_find_best_period_origin(face, origin); status != VX_OK) {
    dravel_error(dravel_session_of(face), " unable to find best period origin @%ld : (%ld,%ld) (%e, %e) \n",
                 face.number, p.periodic[0], p.periodic[1], p.period.x, p.period.y);
    return status;
  }
  dravel_info(face, 50, " bpf @%ld : %e %e (%ld, %ld) (%e, %e) \n", face.number, origin.x, origin.y, p.periodic[0],
              p.periodic[1], p.period.x, p.period.y);
  dravel_face_adjust_to_period(face, origin);
  return VX_OK;
}

vx_status treat_periods(dravel_face& face, const declared_surface& surface) {
  if (!surface.periodicity.any()) {
    dravel_info(face, 50, "    %ld : -> npf\n", face.number);
    dravel_face_hidden_periodicity_artifacts(face);
    return VX_OK;
  }
  if (closes_without_cutting(face)) {
    dravel_info(face, 50, "    %ld : -> pfwod\n", face.number);
    return VX_OK;
  }
  dravel_info(face, 50, "    %ld : pfw(O)d (%ld, %ld, %ld)\n", face.number, 0, 0, 1);
  trace_ranges(face, surface);
  // The face is moved before jumps are looked for, so that the cuts are made on coordinates
  // already in the chosen period.
  VX_TRY(move_into_best_period(face, surface.periodicity));
  for (dravel_curve& curve : face.live_curves()) {
    // Set on each curve the loop visits, whether or not it holds a jump.
    curve.flags.set(dravel_curve_flag::uv_modified);
    if (const auto jump = dravel_curve_find_period_jump(curve)) VX_TRY(cut_at_jump(curve, *jump));
  }
  // The passes in join_curves may search by uv cell, so the grid has to follow the move and the
  // cuts.
  dravel_face_uv_grid_build(face);
  return VX_OK;
}

void join_curves(dravel_face& face) {
  trace_closure(face);
  // Mutual nearest ends lie within 0.005 of the uv diagonal and go first. The close-point pass
  // reaches 0.01 but asks for evidence, and it works on what is left.
  run_traced(face, even_out_tangents, dravel_face_merge_mutual_nearest_ends);
  dravel_face_merge_close_points(face);
  run_traced(face, dravel_face_remove_redundant_points, dravel_face_remove_tiny_edges,
             dravel_face_curve_groups_connect);
  if (face.has_degenerated_path()) run_traced(face, dravel_face_join_dangling_ends);
  dravel_face_resolve_two_curve_cycles(face);
}

void close_along_sides(dravel_face& face, const declared_surface& surface) {
  vx_tolerate(dravel_face_size_from_surface(face));
  dravel_face_filter_sides(face);
  // With no side left to close, the flag is set without a test. While the face is live, settle
  // later replaces it with the result of a fresh one.
  if (dravel_face_closing_modes(face) == dravel_closing_modes{}) {
    dravel_info(face, 50, "    %ld : -> cf\n", face.number);
    face.flags.set(dravel_face_flag::domain_closed);
    return;
  }
  dravel_info(face, 50, surface.periodicity.any() ? "    %ld : -> pof\n" : "    %ld : npof\n", face.number);
  if (!surface.periodicity.any()) trace_ranges(face, surface);

  dravel_face_parametric_range_trim(face);
  dravel_face_filter_sides(face, /*regroup=*/true);
  // The closing modes are asked for again, because the trim and the regrouped sides may have
  // changed them since the test above.
  dravel_face_close_domain(face, dravel_face_closing_modes(face));
  run_traced(face, dravel_face_clean_closure_curves, dravel_face_merge_close_points, dravel_face_remove_tiny_edges);
}

void try_last_chance(dravel_face& face) {
  dravel_statistics& statistics = face.model->statistics;
  dravel_info(face, 20, "last chance corr @%ld : %ld \n", face.number, 0);
  dravel_face_check_edge_orientations(face);
  dravel_face_trim_and_identify(face);
  // Closure is measured right after the trim, and this value decides the outcome below, whatever
  // the removal of redundant points does.
  const bool closed = update_closed_flag(face);
  dravel_face_remove_redundant_points(face);
  dravel_trace(face, "corr @%ld : %ld \n", face.number, closed);
  // A face that closes only at this stage is kept but counted as suspect. An open one is removed
  // unless it has input periodicity, in which case it stays and neither counter changes.
  if (closed) {
    ++statistics.suspect_face_definitions;
  } else if (face.is_live() && !dravel_face_has_input_periodicity(face)) {
    dravel_info(face, 10, " removing face %ld \n", face.number);
    vx_tolerate(dravel_face_remove(face, dravel_removal_reason::unrecoverable_definition));
    ++statistics.removed_undefined_faces;
  }
}

void settle(dravel_face& face) {
  trace_closure(face);
  dravel_face_resolve_two_curve_cycles(face);
  // Removing multiple curves is reserved for a domain that is still open, and it may end the face,
  // hence the second live test.
  if (face.is_live() && !dravel_face_domain_is_closed(face)) dravel_face_remove_multiple_curves(face);
  if (!face.is_live()) return;

  dravel_face_merge_close_points(face);
  run_traced(face, dravel_face_remove_redundant_points);
  const bool closed = update_closed_flag(face);
  face.groups.clear();
  dravel_face_remove_uturns(face);
  if (face.is_live() && !closed) try_last_chance(face);
  if (face.is_live()) {
    dravel_face_collapse_null_edges(face);
    dravel_face_remove_isolated_degenerated_curves(face);
  }
  dravel_face_collect_seam_points(face);
}

}  // namespace

vx_status dravel_face_process_uv_topology(dravel_face& face) {
  face.flags.clear(dravel_face_flag::domain_closed);
  // With the discard option set, both the import and the early return for faces taken from a
  // tessellation are skipped, so such a face goes through the repairs like the others.
  if (!dravel_options_of(face).has(dravel_process_option::discard_input_2d_topology)) {
    dravel_face_import_2d_topology(face);
    if (vx_get(vornix_cad_face_get_from_tesselation, face.cad_face.get())) return VX_OK;
  }
  const declared_surface surface{face.periodicity(), vx_surface_range(face.cad_face.get())};
  prepare(face);
  VX_TRY(treat_periods(face, surface));
  join_curves(face);
  if (surface.periodicity.any() || face.has_degenerated_path()) close_along_sides(face, surface);
  settle(face);
  return VX_OK;
}
