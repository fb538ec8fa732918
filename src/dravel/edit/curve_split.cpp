/*
 * Cuts a curve in two at a point of one segment, or moves one of its ends onto the sides of the
 * face's range. A split gives both parts the whole cut segment, then replaces the shared ends by
 * one cut point, measures the parts and divides the abscissa between them. The new part next gets
 * its global curve slot, which the grid and the point lists need, and last the points at the cut
 * are created. A trim first brings the end into the period of its neighbour, then moves it, and
 * afterwards corrects the lengths and drops a doubled point.
 */
#include "dravel/edit/curve_split.h"

#include "dravel/import/discretization.h"
#include "dravel/model/polyline.h"

namespace {

// A cut this close to an end of its segment needs no search for a better point.
constexpr double kEndFraction = 0.001;
// An evaluated cut farther than this share of the segment's length from the chord is searched for instead.
constexpr double kMaxCutOffset = 0.21;
// Half the width of the range searched around a cut: t = 0.4 is searched from 0.3 to 0.5.
constexpr double kSearchWindow = 0.1;
// A cut within this share of the segment's uv length of a point replaces that point.
constexpr double kReplacingDistance = 0.1;
// An end segment mainly runs along an axis unless it is this many times longer along the other.
constexpr double kDominance = 4;

// The image of `value` that is nearest to `reference`; itself on a tie.
double nearest_image(double value, double reference, double period) {
  // With period 1, value 0.1 and reference 2.3, the distance is 2.2 periods, which gives 2 steps
  // and the image 2.1. At exactly half a period the steps are 0. A period of 0 gives a result that
  // is not finite, and the value is returned unchanged.
  const double periods = (reference - value) / period;
  const double steps = std::ceil(std::abs(periods) - 0.5);
  return steps > 0 && std::isfinite(steps) ? value + std::copysign(steps, periods) * period : value;
}

// ---- Splitting ----

// Both parts keep the whole segment. `parts` are the earlier one and the later one; one of them is `curve`.
void share_points(dravel_curve& curve, int segment, const std::array<dravel_curve*, 2>& parts) {
  // The points are moved out first because `curve` is itself one of the parts and is overwritten
  // below. With points 0 to 5 and segment 2, the earlier part gets points 0 to 3 and the later one
  // points 2 to 5, so both hold points 2 and 3.
  const vx_vector<dravel_curve_point> points = std::move(curve.points);
  const int first = curve.first, last = curve.last;
  parts[0]->points.assign(points.begin(), points.begin() + segment + 2);
  parts[0]->first = first;
  parts[0]->last = segment + 1;
  parts[1]->points.assign(points.begin() + segment, points.end());
  parts[1]->first = 0;
  parts[1]->last = last - segment;
}

// Both parts hold the full abscissa range after this; measure_parts relies on that when it divides
// the range.
void inherit_attributes(dravel_curve& part, const dravel_curve& curve) {
  using enum dravel_curve_flag;
  part.flags =
      curve.flags & vx_flags<dravel_curve_flag>{relaxed, boundary, required, required_discretization, uv_modified};
  part.group = curve.group;
  part.multiplicity = curve.multiplicity;
  part.relaxations = curve.relaxations;
  part.key = curve.key;
  part.required = curve.required;
  part.input_discretization = curve.input_discretization;
  part.abscissa_min = curve.abscissa_min;
  part.abscissa_max = curve.abscissa_max;
}

// On a sparse segment, the point at an interpolated parameter may lie far from where the cut was wanted.
void search_if_far_off(dravel_curve& curve, const dravel_curve_point& a, const dravel_curve_point& b, double t,
                       dravel_curve_point& cut) {
  // Written as a negation so that a t that is not a number also returns.
  if (!(t > kEndFraction && t < 1 - kEndFraction)) return;
  if (!dravel_disc_segment_needs_point(a, b, vx_square(curve.uv_length), curve)) return;
  // Compares the cut with the point at the same fraction of the chord. On a chord of length 10, a
  // cut more than 2.1 away is searched for; if the search finds nothing, the evaluated cut stays.
  const double offset2 = distance2(cut.xyz, lerp(a.xyz, b.xyz, t));
  const double limit2 = vx_square(kMaxCutOffset) * distance2(a.xyz, b.xyz);
  if (!(offset2 > limit2)) return;

  dravel_trace(curve, "need spf : %e - %e \n", offset2, limit2);
  dravel_curve_point found;
  if (dravel_subdivide_curve_segment(curve, a, b, found, t - kSearchWindow, t, t + kSearchWindow) !=
      dravel_subdivision::none) {
    cut = found;
  } else {
    dravel_info(curve, 70, "error for spf : %e \n", t);
  }
}

// The edge's own curve may answer in another period than the segment, so each periodic axis is
// shifted to the image nearest to `reference`.
void bring_into_period(const dravel_face& face, vec2 reference, vec2& uv) {
  constexpr const char* kTraces[] = {"Set on uperiod while splitting curve : %lf -> %lf (%lf)\n",
                                     "Set on vperiod while splitting curve : %lf -> %lf (%lf)\n"};
  const auto [periodic, period] = face.periodicity();
  for (const int axis : {0, 1}) {
    if (!periodic[axis] || !(period[axis] > 0)) continue;
    const double old = std::exchange(uv[axis], nearest_image(uv[axis], reference[axis], period[axis]));
    if (uv[axis] != old) dravel_info(face, 70, kTraces[axis], old, uv[axis], period[axis]);
  }
}

// The point at the fraction t of the curve's last segment.
dravel_curve_point cut_point(dravel_curve& curve, double t) {
  const dravel_curve_point a = curve.at_end(1, 1), b = curve.at_end(1);
  const dravel_curve_point interpolated = lerp(a, b, t);
  dravel_curve_point cut = interpolated;
  // Once uv has been modified, the edge's curve no longer describes it, so the interpolated point
  // is used. It is kept apart from `cut` because a failed evaluation may have changed `cut`
  // already.
  if (curve.flags.any(dravel_curve_flag::uv_modified) || !curve.cad_edge ||
      vornix_cad_edge_curve(curve.cad_edge.get(), cut.t, cut.uv.data(), nullptr, nullptr) != VX_OK ||
      curve.face->surface(cut.uv, cut.xyz) != VX_OK) {
    return interpolated;
  }
  search_if_far_off(curve, a, b, t, cut);
  bring_into_period(*curve.face, midpoint(a.uv, b.uv), cut.uv);
  return cut;
}

// Expects the parts as share_points leaves them, with the segment last in `earlier` and first in
// `later`. The cut then overwrites the far point of the segment in each part.
void place_cut(dravel_curve& earlier, dravel_curve& later, double t) {
  const dravel_curve_point cut = cut_point(earlier, t);
  const vec2 a = earlier.at_end(1, 1).uv, b = earlier.at_end(1).uv;
  // A support point too near the cut would leave a tiny segment. With a uv length of 2 and a cut
  // 0.1 before `b`, the later part starts one point further on, so the cut overwrites `b` there. A
  // part of one segment keeps its point, which is the curve's own end.
  if (distance2(cut.uv, t > 0.5 ? b : a) < vx_square(kReplacingDistance) * distance2(a, b)) {
    dravel_trace(earlier, "Filtering support point @%ld\n", earlier.face->number);
    if (t > 0.5 && later.point_count() > 2) ++later.first;
    if (t <= 0.5 && earlier.point_count() > 2) --earlier.last;
  }
  earlier.at_end(1) = later.at_end(0) = cut;
  vx_tolerate(dravel_rediscretize_curve(earlier, 1));
  vx_tolerate(dravel_rediscretize_curve(later, 0));
}

// The cut's abscissa follows the xyz lengths: lengths 3 and 1 over a range of 0 to 8 put it at 6.
// If both lengths are 0, it falls on the start of the range. With an overlap, the common segment
// counts in both lengths.
void measure_parts(dravel_curve& earlier, dravel_curve& later) {
  for (dravel_curve* part : {&earlier, &later}) {
    dravel_curve_lengths(*part);
    part->max_chord_deviation = dravel_curve_max_chord_deviation(*part);
    part->flags.set(dravel_curve_flag::from_split);
    dravel_curve_fit_piece(*part);
  }
  const double total = earlier.xyz_length + later.xyz_length;
  const double share = total != 0 ? earlier.xyz_length / total : 0;
  earlier.abscissa_max = later.abscissa_min =
      earlier.abscissa_min + share * (later.abscissa_max - earlier.abscissa_min);
}

// The new part takes the curve's place at one of its ends.
void hand_over_end(dravel_curve& curve, dravel_curve& part, int end) {
  // The curve leaves the sets of both ends before either is filled again. On a closed curve these
  // are one set, and removing it later would also lose the entry for the end that it keeps.
  for (const int e : dravel_ends) dravel_global_point_at(curve, e).curves.remove(curve.global_curve);
  part.ends[end] = curve.ends[end];
  // The flags belonged to the old end point, which the new part now has; the cut starts without
  // them.
  curve.ends[end].flags.clear(dravel_end_flag::required, dravel_end_flag::corner, dravel_end_flag::artificial);
  for (const int e : dravel_ends) {
    const dravel_curve& owner = e == end ? part : curve;
    dravel_global_point_at(owner, e).curves.insert(owner.global_curve);
  }
  vx_int_array& curves_at_end = dravel_face_point_at(part, end).curves;
  vx_int_array_remove_value(curves_at_end, curve.global_curve);
  curves_at_end.push_back(part.global_curve);
}

// The curve's `end` and the new part's other end lie at the cut.
void create_cut_points(dravel_curve& curve, dravel_curve& part, int end, bool overlap) {
  dravel_model& model = dravel_model_of(curve);
  dravel_curve_end &of_part = part.ends[1 - end], &of_curve = curve.ends[end];
  of_part.global_point = dravel_global_point_new(model, part);
  of_curve.global_point = dravel_global_point_new(model, curve);
  dravel_global_points_merge(model, of_part.global_point, of_curve.global_point);

  of_part.face_point = dravel_face_point_new(part);
  of_curve.face_point = dravel_face_point_new(curve);
  if (!overlap) dravel_face_points_merge(*curve.face, of_part.face_point, of_curve.face_point);
  dravel_face_points_mark_split(*curve.face, of_part.face_point, of_curve.face_point);
}

// ---- Trimming ----

// The side that an end reaches when the curve runs in `direction` along an axis.
dravel_side side_reached(int axis, int direction, int end) {
  // A curve that runs upwards ends on the maximum side; one that runs downwards starts there.
  return dravel_side_of(axis, (direction > 0) == (end == 1));
}

// Slides the end along the line of its last segment until it meets the side, which can shorten or
// lengthen the curve. An end that heads away from the side stays where it is.
void move_end_onto_side(dravel_curve& curve, int end, dravel_side side, bool force) {
  constexpr const char* kMoveTraces[] = {"tu (%ld) = %e \n", "tv (%ld) = %e \n"};
  constexpr const char* kRefusalTraces[] = {"erdvc u (%e,%e) (%e, %e) \n", "erdvc v (%e,%e) (%e, %e) \n"};
  dravel_curve_point& p = curve.at_end(end);
  const dravel_curve_point& q = curve.at_end(end, 1);
  const int axis = dravel_side_axis(side);
  const vec2 outwards = p.uv - q.uv;
  // An end segment of (1, 3) in uv still counts as running along u, since 4 * 1 > 3; one of (1, 5)
  // does not.
  if (!force && !(kDominance * std::abs(outwards[axis]) > std::abs(outwards[1 - axis]))) return;
  if (!(dravel_side_is_max(side) ? outwards[axis] > 0 : outwards[axis] < 0)) {
    dravel_trace(curve, kRefusalTraces[axis], p.uv.x, p.uv.y, q.uv.x, q.uv.y);
    return;
  }
  const double bound = dravel_bound(curve.face->range, side);
  // With q at 0.8, p at 1.2 and the bound at 1, the fraction is 0.5; with p at 0.9 it is 2 and the
  // end is extended. A negative fraction means that q already lies beyond the side. At 0 the end
  // falls onto q, which drop_doubled_ends resolves.
  const double fraction = (bound - q.uv[axis]) / outwards[axis];
  if (!(fraction >= 0 && std::isfinite(fraction))) return;
  dravel_trace(curve, kMoveTraces[axis], force, fraction);
  p = lerp(q, p, fraction);
  // Interpolation may miss the bound by a rounding error, so the coordinate is set exactly.
  p.uv[axis] = bound;
}

// A point along the maximum of u puts its partner along the minimum of u. The classes are copied
// first, so marks made here are not read back if both are the same point.
void mark_opposite_sides(const dravel_face_point& point, dravel_face_point& partner) {
  const dravel_side_classes classes = point.side_classes;
  for (const dravel_side side : dravel_sides) {
    if (classes[side] == dravel_along) partner.side_classes[dravel_opposite_side(side)] = dravel_along;
  }
}

// A lengthened curve counts as having lost nothing, so the abscissa range never grows. A required
// curve keeps its range and only reports the trim.
void account_for_lost_length(dravel_curve& curve, int end) {
  const double before = curve.xyz_length;
  dravel_curve_lengths(curve);
  const double lost = std::max(before - curve.xyz_length, 0.0);
  if (curve.required) {
    dravel_info(
        curve, 10,
        "  Warning : discretized edge with id %ld (@%ld) has been trimmed || (lt0 : %lf | lt1 : %lf | extp : %ld "
        "| delta : %lf) \n",
        curve.global_curve, curve.face->number, curve.abscissa_min, curve.abscissa_max, end, lost);
  } else if (end == 0) {
    curve.abscissa_min += lost;
  } else {
    curve.abscissa_max -= lost;
  }
}

// A curve keeps one segment, even of no length: the null edges are collapsed later.
void drop_doubled_ends(dravel_curve& curve) {
  for (const int end : dravel_ends) {
    if (curve.point_count() <= 2 || curve.at_end(end).t != curve.at_end(end, 1).t) continue;
    (end == 0 ? curve.first : curve.last) = curve.end_index(end, 1);
    dravel_trace(curve, "double extp.. %ld || %d\n", curve.global_curve, 0);
  }
}

}  // namespace

dravel_curve* dravel_curve_split(dravel_curve& curve, int segment, int merge_with, double t, bool overlap,
                                 bool new_takes_start) {
  if (!dravel_is_inner_position(curve, {segment, t})) return nullptr;
  dravel_face& face = *curve.face;
  dravel_model& model = *face.model;
  if (curve.flags.any(dravel_curve_flag::required_discretization)) {
    dravel_info(face, 5, "  Warning : splitting a curve with a required discretization @%ld\n", face.number);
    ++model.statistics.required_discretization_conflicts;
  }

  // Set before inherit_attributes, so that the new part gets the flag too.
  if (overlap) curve.flags.set(dravel_curve_flag::uv_modified);
  dravel_curve& part = dravel_face_append_curve(face, dravel_curve_clone(face, curve.cad_edge.get()));
  inherit_attributes(part, curve);

  const int end = new_takes_start ? 0 : 1;
  dravel_curve &earlier = new_takes_start ? part : curve, &later = new_takes_start ? curve : part;
  share_points(curve, segment, {&earlier, &later});
  if (!overlap) place_cut(earlier, later, t);
  measure_parts(earlier, later);

  part.global_curve = dravel_global_curve_new(model, part);
  // The new part is linked to each cell of the uncut curve, which covers at least its own extent.
  for (const dravel_cell cell : curve.cells) dravel_proximity_grid_link(part, cell);
  dravel_face_uv_grid_add_curve(part);
  hand_over_end(curve, part, end);
  create_cut_points(curve, part, end, overlap);
  if (merge_with != 0) dravel_global_points_merge(model, merge_with, curve.ends[end].global_point);
  return &part;
}

bool dravel_curve_trim(dravel_curve& curve, int end, std::array<int, 2> direction, int partner, bool force) {
  if (curve.point_count() < 2) return false;
  dravel_trace(curve, "trim : %ld %ld %ld \n", end, direction[0], direction[1]);
  const auto [periodic, period] = curve.face->periodicity();
  vec2& uv = curve.at_end(end).uv;
  for (const int axis : {0, 1}) {
    if (periodic[axis] && period[axis] != 0) {
      // Without this, an end stored one period away from its neighbour would make the last segment
      // seem to cross the whole face.
      uv[axis] = nearest_image(uv[axis], curve.at_end(end, 1).uv[axis], period[axis]);
    }
  }

  dravel_face_point& point = dravel_face_point_at(curve, end);
  for (const int axis : {0, 1}) {
    if (direction[axis] == 0) continue;
    const dravel_side side = side_reached(axis, direction[axis], end);
    move_end_onto_side(curve, end, side, force);
    // The side is recorded even if the end was left in place above.
    point.side_classes[side] = dravel_along;
  }
  if (partner != 0) mark_opposite_sides(point, curve.face->points[partner]);
  account_for_lost_length(curve, end);
  drop_doubled_ends(curve);
  return true;
}
