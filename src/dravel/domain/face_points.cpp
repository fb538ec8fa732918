/*
 * Answers questions about a point of the domain by walking the curves listed at its slot, and
 * reads its position from them. The lists may still name curves that were removed or freed, so
 * each one is looked up in the model before use. The two searches for an extreme curve share one
 * loop and differ only in the rule by which a curve replaces the best so far.
 */
#include "dravel/domain/face_points.h"

namespace {

constexpr double kCosineTie = 0.001;

// `replaces(cosine, best cosine, sense)` tells whether a curve takes the place of the one chosen so far.
dravel_extreme_curve choose_curve(const dravel_face& face, int slot, vec2 direction, const char* label, auto replaces) {
  const dravel_face_point& point = face.points[slot];
  dravel_extreme_curve chosen;
  // Starting from infinity lets the first usable curve win under either rule.
  double best = vx_infinity;
  const dravel_curve* examined = nullptr;
  for (const int global_curve : point.curves) {
    const dravel_curve* curve = face.model->curve_of(global_curve);
    if (!curve || !curve->is_live_boundary()) continue;
    examined = curve;
    const int end = dravel_curve_end_at(*curve, slot);
    // The chord points away from the slot. It is null for a curve that closes on itself, which is
    // then skipped, and a null direction skips every curve and leaves the result at 0.
    const vec2 chord = curve->at_end(1 - end).uv - curve->at_end(end).uv;
    const double lengths = norm(direction) * norm(chord);
    if (!(lengths > 0)) {
      dravel_trace(face, " Warning : computing iemax on a null uv sized curve \n");
      continue;
    }
    const double cosine = dot(direction, chord) / lengths;
    const bool reversed = vx_get(vornix_cad_edge_get_orientation, curve->cad_edge.get()) == -1;
    // End 1 at the point means that the curve arrives there, and a reversed edge turns that round:
    // end 1 with orientation -1 gives sense -1.
    const int sense = (end == 1) != reversed ? 1 : -1;
    if (!replaces(cosine, best, sense)) continue;
    best = cosine;
    chosen = {global_curve, sense};
  }
  if (examined) {
    const int start = examined->ends[0].face_point, finish = examined->ends[1].face_point;
    dravel_trace(face, "%s %ld (%ld-%ld) (%ld-%ld) (%ld %ld): %ld (%e)\n", label, point.id, face.points.id(start),
                 face.points.id(finish), start, finish, dravel_curve_end_at(*examined, slot), vx_count(point.curves),
                 chosen.sense, best);
  }
  return chosen;
}

}  // namespace

// The result refers to the curve's own points or to the static fallback, so copy it before
// changing the curve.
const vec2& dravel_face_point_uv(const dravel_face& face, int slot) {
  static constexpr vec2 kNowhere;  // for a point whose curves were all freed
  const dravel_curve* source = nullptr;
  for (const int global_curve : face.points[slot].curves) {
    if (const dravel_curve* curve = face.model->curve_of(global_curve)) source = curve;
    if (source && source->is_live()) break;
  }
  return source && source->point_count() > 0 ? source->at_end(dravel_curve_end_at(*source, slot)).uv : kNowhere;
}

bool dravel_face_point_is_internal(const dravel_face& face, int slot) {
  return std::ranges::any_of(face.points[slot].curves, [&](int global_curve) {
    const dravel_curve* curve = face.model->live_curve_of(global_curve);
    return curve && curve->is_internal_point();
  });
}

void dravel_face_point_remove_curves(dravel_face& face, int slot) {
  // The loop walks the point's own list, so removing a curve must leave that list as it is.
  for (const int global_curve : face.points[slot].curves) {
    if (dravel_curve* curve = face.model->live_curve_of(global_curve)) dravel_curve_remove(*curve);
  }
}

dravel_extreme_curve dravel_face_point_extreme_curve(const dravel_face& face, int slot, vec2 direction) {
  // A smaller cosine is a wider angle, so -0.9 replaces 0.2.
  return choose_curve(face, slot, direction, "iemax", [](double cosine, double best, int) { return cosine < best; });
}

dravel_extreme_curve dravel_face_point_extreme_sense(const dravel_face& face, int slot, vec2 direction, int preferred) {
  return choose_curve(face, slot, direction, "iemaxo", [&](double cosine, double best, int sense) {
    // With a best of -0.5, a cosine of -0.502 wins outright, while -0.4995 is a tie and wins only
    // with the preferred sense. It then becomes the new best, although slightly larger.
    return cosine < best - kCosineTie || (std::abs(cosine - best) <= kCosineTie && sense == preferred);
  });
}
