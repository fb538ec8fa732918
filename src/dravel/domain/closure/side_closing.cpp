// Walking up the two sides of an axis, and adding a segment wherever the boundary is open between two rows.
#include "dravel/domain/closure/closure_plan.h"
#include "dravel/domain/closure/side_geometry.h"
#include "dravel/domain/face_points.h"
#include "dravel/import/discretization.h"

namespace {

// Of the face's uv diagonal.
constexpr double kMinSegmentLength = 1e-8;

// By axis.
constexpr struct {
  const char *no_common_span, *no_span, *span, *switching, *open;
} kTraces[] = {
    {"no sync start/end found in u for non oriented face: %d %d (%ld,%ld,%ld)\n",
     "no async start/end found in u for non oriented face: %d %d (%ld,%ld,%ld)\n",
     "closing u from: %ld -> %ld (%ld, %e) (%ld)  \n", "switch deau %ld (%ld)\n", "  yes \n"},
    {"no sync start/end found in v for non oriented face: %d %d (%ld,%ld,%ld)\n",
     "no async start/end found in v for non oriented face: %d %d (%ld,%ld,%ld)\n",
     "closing v from: %ld -> %ld (%ld, %e) (%ld) \n", "switch deav %ld (%ld)\n", "  yes "},
};

// A discretised curve that is not yet the face's; null when the surface cannot be evaluated there.
vx_unique<dravel_curve> make_segment(dravel_face& face, vec2 from, vec2 to) {
  // One test covers both ends, since a coordinate that is infinite or not a number in either of
  // them also spoils the difference.
  if (!is_finite(to - from)) return nullptr;
  const vx_owned<vornix_cad_edge> edge(vornix_cad_edge_new_segment(nullptr, 0, from.data(), to.data()));
  // Running out of memory is thrown, so that null keeps its one meaning for the callers: no
  // segment can be had here.
  if (!edge) throw std::bad_alloc();
  vx_unique<dravel_curve> curve = dravel_curve_clone(face, edge.get());
  const auto [tmin, tmax] = vx_get(vornix_cad_edge_get_range, edge.get());
  bool recovered = false;
  const vx_status status = dravel_discretize_curve(*curve, tmin, tmax, recovered);
  vx_tolerate(status);
  // A status that vx_tolerate lets through still fails here, and so does a run that reports OK
  // without setting `recovered`.
  if (status != VX_OK || !recovered) return nullptr;
  return curve;
}

// A new curve of the face, whose ends are points of their own; null when it is too short or cannot be made.
dravel_curve* dravel_face_insert_segment(dravel_face& face, vec2 from, vec2 to) {
  dravel_info(face, 70, "INSERTING (%e, %e) -> (%e, %e) seg\n", from.x, from.y, to.x, to.y);
  // The exact comparison catches coinciding ends even when the diagonal is zero or infinite. The
  // other one works on squares: for a diagonal of 100 the least length is 1e-6, so the squared
  // distance is held against 1e-12. An infinite diagonal would reject every segment, so it skips
  // that test.
  if (from == to ||
      (std::isfinite(face.uv_diagonal) && distance2(from, to) < vx_square(kMinSegmentLength * face.uv_diagonal))) {
    dravel_info(face, 70, "REJECTED\n");
    return nullptr;
  }
  // Everything that can be refused is refused before this point or here, so a null result leaves
  // the face and the model as they were.
  vx_unique<dravel_curve> segment = make_segment(face, from, to);
  if (!segment) return nullptr;

  dravel_model& model = *face.model;
  dravel_curve& curve = dravel_face_append_curve(face, std::move(segment));
  curve.global_curve = dravel_global_curve_new(model, curve);
  // Nothing ties the segment to its neighbours yet, even where the positions agree. add_segment
  // joins the face points through attach_end, and identify joins the global ones.
  for (dravel_curve_end& end : curve.ends) {
    end.global_point = dravel_global_point_new(model, curve);
    end.face_point = dravel_face_point_new(curve);
  }
  dravel_trace(face, "        (%ld, %ld) -> (%ld, %ld) \n", curve.ends[0].face_point, curve.ends[0].global_point,
               curve.ends[1].face_point, curve.ends[1].global_point);
  // The new curve is entered in one grid only: the proximity grid when the model has one, the
  // face's uv grid otherwise.
  if (model.proximity_grid) {
    dravel_proximity_grid_add_curve(curve);
  } else {
    dravel_face_uv_grid_add_curve(curve);
  }
  return &curve;
}

// Only uv is changed, so the offset must lead to the same place in space, as the whole period that
// switch_side passes does. The curve is entered in the grid after its points have moved, at its
// new place.
void dravel_curve_translate_uv(dravel_curve& curve, vec2 offset) {
  curve.flags.set(dravel_curve_flag::uv_modified);
  for (dravel_curve_point& point : curve.live_points()) point.uv += offset;
  dravel_face_uv_grid_add_curve(curve);
}

// Slots are named by `k`: 0 on the min side, 1 on the max side.
class side_walk {
 public:
  // The rows are the plan's own list, held by reference, so points that the walk attaches, merges
  // or releases stay changed in the plan.
  side_walk(dravel_closure_plan& plan, int axis)
      : plan_(plan), face_(plan.face), axis_(axis), period_(plan.periods[axis]), rows_(plan.lists[axis]) {}

  // Tries the stretch from row_ to next_ and moves on by its outcome. After `done` the next
  // stretch starts where this one ended; after `too_short` row_ stays and only next_ grows, so 2
  // to 3 becomes 2 to 4. A list without a span has nothing to close and counts as success.
  bool run() {
    if (!find_span()) return true;
    for (next_ = row_ + 1; next_ <= last_;) {
      // Both indexes step on: with row_ at 2 and row 3 empty, row_ becomes 3 and next_ 4. A
      // stretch that starts at an empty row closes nothing, because its boundary count is 0 and it
      // is no corner.
      if (!rows_[next_].is_used()) {
        dravel_trace(face_, "empty nevt \n ");
        next_ = ++row_ + 1;
        continue;
      }
      const outcome result = close_stretch();
      // What was inserted, moved or merged before this stretch stays in the face; there is no
      // rollback.
      if (result == outcome::stuck) return false;
      if (result == outcome::done) row_ = next_;
      ++next_;
    }
    return true;
  }

 private:
  enum class outcome {
    done,
    too_short,  // try again up to the following row
    stuck,
  };

  // The curve that closes one side of a stretch.
  struct closing_curve {
    const dravel_curve* curve = nullptr;
    int lower_end = 0;

    // Here `end` counts from the lower row of the stretch, not along the curve. With lower_end 1,
    // end 0 gives ends[1], which lets identify match two curves that run in opposite directions.
    int global_point(int end) const { return curve->ends[end ^ lower_end].global_point; }
  };

  dravel_side side(int k) const { return dravel_side_of(axis_, k); }
  bool is_excluded(int k) const { return plan_.excluded_sides[side(k)]; }
  bool is_periodic() const { return period_ != 0; }
  dravel_side_slot& lower(int k) const { return rows_[row_].slots[k]; }
  dravel_side_slot& upper(int k) const { return rows_[next_].slots[k]; }
  // The offset from side k to the side facing it. With a period of 10 it is +10 from the min side
  // and -10 from the max side.
  vec2 to_other_side(int k) const { return dravel_along_axis(axis_, k == 0 ? period_ : -period_); }
  int boundary_count(int k) const {
    return lower(k).point ? dravel_face_point_boundary_count(face_, lower(k).point) : 0;
  }

  // A seam runs between the rows that its two sides have in common.
  bool find_span() {
    // Two corners also make a common row, even when no curve ends at either of them.
    const auto is_common = [](const dravel_side_row& row) {
      const auto& [a, b] = row.slots;
      return (a.point != 0 && b.point != 0) || (a.is_corner && b.is_corner);
    };
    const auto is_used = [](const dravel_side_row& row) { return row.is_used(); };
    // Only a periodic axis is tried as a seam. Without a common row it falls back to the rows that
    // are used at all, and is_seam_ stays false, so the sides are closed but not identified with
    // each other.
    is_seam_ = is_periodic() && find_span_of(is_common, kTraces[axis_].no_common_span);
    if (!is_seam_ && !find_span_of(is_used, kTraces[axis_].no_span)) return false;
    dravel_trace(face_, kTraces[axis_].span, row_, last_, vx_count(rows_), period_, !is_seam_);
    return true;
  }

  bool find_span_of(auto bounds_span, const char* failure_trace) {
    // With five rows of which 1 and 3 qualify, row_ becomes 1 and last_ 3. When none does, last_
    // comes out as -1, which is the sign of failure. A single one gives row_ equal to last_, and
    // run then finds no stretch.
    row_ = static_cast<int>(std::find_if(rows_.begin(), rows_.end(), bounds_span) - rows_.begin());
    last_ = static_cast<int>(rows_.rend() - std::find_if(rows_.rbegin(), rows_.rend(), bounds_span)) - 1;
    if (last_ >= 0) return true;
    dravel_info(face_, 70, failure_trace, 0, 0, row_, last_, vx_count(rows_));
    return false;
  }

  outcome close_stretch() {
    // Both sides settle their curves before either is closed, because a switch fills the slots of
    // the other side and changes the counts that close_side tests.
    for (const int k : {0, 1}) {
      if (!is_excluded(k) && is_on_wrong_side(k) && !switch_side(k)) return outcome::stuck;
    }
    std::array<closing_curve, 2> closing{};
    for (const int k : {0, 1}) {
      if (is_excluded(k)) continue;
      // A first side that is not done ends the attempt, and the second is not looked at until a
      // longer stretch is tried.
      if (const outcome result = close_side(k, closing[k]); result != outcome::done) return result;
    }
    if (is_seam_ && closing[0].curve && closing[1].curve) identify(closing[0], closing[1]);
    return outcome::done;
  }

  // ---- Moving a curve across the period ----

  // A curve on the seam that does not continue the boundary where it is continues it on the other side.
  bool is_on_wrong_side(int k) const { return is_periodic() && lower(k).curve && boundary_count(k) % 2 != 0; }

  bool switch_side(int k) {
    dravel_trace(face_, kTraces[axis_].switching, k, is_closing_[k]);
    // A slot holds one curve, so moving this one onto an occupied side would lose the other.
    if (lower(1 - k).curve) {
      dravel_trace(face_, "warning : collision when switching curve !\n");
      return false;
    }
    dravel_curve& curve = *std::exchange(lower(k).curve, nullptr);
    dravel_curve_translate_uv(curve, to_other_side(k));
    // Has to be found before release_end, which clears or replaces the point that it is looked up
    // by.
    const int lower_end = dravel_curve_end_at(curve, lower(k).point);
    // The curve has already moved by a period, and the slots may still point at its uv. Both ends
    // are released here so that nothing on the old side follows it.
    release_end(lower(k), curve, lower_end);
    release_end(upper(k), curve, 1 - lower_end);
    lower(1 - k).curve = &curve;
    attach_end(lower(1 - k), curve, lower_end);
    attach_end(upper(1 - k), curve, 1 - lower_end);
    return true;
  }

  // The slot keeps what stays behind at the point.
  void release_end(dravel_side_slot& slot, const dravel_curve& curve, int end) {
    // Counted while the curve still ends here: 2 or more means that another curve end remains, and
    // detaching gives the point for it. With 1 nothing remains, and the slot is emptied.
    const bool is_shared = slot.point != 0 && face_.points[slot.point].curve_count >= 2;
    slot.point = is_shared ? dravel_face_point_detach(curve, curve.ends[end].face_point) : 0;
    slot.uv = slot.point != 0 ? &dravel_face_point_uv(face_, slot.point) : nullptr;
  }

  void attach_point(dravel_side_slot& slot, int point, const vec2* uv) {
    // An occupied slot keeps its own point and uv, and only the face points are merged; an empty
    // one takes over what it is given.
    if (slot.point != 0) {
      dravel_face_points_merge(face_, slot.point, point);
    } else {
      slot.point = point;
      slot.uv = uv;
    }
  }

  void attach_end(dravel_side_slot& slot, const dravel_curve& curve, int end) {
    attach_point(slot, dravel_face_point_at(curve, end).id, &curve.at_end(end).uv);
  }

  // ---- Closing one side ----

  outcome close_side(int k, closing_curve& closing) {
    // close_stretch has already given each side its chance to switch. A curve that is still wrong
    // ends the walk, since moving it again could go on for ever.
    if (is_on_wrong_side(k)) {
      dravel_trace(face_, "ouch need to reswitch deau %ld (%ld)\n", k, is_closing_[k]);
      return outcome::stuck;
    }
    const int count = boundary_count(k);
    const dravel_curve* curve = lower(k).curve;
    dravel_trace(face_, "closing(%ld; %ld) ? : cb = %ld  k = %ld dea = %d\n", row_, k, is_closing_[k], count,
                 curve != nullptr);
    // An even count means that as many boundaries leave the point as arrive, so nothing is open: 2
    // is passed through, 1 needs closing. A corner is closed whatever its count.
    if (count % 2 == 0 && !lower(k).is_corner) {
      is_closing_[k] = false;
      return outcome::done;
    }
    dravel_trace(face_, kTraces[axis_].open);
    if (curve) {
      dravel_trace(face_, "  nothing to do\n");
      closing = {curve, dravel_curve_end_at(*curve, lower(k).point)};
    } else {
      // The new segment runs from row_ to next_, so its end 0 is the lower one.
      closing = {add_segment(k), 0};
      // Away from a pole a segment that could not be made counts as closed. `closing` then holds
      // no curve, so identify is skipped for this stretch.
      if (!closing.curve) return dravel_face_reaches_pole(face_, side(k)) ? slide_along_pole(k) : outcome::done;
    }
    is_closing_[k] = true;
    return outcome::done;
  }

  // Where a row meets a side: opposite its other slot, when it has nothing there.
  vec2 position(const dravel_side_row& row, int k) const {
    // The row must have a uv in at least one slot, for the other one is read without a test.
    if (row.slots[k].uv) return *row.slots[k].uv;
    vec2 uv = *row.slots[1 - k].uv;
    // With a period of 10 and the facing point at 0, the max side gets 0 - (-10) = 10.
    if (is_periodic()) return uv - to_other_side(k);
    uv[axis_] = dravel_bound(face_.range, side(k));
    return uv;
  }

  const dravel_curve* add_segment(int k) {
    dravel_curve* segment = dravel_face_insert_segment(face_, position(rows_[row_], k), position(rows_[next_], k));
    if (!segment) return nullptr;
    segment->flags.set(dravel_curve_flag::boundary, dravel_curve_flag::seam);
    segment->flags.assign(dravel_curve_flag::on_degenerated_side,
                          !is_periodic() && dravel_face_reaches_pole(face_, side(k)));
    attach_end(lower(k), *segment, 0);
    attach_end(upper(k), *segment, 1);
    return segment;
  }

  // Two rows that coincide on a pole are one point.
  outcome slide_along_pole(int k) {
    // Without a point below there is nothing to carry up the pole.
    if (lower(k).point == 0) return outcome::stuck;
    attach_point(upper(k), lower(k).point, lower(k).uv);
    // `too_short` leaves close_stretch before side 1 has its turn, and the next attempt skips this
    // row. Its point is therefore carried along here.
    if (k == 0 && dravel_face_reaches_pole(face_, side(1)) && lower(1).point != 0) {
      attach_point(upper(1), lower(1).point, lower(1).uv);
    }
    // The last row has none after it to stretch to, so the walk accepts the stretch as it is.
    return next_ < last_ ? outcome::too_short : outcome::done;
  }

  void identify(const closing_curve& a, const closing_curve& b) {
    // Lower end goes with lower end and upper with upper, before the curves themselves are merged.
    for (const int end : dravel_ends)
      dravel_global_points_merge(*face_.model, a.global_point(end), b.global_point(end));
    dravel_global_curves_merge(*face_.model, a.curve->global_curve, b.curve->global_curve);
  }

  const dravel_closure_plan& plan_;
  dravel_face& face_;
  const int axis_;
  const double period_;
  dravel_side_list& rows_;
  bool is_seam_ = false;
  int row_ = 0, next_ = 0;  // the stretch being closed
  int last_ = 0;
  std::array<bool, 2> is_closing_{};  // only traced
};

}  // namespace

bool dravel_closure_close_sides(dravel_closure_plan& plan, int axis) { return side_walk(plan, axis).run(); }
