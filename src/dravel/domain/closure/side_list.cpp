/*
 * Lists the face points on the two opposite sides of an axis by height, together with the curves
 * that run up from them. One collector per side appends to a shared list: it takes the curve ends
 * on its side, hangs the side's curves on their lower points, sorts, and thins out what does not
 * belong. Dropping clears a slot and leaves the row in place, so row numbers hold until the unused
 * rows are erased at the end. Once both sides are in, neighbouring rows with one point each on
 * opposite sides are joined, first by common split and then by closeness.
 */
#include "dravel/domain/closure/side_list.h"

#include "dravel/domain/closure/side_geometry.h"
#include "dravel/domain/face_points.h"
#include "util/geometry.h"
#include "util/heapsort.h"

namespace {

// A side curve runs at least this many times farther along its side than across it.
constexpr double kMinFlatness = 3;
// Of the extent of the face's uv box: lone points whose heights differ by less may face each other.
constexpr double kMaxPairingGap = 0.05;

struct filter_traces {
  const char *equal_heights, *steep_curve, *broken_chain, *overlap, *hidden_point, *inner_curve;
};

// By side. Some leave out the last of the values that they are given.
constexpr filter_traces kFilterTraces[] = {
    {"  ufiltering dbl min pt %ld(%ld)/%ld \n", "  utfiltering min dea %ld(%ld)/%ld\n", "ouch !sdu min\n",
     "  upoint/curve overlap detected on min!\n", "  ufiltering min p %ld \n", "  ufiltering min c %ld \n"},
    {"  ufiltering dbl max pt %ld(%ld)/%ld \n", "  utfiltering max dea %ld(%ld)/%ld\n", "ouch !sdu max\n",
     "  upoint/curve overlap detected on max!\n", "  ufiltering max p %ld \n", "  ufiltering max c %ld \n"},
    {"  vfiltering dbl min pt %ld(%ld)/%ld \n", "  vtfiltering min dea %ld(%ld)/%ld\n", "ouch !sdv min\n",
     "  vpoint/curve overlap detected on min!\n", "  vfiltering min p %ld (%e, %ld, %ld, %ld) \n",
     "  vfiltering min c %ld (%e, %ld, %ld, %ld) \n"},
    {"  vfiltering dbl max pt %ld(%ld)/%ld %e\n", "  vtfiltering max dea %ld(%ld)/%ld\n", "ouch !sdv max\n",
     "  vpoint/curve overlap detected on max!\n", "  vfiltering max p %ld \n",
     "  vfiltering max c %ld (%ld -> %ld %ld ) \n"},
};

// Erasing shifts the rows behind, so no row number may be used across this call.
void drop_unused_rows(dravel_side_list& rows) {
  std::erase_if(rows, [](const dravel_side_row& row) { return !row.is_used(); });
}

// Measured at the farthest live point: a curve that starts on the bound and strays 0.4 from it is
// 0.4 away.
double distance_to_side(const dravel_curve& curve, dravel_side side) {
  const double bound = dravel_bound(curve.face->range, side);
  double farthest = 0;
  for (const dravel_curve_point& point : curve.live_points()) {
    farthest = std::max(farthest, std::abs(point.uv[dravel_side_axis(side)] - bound));
  }
  return farthest;
}

// Adds the points and the curves of one side to a list.
class side_collector {
 public:
  // `across_` is the coordinate that is constant along the side, and `along_` the one that gives
  // the heights. On a side of axis 0 the heights are the second uv coordinate.
  side_collector(const dravel_face& face, dravel_side side, dravel_side_list& rows)
      : face_(face), side_(side), across_(dravel_side_axis(side)), along_(1 - across_), rows_(rows) {}

  // The order matters. Curves are attached while the map still holds the rows as they were
  // appended, the sort moves the rows, and the map is then rebuilt for the filters. Curves that
  // lost an end to a filter go after all of them, and erasing comes last because it would make the
  // map stale.
  void run() {
    add_points();
    if (row_of_point_.empty()) return;
    attach_curves();
    vx_heapsort_ascending(rows_, [](const dravel_side_row& row) { return row.key; });
    index_rows();
    drop_points_at_equal_heights();
    drop_steep_curves();
    check_chains();
    drop_curves_without_ends();
    drop_unused_rows(rows_);
  }

 private:
  static constexpr int kNoRow = -1;

  dravel_side_slot& slot(int row) const { return rows_[row].slots[dravel_side_is_max(side_)]; }
  int row_count() const { return vx_count(rows_); }
  const filter_traces& traces() const { return kFilterTraces[side_]; }

  // kNoRow also once the point was dropped.
  int row_of(const dravel_curve& curve, int end) const {
    const int row = row_of_point_.get(dravel_face_point_at(curve, end).id, kNoRow);
    return row != kNoRow && slot(row).point != 0 ? row : kNoRow;
  }
  bool has_both_ends(const dravel_curve& curve) const {
    return row_of(curve, 0) != kNoRow && row_of(curve, 1) != kNoRow;
  }

  void add_points() {
    for (const dravel_curve& curve : face_.live_curves()) {
      for (const int end : dravel_ends) {
        const int point = dravel_face_point_at(curve, end).id;
        // A point where several curves meet gets one row, with the uv of the first end that is
        // met.
        if (!dravel_face_point_is_on(face_, point, side_) || row_of_point_.contains(point)) continue;
        const vec2& uv = curve.at_end(end).uv;
        // Read before the row is appended, so it is the number of the new row.
        const int row = row_count();
        rows_.emplace_back().key = uv[along_];
        slot(row) = {.uv = &uv, .point = point};
        row_of_point_.set(point, row);
      }
    }
    if (side_ == dravel_vmin) dravel_trace(face_, " ncv : %ld \n", row_count());
  }

  // Of the curves that leave a point upwards, its row keeps the one closest to the side.
  void attach_curves() {
    for (dravel_curve& curve : face_.live_curves()) {
      // A curve that is closed in uv has no lower end to hang it on, and one with an end off the
      // side cannot link two rows.
      if (curve.side_classes[side_] != dravel_along || dravel_is_closed_in_uv(curve) || !has_both_ends(curve)) continue;
      // Ends at heights 2 and 5 give end 0, and 5 and 2 give end 1. At equal heights end 1 counts
      // as the lower.
      const int lower_end = curve.at_end(1).uv[along_] <= curve.at_end(0).uv[along_] ? 1 : 0;
      dravel_curve*& kept = slot(row_of(curve, lower_end)).curve;
      // On a tie the curve that came first stays.
      if (!kept || distance_to_side(curve, side_) < distance_to_side(*kept, side_)) kept = &curve;
    }
  }

  void index_rows() {
    for (int row = 0; row < row_count(); ++row) {
      // The sorted list also holds the rows of the side collected before, which have no point in
      // this slot and are passed over.
      if (slot(row).point != 0) row_of_point_.set(slot(row).point, row);
    }
  }

  // The outermost stays.
  void drop_points_at_equal_heights() {
    int kept = kNoRow;
    for (int row = 0; row < row_count(); ++row) {
      if (slot(row).point == 0) continue;
      // Heights are compared exactly. The sort has brought equal ones together, so comparing with
      // the last kept row is enough.
      if (kept == kNoRow || rows_[kept].key != rows_[row].key) {
        kept = row;
        continue;
      }
      dravel_trace(face_, traces().equal_heights, kept, row, row_count(), rows_[row].key);
      const bool is_outer = dravel_is_beyond(side_, (*slot(row).uv)[across_], (*slot(kept).uv)[across_]);
      // When the new point is the outer one, the exchange makes its row the kept one and hands
      // back the old row to be cleared. With 2 kept and 3 farther out, slot 2 is emptied and 3 is
      // kept. The curve of the emptied slot goes with it.
      slot(is_outer ? std::exchange(kept, row) : row) = {};
    }
  }

  // A steep curve leaves the side, and takes its inner end with it.
  void drop_steep_curves() {
    for (int row = 0; row < row_count(); ++row) {
      const dravel_curve* curve = slot(row).curve;
      if (!curve) continue;
      const vec2 start = curve->at_end(0).uv, finish = curve->at_end(1).uv, chord = finish - start;
      // A chord of 1 across and 2 along is steep, since 3 > 2; with 4 along it stays. Written as a
      // negation, so a chord that is not a number leaves the curve alone.
      if (!(kMinFlatness * std::abs(chord[across_]) > std::abs(chord[along_]))) continue;

      // The end that lies farther inside: on a min side the one with the larger coordinate across,
      // on a max side the one with the smaller.
      const int inner_row = row_of(*curve, (chord[across_] >= 0) != dravel_side_is_max(side_));
      dravel_trace(face_, traces().steep_curve, row, inner_row, row_count());
      if (side_ != dravel_vmin) {
        dravel_trace(face_, " %e %e \n", start[across_], finish[across_]);
        dravel_trace(face_, " %ld %ld \n", dravel_face_point_at(*curve, 0).id, dravel_face_point_at(*curve, 1).id);
      }
      slot(row).curve = nullptr;
      // This also clears a curve that starts at the inner point. Curves of other rows that end
      // there are removed later by drop_curves_without_ends.
      if (inner_row != kNoRow) slot(inner_row) = {};
    }
  }

  // A side curve hides the points that it passes on their outside; passing one on its inside, it is no side curve.
  void check_chains() {
    // Collected first and cleared after the loop, so that a hidden point still serves as the end
    // of other curves while their chains are checked.
    vx_int_array hidden;
    for (int row = 0; row < row_count(); ++row) {
      const dravel_curve* curve = slot(row).curve;
      if (!curve) continue;
      // An upper end that was dropped gives kNoRow, which is -1. That is below every row, so it is
      // traced as a broken chain and the loop over passed points does not run.
      const int far_row = row_of(*curve, 1 - dravel_curve_end_at(*curve, slot(row).point));
      if (far_row < row) dravel_trace(face_, traces().broken_chain);
      for (int passed = row + 1; passed < far_row; ++passed) {
        if (slot(passed).point != 0) check_passed_point(*curve, {row, passed, far_row}, hidden);
      }
    }
    for (const int row : hidden) slot(row) = {};
  }

  void check_passed_point(const dravel_curve& curve, std::array<int, 3> rows, vx_int_array& hidden) {
    const auto [row, passed, far_row] = rows;
    const double area = vx_triangle_area_2d(*slot(row).uv, *slot(far_row).uv, *slot(passed).uv);
    // A point exactly on the chord is on neither side of it, so both the point and the curve stay.
    if (area == 0) {
      dravel_trace(face_, traces().overlap);
      return;
    }
    // Rows go upwards, as an anticlockwise boundary does on umax and vmin, where the face is on
    // its left. On umin and vmax it runs the other way, so the face is on the right of the rows
    // and the sign is read in reverse.
    const bool face_is_on_left = dravel_arrival_end(side_) == 1;
    if ((area > 0) == face_is_on_left) {
      hidden.push_back(passed);
      dravel_trace(face_, traces().hidden_point, passed, area, row, passed, far_row);
      return;
    }
    slot(row).curve = nullptr;
    // The vmax format takes point ids where the vmin one takes the area and rows, and the
    // arguments have to fit the conversions.
    if (side_ == dravel_vmax) {
      dravel_trace(face_, traces().inner_curve, row, slot(passed).point, dravel_face_point_at(curve, 0).id,
                   dravel_face_point_at(curve, 1).id);
    } else {
      dravel_trace(face_, traces().inner_curve, row, area, row, passed, far_row);
    }
  }

  void drop_curves_without_ends() {
    for (int row = 0; row < row_count(); ++row) {
      dravel_curve*& curve = slot(row).curve;
      if (curve && !has_both_ends(*curve)) curve = nullptr;
    }
  }

  const dravel_face& face_;
  const dravel_side side_;
  const int across_, along_;
  dravel_side_list& rows_;
  // From a face point to its row. Entries of dropped points stay, so row_of also checks that the
  // slot still has its point.
  vx_int_map row_of_point_;
};

// ---- Pairing: each row starts with one point, and those that give theirs away are left unused ----

void move_slot(dravel_side_row& from, dravel_side_row& to, int slot) {
  // Overwrites the target slot, so it has to be empty, which complementary_slot makes sure of.
  to.slots[slot] = std::exchange(from.slots[slot], {});
}

// The slot that `row` lacks and `next` has, when each holds one point.
std::optional<int> complementary_slot(const dravel_side_row& row, const dravel_side_row& next) {
  // A row with only a min point followed by one with only a max point gives 1. Rows with two
  // points or none never match.
  for (const int slot : {0, 1}) {
    const auto holds_only = [](const dravel_side_row& r, int s) { return r.slots[s].point && !r.slots[1 - s].point; };
    if (holds_only(row, 1 - slot) && holds_only(next, slot)) return slot;
  }
  return std::nullopt;
}

void pair_split_points(const dravel_face& face, dravel_side_list& rows) {
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    const auto slot = complementary_slot(rows[i], rows[i + 1]);
    if (slot && dravel_face_points_same_split(face, rows[i].slots[1 - *slot].point, rows[i + 1].slots[*slot].point)) {
      // The emptied row stays until the loop is over. It holds no point, so the next step cannot
      // match it.
      move_slot(rows[i + 1], rows[i], *slot);
    }
  }
  drop_unused_rows(rows);
}

void pair_close_points(dravel_side_list& rows, double max_gap) {
  const auto gap_after = [&](size_t i) { return i + 1 < rows.size() ? rows[i + 1].key - rows[i].key : vx_infinity; };
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    const auto slot = complementary_slot(rows[i], rows[i + 1]);
    // A point that is nearer to the row after it is left for that one. With keys 0, 0.03 and 0.04
    // and a limit of 0.05, the first gap of 0.03 exceeds the second of 0.01, so only the last two
    // may pair. The joined row keeps the lower key.
    if (slot && gap_after(i) <= gap_after(i + 1) && gap_after(i) < max_gap) move_slot(rows[i + 1], rows[i], *slot);
  }
  drop_unused_rows(rows);
}

}  // namespace

dravel_side_list dravel_side_list_build(const dravel_face& face, int axis) {
  dravel_side_list rows;
  for (const bool is_max : {false, true}) side_collector(face, dravel_side_of(axis, is_max), rows).run();
  pair_split_points(face, rows);
  // Points of one split pair at any gap, so they go first, before closeness could give one of them
  // away. The limit is taken along the rows: an extent of 200 allows gaps below 10.
  pair_close_points(rows, kMaxPairingGap * face.uv_box.extent()[1 - axis]);
  return rows;
}

void dravel_side_list_trace(const dravel_face& face, int axis, const dravel_side_list& rows) {
  constexpr const char* kTraces[] = {" minu %ld/%ld : %ld  (%e, %e)\n", " maxu %ld/%ld : %ld (%e, %e)\n",
                                     " minv %ld/%ld : %ld (%e, %e)\n", " maxv %ld/%ld : %ld (%e, %e)\n"};
  for (int row = 0; row < vx_count(rows); ++row) {
    for (const int is_max : {0, 1}) {
      const dravel_side_slot& slot = rows[row].slots[is_max];
      // A corner without a point is not traced either.
      if (slot.point == 0) continue;
      dravel_trace(face, kTraces[dravel_side_of(axis, is_max)], row, vx_count(rows), slot.point, slot.uv->x,
                   slot.uv->y);
      if (!slot.curve) continue;
      dravel_trace(face, "   edge : %ld -> %ld \n", dravel_face_point_at(*slot.curve, 0).id,
                   dravel_face_point_at(*slot.curve, 1).id);
    }
  }
}
