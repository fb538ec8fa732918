/*
 * Joins the curve ends of one face in two separate passes. The close-point pass tries an end
 * against the others near it and merges a pair when there is evidence for it and the host's
 * topology allows it. The mutual pass considers just the nearest end, and merges if no third end
 * lies nearer to that one. Both take candidates from dravel_ends_near and join them with
 * dravel_ends_merge, so a merge changes what the following ends find. Limits in uv are shares of
 * the face's own size, so they do not depend on the scale of its parameters.
 */
#include "dravel/domain/end_merges.h"

#include "dravel/domain/nearby_ends.h"
#include "util/geometry.h"

namespace {

using option = dravel_process_option;
using end_list = vx_vector<dravel_end_ref>;

// Distances, as shares of the face's uv diagonal. The farther apart two ends are, the more evidence a merge needs.
constexpr double kCoincident = 1e-8;
// Up to this share, an end used by no other curve may merge with its nearest neighbour in space.
constexpr double kVeryClose = 1e-5;
// From this share on, no evidence is looked for. On a face with a uv diagonal of 2 the limit is
// 0.02.
constexpr double kClose = 0.01;
constexpr double kMutualRadius = 0.005;
constexpr double kMicroLength = 1e-7;
// A share of the face's extent along each axis.
constexpr double kAxisBound = 0.01;

double uv_distance2(dravel_end_ref a, dravel_end_ref b) { return distance2(a.point().uv, b.point().uv); }

bool within_axis_bounds(dravel_end_ref a, dravel_end_ref b) {
  const vec2 gap = a.point().uv - b.point().uv, bound = kAxisBound * a.curve->face->uv_extent;
  return std::abs(gap.x) < bound.x && std::abs(gap.y) < bound.y;
}

// ---- Close points ----

// The ends at a face point, leaving out the curves that lead straight to `other`.
end_list ends_at(const dravel_model& model, const dravel_face_point& point, const dravel_face_point& other) {
  end_list ends;
  for (const int slot : point.curves) {
    dravel_curve* curve = model.live_curve_of(slot);
    if (!curve) continue;
    // A curve with both ends at the point is listed once, by its end 0.
    const dravel_end_ref end{curve, dravel_face_point_at(*curve, 0).id == point.id ? 0 : 1};
    if (end.opposite().face_point().id != other.id) ends.push_back(end);
  }
  return ends;
}

// Whether `test` holds for one of the segments that start within reach of an end.
template <class Test>
bool any_segment_near(dravel_end_ref from, double reach2, Test test) {
  // Walks outwards from the end and stops at the first segment that starts out of reach, so a
  // curve that leaves and comes back is not followed. The first segment starts at the end itself
  // and is therefore tested however long it is.
  for (int k = 0; k + 1 < from.curve->point_count(); ++k) {
    const vec2 start = from.curve->at_end(from.end, k).uv;
    if (distance2(start, from.point().uv) > reach2) break;
    if (test(start, from.curve->at_end(from.end, k + 1).uv)) return true;
  }
  return false;
}

bool dravel_face_points_curves_cross(const dravel_face& face, const dravel_face_point& a, const dravel_face_point& b,
                                     double tolerance, double reach2) {
  // Curves that join the two points directly are left out on both sides, since they touch both
  // points and would prove nothing.
  const end_list at_b = ends_at(*face.model, b, a);
  for (const dravel_end_ref from_a : ends_at(*face.model, a, b)) {
    for (const dravel_end_ref from_b : at_b) {
      const auto crosses_other = [&](vec2 p1, vec2 p2) {
        return any_segment_near(from_b, reach2,
                                [&](vec2 q1, vec2 q2) { return vx_segment2d_intersect(p1, p2, q1, q2, tolerance); });
      };
      if (any_segment_near(from_a, reach2, crosses_other)) return true;
    }
  }
  return false;
}

bool are_nearest_in_space(dravel_end_ref p, dravel_end_ref q, const end_list& others) {
  const double gap2 = distance2(p.point().xyz, q.point().xyz);
  // Both distances are checked against the list gathered around p. An end at exactly the same
  // distance does not stand in the way.
  return std::none_of(others.begin(), others.end(), [&](dravel_end_ref other) {
    const vec3 xyz = other.point().xyz;
    return other != q && (distance2(xyz, p.point().xyz) < gap2 || distance2(xyz, q.point().xyz) < gap2);
  });
}

bool are_one_input_vertex(dravel_end_ref p, dravel_end_ref q) {
  const dravel_model& model = dravel_model_of(*p.curve);
  // The compatibility test also accepts two ends without a vertex, and any pair when the input
  // topology is discarded. Both cases are excluded first, so a true result means that the ends
  // share a vertex.
  return !dravel_options_of(model).has(option::discard_input_topology) &&
         model.point_vertex_ids.contains(p.global_point().id) && dravel_ends_are_input_compatible(p, q);
}

// What speaks for a merge. The values appear in the trace.
enum class evidence { distance = 0, input_vertex = -1, crossing = 1 };

// Tries the cheapest and strongest evidence first. On a diagonal of 1, a gap of 1e-9 merges at
// once, 5e-6 needs a free end and nearness in space or else one of the later proofs, 0.005 needs a
// shared vertex or a crossing, and 0.02 is refused.
std::optional<evidence> find_evidence(dravel_end_ref p, dravel_end_ref q, const end_list& others) {
  const dravel_face& face = *p.curve->face;
  const auto squared = [&](double share) { return vx_square(share * face.uv_diagonal); };
  const double d2 = uv_distance2(p, q);
  if (d2 < squared(kCoincident)) return evidence::distance;
  // Written as a negation so that a distance that is not a number is refused too.
  if (!(d2 < squared(kClose))) return std::nullopt;

  const bool one_is_free = p.face_point().curve_count == 1 || q.face_point().curve_count == 1;
  if (d2 < squared(kVeryClose) && one_is_free && are_nearest_in_space(p, q, others)) return evidence::distance;
  if (within_axis_bounds(p, q) && are_one_input_vertex(p, q)) return evidence::input_vertex;
  if (dravel_face_points_curves_cross(face, p.face_point(), q.face_point(), squared(kCoincident),
                                      squared(kVeryClose))) {
    return evidence::crossing;
  }
  return std::nullopt;
}

bool host_keeps_apart_in_uv(dravel_end_ref p, dravel_end_ref q) {
  const dravel_face& face = *p.curve->face;
  const auto options = dravel_options_of(face).process_options;
  if (options.any(option::discard_input_topology, option::discard_input_2d_topology)) return false;
  // On a face too large to be scanned whole, the option to remove tiny uv edges overrides the
  // corners declared in uv.
  if (!dravel_face_is_scanned_whole(face) && options.any(option::remove_tiny_uv_edges)) return false;
  const int id_p = face.uv_extremity_ids.get(p.slots().face_point),
            id_q = face.uv_extremity_ids.get(q.slots().face_point);
  // An id of 0 means that no corner is known, and only two known, different corners keep the ends
  // apart.
  return id_p != 0 && id_q != 0 && id_p != id_q;
}

void merge_close_pair(dravel_end_ref p, dravel_end_ref q, evidence why) {
  const dravel_face& face = *p.curve->face;
  // Distance and curve counts are read before the merge, which would change what the trace
  // reports.
  const double d = std::sqrt(uv_distance2(p, q)), diagonal = face.uv_diagonal;
  const int count_p = p.face_point().curve_count, count_q = q.face_point().curve_count;
  if (dravel_face_is_scanned_whole(face)) {
    dravel_info(face, 20, "Merging close points @%ld : %e : %e %e %e | %ld %ld | %ld %ld | %ld \n", face.number, d,
                kClose * diagonal, kVeryClose * diagonal, kCoincident * diagonal, count_p, count_q, 0, 0, why);
  } else {
    dravel_info(face, 20, "Merging close points2 @%ld : %e : %e %e | %ld %ld | %ld %ld | %ld \n", face.number, d,
                kVeryClose * diagonal, kCoincident * diagonal, count_p, count_q, 0, 0, why);
  }
  dravel_ends_merge(p, q);
  // Merging the two ends of one curve turns it into a loop, and a loop this short is flagged as
  // micro.
  if (p.curve == q.curve && p.curve->uv_length < kMicroLength * diagonal) p.curve->flags.set(dravel_curve_flag::micro);
}

void merge_with_close_ends(dravel_end_ref p) {
  const end_list others = dravel_ends_near(p);
  for (const dravel_end_ref q : others) {
    // The list was taken before any merge, so a candidate may already share p's point, through an
    // earlier merge in this loop or from the start.
    if (p.face_point().id == q.face_point().id) continue;
    const auto why = find_evidence(p, q, others);
    if (why && !host_keeps_apart_in_uv(p, q) && dravel_ends_are_input_compatible(p, q)) merge_close_pair(p, q, *why);
  }
}

// ---- Mutual nearest ends ----

std::optional<dravel_end_ref> nearest_end(dravel_end_ref p, double radius2) {
  std::optional<dravel_end_ref> nearest;
  for (const dravel_end_ref q : dravel_ends_near(p)) {
    // The radius shrinks to the best distance so far. Of two equally near ends the first found
    // stays, and an end exactly at the radius does not count.
    if (const double d2 = uv_distance2(p, q); d2 < radius2) nearest = q, radius2 = d2;
  }
  return nearest;
}

// Looks back from q for an end nearer than p. With ends at 0, 3 and 5 on a line, the nearest to 0
// is 3, but 5 is nearer to 3, so 0 is refused while 3 and 5 accept each other.
bool is_mutual(dravel_end_ref p, dravel_end_ref q) {
  const dravel_face& face = *p.curve->face;
  const bool large = !dravel_face_is_scanned_whole(face);
  const double d2 = uv_distance2(p, q);
  for (const dravel_end_ref r : dravel_ends_near(q)) {
    if (r == p || !(uv_distance2(r, q) < d2)) continue;
    if (large) {
      dravel_info(face, 20, "reflexrejl @%ld : %e %e  : %ld %ld | %ld %ld | %ld %ld \n", face.number,
                  uv_distance2(r, q), d2, p.curve->global_curve, p.end, q.curve->global_curve, q.end,
                  r.curve->global_curve, r.end);
    }
    return false;
  }
  // On a large face a curve may close on itself only if it is flagged as boundary.
  if (large && p.curve == q.curve && p.curve->flags.none(dravel_curve_flag::boundary)) {
    dravel_info(face, 20, "irejl @%ld \n", face.number);
    return false;
  }
  return true;
}

void merge_with_mutual_nearest(dravel_end_ref p) {
  const dravel_face& face = *p.curve->face;
  if (p.face_point().split_group != 0 || p.face_point().flags.any(dravel_face_point_flag::merged_as_nearest)) return;
  const auto q = nearest_end(p, vx_square(kMutualRadius * face.uv_diagonal));
  if (!q || q->face_point().split_group != 0 || !within_axis_bounds(p, *q)) return;
  if (is_mutual(p, *q) && dravel_ends_are_input_compatible(p, *q)) {
    dravel_ends_merge(*q, p);
    // The face point is read again after the merge, so the mark lands on the joined point and the
    // other ends there do not start a merge of their own in this pass.
    p.face_point().flags.set(dravel_face_point_flag::merged_as_nearest);
  } else {
    dravel_info(face, 20, dravel_face_is_scanned_whole(face) ? "reflexrejs @%ld \n" : "reflexrejl @%ld \n",
                face.number);
  }
}

}  // namespace

// A pair can come up from either end, and as the neighbours are gathered around the end being
// treated, a merge refused from one side may be accepted from the other.
void dravel_face_merge_close_points(dravel_face& face) {
  for (dravel_curve& curve : face.live_curves()) {
    for (const int end : dravel_ends) merge_with_close_ends({&curve, end});
  }
}

void dravel_face_merge_mutual_nearest_ends(dravel_face& face) {
  // The pass runs more than once on a face, so marks from an earlier run are cleared first, also
  // on curves that are no longer live.
  for (const dravel_curve& curve : face.all_curves()) {
    for (const int end : dravel_ends)
      dravel_face_point_at(curve, end).flags.clear(dravel_face_point_flag::merged_as_nearest);
  }
  for (dravel_curve& curve : face.live_curves()) {
    for (const int end : dravel_ends) merge_with_mutual_nearest({&curve, end});
  }
}
