// The corners of the range that belong to a face's boundary.
#include "dravel/domain/closure/closure_plan.h"
#include "dravel/domain/closure/side_geometry.h"
#include "dravel/domain/face_points.h"

namespace {

// Of the range's extent: curves that stay farther from a side stop short of it.
constexpr double kShortfall = 0.01;

struct corner_traces {
  const char* cancelled;
  const char* occupied[2];  // by axis
  const char *unjoined, *curves_removed;
};

// The order has to match dravel_corner_index, by which traces_of reads the table: u changes
// fastest, so (umax,vmin) is entry 1 and (umin,vmax) is entry 2.
constexpr corner_traces kCornerTraces[] = {
    {"Cancelling corner insertion on (umin,vmin)\n", {"ouchu00\n", "ouchv00\n"}, "war00\n", "warCOR00\n"},
    {"Cancelling corner insertion on (umax,vmin)\n", {"ouchu10\n", "ouchv10\n"}, "war10\n", "warCOR10\n"},
    {"Cancelling corner insertion on (umin,vmax)\n", {"ouchu01\n", "ouchv01\n"}, "war01\n", "warCOR01\n"},
    {"Cancelling corner insertion on (umax,vmax)\n", {"ouchu11\n", "ouchv11\n"}, "war11\n", "warCOR11\n"},
};

const corner_traces& traces_of(dravel_corner corner) { return kCornerTraces[dravel_corner_index(corner)]; }

// ---- Which corners are wanted ----

// What lies between the last point of a side and the corner after it.
enum side_end_kind : int { outside_face = 0, unknown = 1, inside_face = 2 };

struct side_end {
  // The defaults are also what examine_side_end answers when no point decides: unknown, with curve
  // 0.
  side_end_kind kind = unknown;
  int global_curve = 0;  // that tells
};

// By side, then for its low and its high end.
using side_ends = std::array<std::array<side_end, 2>, 4>;

// Walks inwards from the given end of the side to its first point that is not internal, and lets
// that point alone speak for the corner. The sense of its extreme curve towards that end tells
// whether the stretch up to the corner belongs to the face.
side_end examine_side_end(const dravel_closure_plan& plan, dravel_side side, int end) {
  const dravel_side_list& rows = plan.lists[dravel_side_axis(side)];
  for (size_t i = 0; i < rows.size(); ++i) {
    // Both sides of an axis share one list, slot 0 for the low side and slot 1 for the high one.
    // For the high end the rows are read backwards: with 5 rows, i = 0 reads row 4. A row may have
    // no point on this side, which shows as 0.
    const int point = rows[end == 0 ? i : rows.size() - 1 - i].slots[dravel_side_is_max(side)].point;
    if (point == 0 || dravel_face_point_is_internal(plan.face, point)) continue;
    const int expected = dravel_sense_at_end(side, end);
    const auto [global_curve, sense] =
        dravel_face_point_extreme_sense(plan.face, point, dravel_direction_from_end(side, end), expected);
    // Stop here rather than go on: a point farther in has this one between itself and the corner,
    // so it cannot tell what lies there.
    if (global_curve == 0) break;
    return {sense == expected ? inside_face : outside_face, global_curve};
  }
  return {};
}

// Two sides meet at a corner, and each is looked at on the end where they meet. For (umax,vmin),
// corner is {1, 0}: a is the low end of umax and b is the high end of vmin.
dravel_corner_code corner_code(const side_ends& ends, dravel_corner corner) {
  const side_end a = ends[dravel_side_of(0, corner[0])][corner[1]], b = ends[dravel_side_of(1, corner[1])][corner[0]];
  // One side that ends outside the face is enough to refuse the corner, whatever the other says.
  if (a.kind == outside_face || b.kind == outside_face) return dravel_corner_unwanted;
  // From here on at least one end is inside_face. An unknown end has curve 0 and an inside one
  // does not, so the comparison below can match only two inside ends; one inside and one unknown
  // give a needed corner.
  if (a.kind == unknown && b.kind == unknown) return dravel_corner_undecided;
  // One curve on both sides turns the corner itself.
  return a.global_curve == b.global_curve ? dravel_corner_unwanted : dravel_corner_needed;
}

// Whether the boundary keeps the face away from this end of both sides of an axis.
bool is_cut_off(const side_ends& ends, int axis, int end) {
  return ends[dravel_side_of(axis, false)][end].kind == outside_face &&
         ends[dravel_side_of(axis, true)][end].kind == outside_face;
}

// Decides for all four corners together whether their codes are kept. If none is needed, a mix
// such as three undecided and one unwanted is dropped, while four undecided ones stay, since then
// the boundary says nothing against any of them.
bool needs_corners(const dravel_closure_plan& plan) {
  return plan.face.flags.any(dravel_face_flag::orientation_reversed) ||
         vx_contains(plan.corner_codes, dravel_corner_needed) ||
         std::ranges::count(plan.corner_codes, dravel_corner_undecided) == 4;
}

// A face that is a band between the two sides of one axis is closed along those alone.
void narrow_to_band(dravel_closure_plan& plan, const side_ends& ends) {
  const auto is_band = [&](int axis) { return is_cut_off(ends, axis, 0) && is_cut_off(ends, axis, 1); };
  // Without a band, closes stays as it came. With one it is overwritten for both axes: when umin
  // and umax are outside the face at both their ends, it becomes {true, false}, even if v was to
  // be closed before.
  if (is_band(0) || is_band(1)) plan.closes = {is_band(0), is_band(1)};
}

// A side is left out when both sides that cross it are outside the face at the end where they meet
// it. For vmin that means the low ends of umin and umax. Flags are only raised here, so exclusions
// made earlier stay.
void exclude_sides(dravel_closure_plan& plan, const side_ends& ends) {
  constexpr const char* kTraces[] = {" excluding(%ld) umin from closure \n", " excluding(%ld) umax from closure \n",
                                     " excluding(%ld) vmin from closure \n", " excluding(%ld) vmax from closure \n"};
  std::array<bool, 4>& excluded = plan.excluded_sides;
  dravel_trace(plan.face, " cle : %ld %ld %ld %ld\n", excluded[0], excluded[1], excluded[2], excluded[3]);
  for (const dravel_side side : {dravel_vmin, dravel_vmax, dravel_umin, dravel_umax}) {
    const int axis = dravel_side_axis(side);
    // The sides of a periodic axis are not excluded. The question goes to the other axis, because
    // it is the ends of the crossing sides that tell.
    if (plan.periods[axis] != 0 || !is_cut_off(ends, 1 - axis, dravel_side_is_max(side))) continue;
    dravel_trace(plan.face, kTraces[side], plan.closes[axis]);
    excluded[side] = true;
  }
  dravel_trace(plan.face, " cleae : %ld %ld %ld %ld\n", excluded[0], excluded[1], excluded[2], excluded[3]);
}

void trace_side_ends(const dravel_closure_plan& plan, const side_ends& ends) {
  // The names rely on the sides being numbered umin, umax, vmin, vmax.
  const auto& [umin, umax, vmin, vmax] = ends;
  const auto& codes = plan.corner_codes;
  // The codes are laid out as the range is drawn, with v upwards: the vmax corners 2 and 3 come
  // above the vmin corners 0 and 1.
  dravel_info(plan.face, 70,
              " deo : u(%ld->%ld)(%ld->%ld) || (%ld->%ld)(%ld->%ld) \n"
              "       v(%ld->%ld)(%ld->%ld) || (%ld->%ld)(%ld->%ld) : \n"
              "       %ld  %ld \n"
              "       %ld  %ld \n",
              umin[0].kind, umin[1].kind, umax[0].kind, umax[1].kind, umin[0].global_curve, umin[1].global_curve,
              umax[0].global_curve, umax[1].global_curve, vmin[0].kind, vmin[1].kind, vmax[0].kind, vmax[1].kind,
              vmin[0].global_curve, vmin[1].global_curve, vmax[0].global_curve, vmax[1].global_curve, codes[2],
              codes[3], codes[0], codes[1]);
}

// ---- Their rows ----

// The row at the corner's end of the list of an axis, which must not be empty.
dravel_side_row& end_row(dravel_closure_plan& plan, int axis, dravel_corner corner) {
  // The list of an axis is ordered along the other axis, so the corner's place on that other axis
  // picks the first or the last row.
  return corner[1 - axis] == 0 ? plan.lists[axis].front() : plan.lists[axis].back();
}

// For the corner {1, 0} this is slot 1 of the first row in the u list and slot 0 of the last row
// in the v list. The list must not be empty, as for end_row.
dravel_side_slot& corner_slot(dravel_closure_plan& plan, int axis, dravel_corner corner) {
  return end_row(plan, axis, corner).slots[corner[axis]];
}

bool is_taken_by_internal_point(dravel_closure_plan& plan, dravel_corner corner) {
  const auto is_taken = [&](int axis) {
    // The test for an empty list has to come first, since corner_slot needs a row. A list without
    // rows counts as not taken.
    const int point = plan.lists[axis].empty() ? 0 : corner_slot(plan, axis, corner).point;
    return point != 0 && dravel_face_point_is_internal(plan.face, point);
  };
  return is_taken(0) && is_taken(1);
}

// The end row is the corner's when its other slot is at the facing corner.
bool has_corner_row(dravel_closure_plan& plan, int axis, dravel_corner corner) {
  // With no row at all there is nothing to share, and corner_slot below would have no row to read.
  if (plan.lists[axis].empty()) return false;
  dravel_corner facing = corner;
  facing[axis] = 1 - corner[axis];
  // A wanted facing corner on the low side already has its row, which this corner then shares.
  // This holds as long as dravel_corners gives the low corner of such a pair before the high one.
  const bool facing_was_added = facing[axis] == 0 && plan.wants(facing);
  // Otherwise the point in the facing slot must itself lie on the crossing side: for the corner
  // {1, 0} and the u list, the umin point of the first row must be on vmin.
  return facing_was_added || dravel_face_point_is_on(plan.face, corner_slot(plan, axis, facing).point,
                                                     dravel_side_of(1 - axis, corner[1 - axis]));
}

void make_corner_row(dravel_closure_plan& plan, int axis, dravel_corner corner) {
  dravel_side_list& rows = plan.lists[axis];
  if (!has_corner_row(plan, axis, corner)) {
    // The new row goes to the very end of the list, so corner_slot finds it afterwards without
    // being told whether a row was added.
    rows.emplace(corner[1 - axis] == 0 ? rows.begin() : rows.end());
  } else if (corner_slot(plan, axis, corner).point != 0) {
    // The point that is already there stays and stands for the corner; this is merely reported.
    dravel_trace(plan.face, traces_of(corner).occupied[axis]);
  }
}

}  // namespace

void dravel_closure_orient_corners(dravel_closure_plan& plan) {
  side_ends ends;
  for (const dravel_side side : {dravel_umin, dravel_vmin, dravel_umax, dravel_vmax}) {
    for (const int end : dravel_ends) ends[side][end] = examine_side_end(plan, side, end);
  }
  for (const dravel_corner corner : dravel_corners) {
    plan.corner_codes[dravel_corner_index(corner)] = corner_code(ends, corner);
  }
  // Traced before the codes may be cleared, so that the log shows what each corner was judged to
  // be.
  trace_side_ends(plan, ends);
  if (!needs_corners(plan)) plan.corner_codes = {};
  // Narrowing is for faces left with no corner at all. It comes before exclude_sides, whose traces
  // show the resulting closes.
  if (plan.corner_codes == decltype(plan.corner_codes){}) narrow_to_band(plan, ends);
  // This reads the side ends and not the codes, so it works the same after the codes were cleared.
  exclude_sides(plan, ends);
}

void dravel_closure_guess_corners(dravel_closure_plan& plan) {
  const dravel_face& face = plan.face;
  const auto stops_short = [&](int axis, bool is_max) {
    const dravel_side side = dravel_side_of(axis, is_max);
    // Moves the bound into the range: up on a low side, down on a high one. For u from 0 to 10 the
    // tested bounds are 0.1 and 9.9, so curves that start at 0.2 stop short of umin and curves
    // that start at 0.05 do not.
    const double inwards = (is_max ? -kShortfall : kShortfall) * std::abs(face.range.extent()[axis]);
    return dravel_is_beyond(side, dravel_bound(face.range, side) + inwards, dravel_bound(face.uv_box, side));
  };
  auto& codes = plan.corner_codes;
  for (const dravel_corner corner : dravel_corners) {
    // Falling short of one of its two sides is enough to mark a corner. The others keep the code
    // they had.
    if (stops_short(0, corner[0]) || stops_short(1, corner[1])) {
      codes[dravel_corner_index(corner)] = dravel_corner_short;
    }
  }
  dravel_info(face, 70, " deno :  \n %ld  %ld \n %ld  %ld \n", codes[2], codes[3], codes[0], codes[1]);
}

void dravel_closure_add_corner_rows(dravel_closure_plan& plan) {
  for (const dravel_corner corner : dravel_corners) {
    if (!plan.wants(corner)) continue;
    const int index = dravel_corner_index(corner);
    if (is_taken_by_internal_point(plan, corner)) {
      plan.corner_codes[index] = dravel_corner_unwanted;
      dravel_trace(plan.face, traces_of(corner).cancelled);
    }
    for (const int axis : {0, 1}) {
      // Asked again because the cancellation above may just have changed the code. A cancelled
      // corner gets no new row, but has one in both lists, as its internal points are there; those
      // slots are still marked below.
      if (plan.wants(corner)) make_corner_row(plan, axis, corner);
      // Taken after make_corner_row, which may have put a new row at this end.
      dravel_side_slot& slot = corner_slot(plan, axis, corner);
      slot.is_corner = true;
      // The slots of both axes point at one entry of plan.corner_uv, so the two lists agree on
      // where the corner is. The pointer holds as long as that entry stays in place.
      slot.uv = &plan.corner_uv[index];
    }
  }
  dravel_trace(plan.face, "cld\n");
}

void dravel_closure_join_corners(dravel_closure_plan& plan) {
  for (const dravel_corner corner : dravel_corners) {
    if (!plan.wants(corner)) continue;
    // These are copies, so changes to the face points do not reach them. Both lists need a row
    // here, which dravel_closure_add_corner_rows provides for a wanted corner; it has to run
    // first.
    const std::array slots{corner_slot(plan, 0, corner), corner_slot(plan, 1, corner)};
    if (slots[0].point != 0 && slots[1].point != 0) {
      dravel_face_points_merge(plan.face, slots[0].point, slots[1].point);
      continue;
    }
    // At least one slot is still without a point, so there is nothing to merge. What does exist at
    // the corner loses its curves instead.
    dravel_trace(plan.face, traces_of(corner).unjoined);
    for (const dravel_side_slot& slot : slots) {
      if (slot.point == 0 || !slot.is_corner) continue;
      dravel_trace(plan.face, traces_of(corner).curves_removed);
      dravel_face_point_remove_curves(plan.face, slot.point);
    }
  }
}
