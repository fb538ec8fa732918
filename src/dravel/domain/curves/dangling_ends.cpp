// Two curves that head for one pole can cross just before it, which leaves both their ends free.
#include "dravel/domain/closure.h"
#include "dravel/domain/curve_repairs.h"
#include "dravel/domain/nearby_ends.h"
#include "dravel/model/polyline.h"

namespace {

// A walk from an end stops when the squares of its segments add up to this share of the curve's squared length.
constexpr double kWalkBudget = 0.1;

// A cut leaves this much of its segment at least.
constexpr double kLeastFraction = 0.0001;

class walk_budget {
 public:
  explicit walk_budget(const dravel_curve& curve) : curve_(curve) {}

  // Whether any is left after this segment.
  bool spend(int segment) {
    // Squares are added, not lengths. On a curve of length 10 the limit is 0.1 * 100 = 10, so
    // segments of length 2 bring it to 4, then 8, and the third, at 12, ends the walk. A curve of
    // no length stops after its first segment.
    spent_ += distance2(curve_.points[segment].xyz, curve_.points[segment + 1].xyz);
    return spent_ < kWalkBudget * vx_square(curve_.xyz_length);
  }

 private:
  const dravel_curve& curve_;
  double spent_ = 0;
};

// A segment is named by its lower point, hence the subtraction: from end 1 of a curve whose last
// point is 9, the walk takes segment 8 first and then 7.
int segment_from(dravel_end_ref end, int steps) { return end.curve->end_index(end.end, steps) - end.end; }

bool segments_cross(const dravel_curve& a, int i, const dravel_curve& b, int j) {
  return vx_segment2d_intersect(a.points[i].uv, a.points[i + 1].uv, b.points[j].uv, b.points[j + 1].uv, 0);
}

// The crossing segment is kept, unless it is the curve's last.
dravel_position cut_position(dravel_end_ref end, int segment) {
  // With the last point at 9, a crossing in segment 5 seen from end 1 is cut at the start of
  // segment 6, so 5 stays whole. In segment 8 there is no segment 9 to name, so the cut falls at
  // the start of 8 itself. From end 0 the start of the crossing segment is already the right
  // place.
  return {end.end == 1 && segment != end.curve->last - 1 ? segment + 1 : segment, 0};
}

// Where to cut each curve, for the first crossing met from the two ends.
std::optional<std::array<dravel_position, 2>> dravel_curves_find_crossing(dravel_end_ref a, dravel_end_ref b) {
  walk_budget budget_a(*a.curve), budget_b(*b.curve);
  for (int steps_a = 0; steps_a < a.curve->point_count() - 1; ++steps_a) {
    const int i = segment_from(a, steps_a);
    for (int steps_b = 0; steps_b < b.curve->point_count() - 1; ++steps_b) {
      const int j = segment_from(b, steps_b);
      // Neighbouring segments of one curve share a point and would pass for a crossing, as would a
      // segment with itself.
      if (a.curve == b.curve && std::abs(i - j) < 2) continue;
      if (segments_cross(*a.curve, i, *b.curve, j)) return {{cut_position(a, i), cut_position(b, j)}};
      if (!budget_b.spend(j)) break;
    }
    if (!budget_a.spend(i)) break;
  }
  return std::nullopt;
}

void dravel_curve_cut_end(dravel_curve& curve, int end, dravel_position at) {
  // Keeps the new end off the point next to it, so the end segment does not shrink to nothing. The
  // fraction 0 from cut_position becomes 0.0001 at end 1 and stays 0 at end 0.
  const double fraction = end == 0 ? std::min(at.fraction, 1 - kLeastFraction) : std::max(at.fraction, kLeastFraction);
  (end == 0 ? curve.first : curve.last) = at.segment + end;
  // The index has to be moved first, because at_end then names the point to overwrite. For a cut
  // at segment 6 from end 1, `last` is 7, and point 7 is pulled back to just beyond point 6.
  curve.at_end(end) = lerp(curve.points[at.segment], curve.points[at.segment + 1], fraction);
  dravel_curve_fit_piece(curve);
  dravel_curve_lengths(curve);
}

bool is_free(dravel_end_ref end) {
  return end.curve->is_live() && !end.curve->is_internal_point() && end.face_point().curve_count == 1;
}

bool share_degenerated_side(dravel_end_ref a, dravel_end_ref b) {
  return std::any_of(dravel_sides.begin(), dravel_sides.end(), [&](dravel_side side) {
    // Both ends must be on the same side, and that very side must be degenerated; two different
    // degenerated sides do not count.
    return a.face_point().side_classes[side] != dravel_away && b.face_point().side_classes[side] != dravel_away &&
           a.curve->face->degenerated_path_sides[side] != dravel_degenerated_path::none;
  });
}

// Tests the straight lines between the ends of each curve. join_at_crossing walks the real
// segments only when these cross.
bool chords_cross(const dravel_curve& a, const dravel_curve& b) {
  return vx_segment2d_intersect(a.at_end(0).uv, a.at_end(1).uv, b.at_end(0).uv, b.at_end(1).uv, 0);
}

bool join_at_crossing(dravel_end_ref a, dravel_end_ref b) {
  const dravel_face& face = *a.curve->face;
  const int point_a = a.slots().face_point, point_b = b.slots().face_point;
  dravel_info(face, 10, " dgaf candidate found @%ld : %ld %ld \n", face.number, point_a, point_b);
  if (!chords_cross(*a.curve, *b.curve)) return false;

  dravel_info(face, 10, " dgaf strong candidate found @%ld : %ld %ld (%ld %ld - %ld %ld) \n", face.number, point_a,
              point_b, a.curve->index, a.end, b.curve->index, b.end);
  const auto crossing = dravel_curves_find_crossing(a, b);
  if (!crossing) return false;

  const auto [on_a, on_b] = *crossing;
  dravel_info(face, 10, " dgaf found @%ld : %ld %ld : %ld %ld %e - %ld %ld %e\n", face.number, point_a, point_b, a.end,
              on_a.segment, on_a.fraction, b.end, on_b.segment, on_b.fraction);
  dravel_curve_cut_end(*a.curve, a.end, on_a);
  dravel_curve_cut_end(*b.curve, b.end, on_b);
  // The ends are merged only after both curves have been cut back to the crossing.
  dravel_ends_merge(a, b);
  return true;
}

void join_to_later_end(dravel_end_ref a) {
  const dravel_face& face = *a.curve->face;
  // Starting at the curve's own index avoids trying pairs twice, since ends of earlier curves have
  // had their turn as `a`. The curve itself is included, so its two ends can be joined to each
  // other.
  for (int index = a.curve->index; index < vx_count(face.curves); ++index) {
    for (const int end : dravel_ends) {
      const dravel_end_ref b{face.curves[index].get(), end};
      // Stops at the first success, because the end is no longer free after it.
      if (b != a && is_free(b) && share_degenerated_side(a, b) && join_at_crossing(a, b)) return;
    }
  }
}

}  // namespace

void dravel_face_join_dangling_ends(dravel_face& face) {
  if (!face.has_degenerated_path() || face.curves.empty()) return;
  dravel_face_filter_sides(face);
  for (dravel_curve& curve : face.live_curves()) {
    for (const int end : dravel_ends) {
      const dravel_end_ref tip{&curve, end};
      // Tested when the end's turn comes, not beforehand, since an earlier join may have merged it
      // already.
      if (is_free(tip) && tip.face_point().side_classes != dravel_side_classes{}) join_to_later_end(tip);
    }
  }
}
