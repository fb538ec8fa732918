// The last resort for a boundary that is still open: each free end is joined to a neighbour, or its curve is given up.
#include "dravel/domain/curve_repairs.h"
#include "dravel/domain/nearby_ends.h"
#include "dravel/edit/curve_collapse.h"
#include "dravel/edit/curve_split.h"
#include "dravel/model/polyline.h"

namespace {

// How far a free end may be from the curve that it trims, as a share of the face's uv diagonal and extents.
constexpr double kTrimReach = 0.01;
// No trim within this fraction of a curve's end segments.
constexpr double kTrimMargin = 0.01;
// Ends that are only close in space are joined within this share of both curves' squared lengths.
constexpr double kSpaceGapShare2 = 1e-4;

// The nearest end in uv and the nearest in space are sought separately and can differ, for
// instance across the seam of a periodic face. A null curve means that no candidate was found.
struct neighbours {
  dravel_end_ref in_uv, in_space;
  double uv_distance2 = vx_infinity, space_distance2 = vx_infinity;
};

// The distance starts below zero so that even a rejection at distance 0 sets `worst`. Hence
// `worst` is never null once `count` is positive.
struct rejections {
  int count = 0;
  dravel_curve* worst = nullptr;  // whose end is the farthest from any other
  double worst_distance2 = -1;
};

int boundary_count(dravel_end_ref end) {
  return dravel_face_point_boundary_count(*end.curve->face, end.slots().face_point);
}

bool is_dangling(dravel_end_ref end) { return boundary_count(end) == 1; }

neighbours find_neighbours(dravel_end_ref tip) {
  neighbours nearest;
  const int other_end_id = tip.opposite().face_point().id;
  for (const dravel_end_ref end : dravel_ends_near(tip)) {
    // Ends at the point where the tip's own curve has its other end are left out, or the join
    // would close that curve on itself. Points without boundary curves offer nothing to join.
    if (end.curve == tip.curve || end.face_point().id == other_end_id || boundary_count(end) == 0) continue;
    const double in_uv = distance2(tip.point().uv, end.point().uv);
    const double in_space = distance2(tip.point().xyz, end.point().xyz);
    if (in_uv < nearest.uv_distance2) nearest.in_uv = end, nearest.uv_distance2 = in_uv;
    if (in_space < nearest.space_distance2) nearest.in_space = end, nearest.space_distance2 = in_space;
  }
  return nearest;
}

// Goes through the segments from `first` to `last` and keeps the closest foot as a segment index
// and a fraction within it. On a tie the earlier segment stays.
dravel_projection project_in_uv(const dravel_curve& curve, vec2 uv) {
  dravel_projection best;
  for (int i = curve.first; i < curve.last; ++i) {
    double fraction;
    const double d2 = vx_point_segment_dist2(uv, curve.points[i].uv, curve.points[i + 1].uv, fraction);
    if (d2 < best.distance2) best = {d2, {i, fraction}};
  }
  return best;
}

// Where the curve runs past a free end, if it does.
std::optional<dravel_position> find_overshoot(const dravel_curve& curve, vec2 tip) {
  const dravel_face& face = *curve.face;
  const auto [gap2, at] = project_in_uv(curve, tip);
  if (!(gap2 < vx_square(kTrimReach * face.uv_diagonal))) return std::nullopt;
  // A foot next to either end of the curve means that the curve stops near the tip instead of
  // running past it. A foot on an interior vertex is accepted, even with a fraction of 0.
  if (at.segment == curve.first && at.fraction < kTrimMargin) return std::nullopt;
  if (at.segment == curve.last - 1 && at.fraction > 1 - kTrimMargin) return std::nullopt;

  const vec2 gap = lerp(curve.points[at.segment].uv, curve.points[at.segment + 1].uv, at.fraction) - tip;
  for (const int axis : {0, 1}) {
    // The diagonal alone is too generous for a narrow domain. With extents of 1 by 0.1 it allows a
    // gap of about 0.01, but in v the gap must also stay below 0.001.
    if (!(std::abs(gap[axis]) < kTrimReach * face.uv_extent[axis])) return std::nullopt;
  }
  return at;
}

void merge_in_uv(dravel_end_ref a, dravel_end_ref b) {
  dravel_face_points_merge(*a.curve->face, a.slots().face_point, b.slots().face_point);
}

// Joins the tip to an end of a curve that runs past it, then cuts off the overhang. Nothing is
// changed when the answer is false, so the caller can try another way.
bool join_by_trimming(dravel_end_ref tip, dravel_end_ref other) {
  dravel_curve& curve = *other.curve;
  const dravel_face& face = *curve.face;
  const std::optional<dravel_position> at = find_overshoot(curve, tip.point().uv);
  if (!at) return false;
  dravel_info(face, 70,
              dravel_face_is_scanned_whole(face) ? "trimming curve for uv topo @%ld (%ld %ld-%ld-%ld %e : %ld)\n"
                                                 : "trimmingg curve for uv topo @%ld (%ld %ld-%ld-%ld %e : %ld)\n",
              face.number, other.end, curve.first, at->segment, curve.last, at->fraction,
              tip.curve->flags.any(dravel_curve_flag::required));
  // Must come before the split, while `other` still names the untrimmed curve's end. Afterwards
  // the finish belongs to the new piece.
  merge_in_uv(tip, other);
  dravel_curve* later =
      dravel_curve_split(curve, at->segment, 0, at->fraction, /*overlap=*/false, /*new_takes_start=*/false);
  // The original curve keeps the start and the new piece has the finish, so the overhang is the
  // one on the side of `other`. For a curve from 0 to 10 cut at 7.5 and joined at its finish, the
  // piece from 7.5 to 10 collapses. If the split yields no new piece, the merge still stands.
  if (later) dravel_curve_collapse(other.end == 0 ? curve : *later);
  return true;
}

bool join_across_uv_gap(dravel_end_ref tip, dravel_end_ref other) {
  const dravel_face& face = *tip.curve->face;
  // The gap must be shorter than the tip's own curve, in uv or in space; the other curve's length
  // plays no part. With a uv length of 0.3, a gap of 0.2 is joined, while one of 0.4 needs the
  // test in space.
  if (!(distance2(tip.point().uv, other.point().uv) < vx_square(tip.curve->uv_length) ||
        distance2(tip.point().xyz, other.point().xyz) < vx_square(tip.curve->xyz_length))) {
    return false;
  }
  dravel_info(face, 70,
              dravel_face_is_scanned_whole(face) ? "iduvid for uv topo @%ld (%ld %ld)\n"
                                                 : "iduvidd for uv topo @%ld (%ld %ld)\n",
              face.number, tip.slots().face_point, other.slots().face_point);
  merge_in_uv(tip, other);
  return true;
}

bool join_in_space(dravel_end_ref tip, dravel_end_ref other) {
  const double shorter = std::min(tip.curve->xyz_length, other.curve->xyz_length);
  // On plain lengths the share is one hundredth: for curves of 5 and 20, the ends must be closer
  // than 0.05. A curve without length in space never passes.
  if (!(distance2(tip.point().xyz, other.point().xyz) < kSpaceGapShare2 * vx_square(shorter))) return false;
  dravel_info(*tip.curve, 70, "iduvid xyz dist for uv topo @%ld (%ld %ld)\n", tip.curve->face->number,
              tip.slots().face_point, other.slots().face_point);
  merge_in_uv(tip, other);
  return true;
}

void treat_dangling_end(dravel_end_ref tip, rejections& rejected) {
  const neighbours nearest = find_neighbours(tip);
  // Without a candidate there is no rejection either, so such an end stays open and does not keep
  // the passes going.
  if (!nearest.in_uv.curve) return;
  const int count = boundary_count(nearest.in_uv);
  // An odd count means that the neighbour's point lacks a curve too, and the join makes it even.
  // At a point with two curves the boundary is already closed, so only the stricter test in space
  // may attach the tip there.
  if (count % 2 == 1 && (join_by_trimming(tip, nearest.in_uv) || join_across_uv_gap(tip, nearest.in_uv))) return;
  if (nearest.in_space.curve && join_in_space(tip, nearest.in_space)) return;

  const dravel_face& face = *tip.curve->face;
  dravel_info(face, 70,
              dravel_face_is_scanned_whole(face) ? "iduvid lrej for uv topo @%ld (%ld %ld) %ld\n"
                                                 : "iduvidd lrej for uv topo @%ld (%ld %ld) %ld\n",
              face.number, tip.slots().face_point, nearest.in_uv.slots().face_point, count);
  ++rejected.count;
  if (nearest.uv_distance2 > rejected.worst_distance2) {
    rejected.worst = tip.curve;
    rejected.worst_distance2 = nearest.uv_distance2;
  }
}

rejections treat_dangling_ends(dravel_face& face) {
  rejections rejected;
  for (dravel_curve& curve : face.live_curves()) {
    for (const int end : dravel_ends) {
      // Asked afresh for each end, because a join made earlier in the pass may already have
      // attached it.
      if (is_dangling({&curve, end})) treat_dangling_end({&curve, end}, rejected);
    }
  }
  return rejected;
}

// Unless later joins of the pass attached it after all.
void give_up_worst_curve(const rejections& rejected) {
  dravel_curve& curve = *rejected.worst;
  const dravel_face& face = *curve.face;
  const dravel_end_ref start{&curve, 0}, finish{&curve, 1};
  if (is_dangling(start) || is_dangling(finish)) {
    dravel_info(face, 70, "iduvid lccr @%ld : (%ld, %ld) \n", face.number, start.slots().face_point,
                finish.slots().face_point);
    dravel_curve_remove(curve);
  }
  dravel_info(face, 70, "iduvid r&r @%ld : %ld (%ld %ld)\n", face.number, rejected.count, boundary_count(start),
              boundary_count(finish));
}

}  // namespace

void dravel_face_trim_and_identify(dravel_face& face) {
  // Only one curve is given up per pass, since its removal changes what the remaining ends can be
  // joined to. The passes stop when nothing is rejected, which is not the same as every end being
  // joined.
  for (rejections rejected = treat_dangling_ends(face); rejected.count > 0; rejected = treat_dangling_ends(face)) {
    give_up_worst_curve(rejected);
  }
}
