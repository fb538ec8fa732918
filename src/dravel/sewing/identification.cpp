/*
 * Sews curves that run along each other between the same points into one edge. For each curve that
 * is due, the candidates are collected and sorted by their gap, reordered where two of them would
 * bring the same face, and then merged one after the other until an overlap or a seam ends the
 * round. The outcome is left in the marks of the edge, from which later passes tell whether to
 * look at it again. While slivers are being removed, only sliver faces start a search, and the
 * tests for overlap and crowding are off.
 */
#include "dravel/sewing/steps.h"

namespace {

// Two candidates are as good as each other when their distances differ by less than this share.
constexpr double kComparableShare = 0.5;

using candidate_list = vx_vector<dravel_curve_candidate>;

candidate_list find_candidates(const dravel_curve& curve) {
  dravel_model& model = dravel_model_of(curve);
  candidate_list candidates;
  // Searching around one end is enough, since a candidate must join the same points as the curve.
  for (const int slot : dravel_lines_near(model, curve.at_end(0).xyz)) {
    const dravel_curve* other = model.live_curve_in_space_of(slot);
    if (!other || other == &curve || !dravel_join_same_points(curve, *other)) continue;
    dravel_curve_gap gap;
    if (dravel_curve_distance_xyz(*other, curve, vx_square(dravel_sewing_tolerance(curve, *other)),
                                  dravel_curves_same_orientation(curve, *other), gap)) {
      candidates.push_back({gap, slot});
    }
  }
  dravel_curve_candidates_sort(candidates);
  return candidates;
}

// Moves a candidate ahead of those that are hardly nearer, measured from `reference`, but not ahead of `lowest`.
bool promote(candidate_list& candidates, int index, int lowest, double reference) {
  // Relies on the list being sorted by mean gap. With means 0.4, 0.6 and 1.0, index 2 and
  // reference 0, the limit is 0.5: 1.0 passes 0.6 (difference 0.4) but not 0.4 (difference 0.6),
  // so the order becomes 0.4, 1.0, 0.6.
  const double own = candidates[index].gap.mean;
  int place = index;
  while (place > lowest && own - candidates[place - 1].gap.mean < kComparableShare * (own - reference)) --place;
  // The two trade places and those between them stay where they are, so the list may no longer be
  // sorted afterwards.
  std::swap(candidates[index], candidates[place]);
  return place != index;
}

// The candidate at `index` brings a face that the edge or a nearer candidate has already, and will stop the
// identification. It goes before the candidates that cannot be told from it, so that none of them is sewn by chance.
void promote_overlap(const dravel_curve& curve, candidate_list& candidates, int index, int face) {
  const dravel_model& model = dravel_model_of(curve);
  if (dravel_global_curve_of(curve).faces.contains(face)) {
    if (promote(candidates, index, 0, 0)) {
      dravel_info(model, 50, "face overlap1 corrected for %ld-%ld \n", curve.face->number, face);
    }
    return;
  }
  // The search needs no lower bound: the face was seen before and is not the edge's own, so an
  // earlier candidate must have it. The overlapping one stays behind that candidate, and gaps are
  // measured from there.
  int earlier = index - 1;
  while (!model.global_curves[candidates[earlier].global_curve].faces.contains(face)) --earlier;
  dravel_trace(model, "checking face overlap2 for %ld-%ld \n", curve.face->number, face);
  if (promote(candidates, index, earlier + 1, candidates[earlier].gap.mean)) {
    dravel_info(model, 50, "face overlap2 corrected for %ld-%ld \n", curve.face->number, face);
  }
}

void guard_against_overlap(const dravel_curve& curve, candidate_list& candidates) {
  // Starts with the faces of the edge itself and stops at the first face met twice, so at most one
  // candidate is moved.
  vx_int_set seen = dravel_global_curve_of(curve).faces;
  for (int i = 0; i < vx_count(candidates); ++i) {
    for (const int face : dravel_model_of(curve).global_curves[candidates[i].global_curve].faces) {
      if (!seen.add(face)) return promote_overlap(curve, candidates, i, face);
    }
  }
}

// False when an overlap or a seam stopped it.
bool identify_with(const dravel_curve& curve, const candidate_list& candidates) {
  dravel_model& model = dravel_model_of(curve);
  const bool slivers = model.session->is_removing_slivers();
  for (const dravel_curve_candidate& candidate : candidates) {
    const dravel_curve& other = *model.curve_of(candidate.global_curve);
    // Looked up anew for each candidate, because a merge earlier in this loop can have changed the
    // edge and its faces.
    const dravel_global_curve &edge = dravel_global_curve_of(curve), &other_edge = dravel_global_curve_of(other);
    if (edge.id == other_edge.id) continue;
    // Comes before the curves are compared, so an overlap ends the round even if the two would not
    // have been identified. Merges already made remain.
    if (!slivers && dravel_share_a_key(edge.faces, other_edge.faces)) return false;
    if (other.flags.any(dravel_curve_flag::seam)) return false;
    if (!dravel_curves_identify(curve, other)) continue;
    // Two edges with one live curve each make 2 and pass. An edge with two and one with a single
    // curve make 3, which is refused if either was noted as manifold, unless the faces lie on each
    // other. Later candidates are still tried.
    if (!slivers && dravel_sewing_would_crowd(model, edge, other_edge)) {
      dravel_trace(model, " crowding rejected @%ld->%ld \n", curve.face->number, other.face->number);
      continue;
    }
    if (slivers) {
      dravel_trace(model, "slv corcves did %i fid %i cid %i  did2r %i fid2 %i cid2r %i, dist %e eps %e \n",
                   curve.global_curve, curve.face->number, edge.id, other.global_curve, other.face->number,
                   other_edge.id, candidate.gap.mean, vx_square(dravel_sewing_tolerance(curve)));
    }
    dravel_global_curves_merge(model, curve.global_curve, other.global_curve);
  }
  return true;
}

void identify(const dravel_curve& curve) {
  candidate_list candidates = find_candidates(curve);
  // Without candidates the marks stay untouched, so the edge is not recorded as examined.
  if (candidates.empty()) return;
  guard_against_overlap(curve, candidates);
  const dravel_mark outcome = identify_with(curve, candidates) ? dravel_mark::examined : dravel_mark::deferred;
  // The edge is fetched after the merges, so the marks go to the one that the curve belongs to
  // now.
  dravel_global_curve_of(curve).marks = {dravel_mark::settled, outcome};
}

}  // namespace

void dravel_identify_coincident_curves(dravel_model& model, dravel_marks skipped) {
  dravel_work_poll poll(*model.session);
  for (const dravel_face& face : model.live_faces()) {
    if (model.session->is_removing_slivers() && face.flags.none(dravel_face_flag::sliver)) continue;
    // A stop leaves the remaining faces alone, but the pass is still ended below.
    if (poll.stopped()) break;
    for (const dravel_curve& curve : face.live_curves_in_space()) {
      if (curve.flags.none(dravel_curve_flag::seam) && dravel_is_due(dravel_global_curve_of(curve).marks, skipped)) {
        identify(curve);
      }
    }
  }
  dravel_end_pass(model.global_curves);
}
