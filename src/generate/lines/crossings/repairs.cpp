// Parts crossing lines: a curved segment is refined, which brings its chords nearer to its curve; a straight one loses
// a vertex instead.
#include "generate/lines/crossings/crossings.h"
#include "generate/lines/grids.h"

namespace {

using enum kelvra_dcm_crossing_kind;

constexpr double kGapShare = 0.01;           // no segment is cut shorter than this share of the uv gap at its end
constexpr double kSupportTolerance = 1e-11;  // of the shorter squared chord
constexpr double kLengtheningWeight = 0.1;   // a chord longer than asked for costs less than a shorter one
constexpr int kLeastVerticesOfLoop = 4;
constexpr int kLeastVerticesOfDoubleEdge = 3;

// On its own face only: what is hopeless there may still help a neighbour.
void settle(const kelvra_dcm_segment& segment) {
  for (kelvra_dcm_segment& peer : kelvra_dcm_peers(segment)) {
    if (peer.use->face == segment.use->face) peer.settled = true;
  }
}

// Refining cannot close the gap between a line's end and the face point that it is joined to.
bool is_lost_in_end_gap(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment) {
  return !segment.next && kGapShare * dcm.vertices[segment.end].uv_gap() > 0.5 * segment.length;
}

// Settles the last segment of a piece that has become too short for the gap at its end.
bool admit_refinement(const kelvra_dcm& dcm, const kelvra_dcm_segment& last) {
  if (last.use->degenerate) return false;
  if (is_lost_in_end_gap(dcm, last)) {
    settle(last);
    return false;
  }
  return !kelvra_dcm_is_protected(last);
}

void register_halves_as_pair(kelvra_dcm& dcm, const kelvra_dcm_segment& segment) {
  kelvra_dcm_register_split(dcm, segment);
  for (const kelvra_dcm_segment& peer : kelvra_dcm_peers(segment)) {
    if (peer.pair != 0) kelvra_dcm_pair_register(dcm, *peer.use->face, peer.pair);
  }
}

// Each segment of the pair becomes a pair of its two halves, on every paired face that shares it.
vx_status kelvra_dcm_refine_pair(kelvra_dcm& dcm, kelvra_dcm_face& face, int number, int& repairs) {
  const auto [first, second] = face.pairs[number - 1];
  if (!admit_refinement(dcm, *second)) return VX_OK;

  VX_TRY(kelvra_dcm_halve(dcm, *first));
  for (kelvra_dcm_segment& peer : kelvra_dcm_peers(*second)) {
    if (peer.use->face->paired) kelvra_dcm_add_pair(peer, peer);
  }
  VX_TRY(kelvra_dcm_halve(dcm, *second));

  register_halves_as_pair(dcm, *first);
  register_halves_as_pair(dcm, *second);
  ++face.split_count;
  ++repairs;
  return VX_OK;
}

vx_status kelvra_dcm_refine_segment(kelvra_dcm& dcm, kelvra_dcm_segment& segment, int& repairs) {
  kelvra_dcm_face& face = *segment.use->face;
  if (segment.pair != 0) return kelvra_dcm_refine_pair(dcm, face, segment.pair, repairs);
  if (!admit_refinement(dcm, segment)) return VX_OK;

  VX_TRY(kelvra_dcm_halve(dcm, segment));
  kelvra_dcm_register_split(dcm, segment);
  ++face.split_count;
  ++repairs;
  return VX_OK;
}

vx_status refine_unless_settled(kelvra_dcm& dcm, kelvra_dcm_segment& segment, int& repairs) {
  return segment.settled ? VX_OK : kelvra_dcm_refine_segment(dcm, segment, repairs);
}

// How far the corrections have taken a segment from the chord that the sizes ask for.
double distortion(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment) {
  const double excess = kelvra_dcm_uv_chord(dcm, segment).length2() - segment.reference_uv_chord2;
  return excess > 0 ? kLengtheningWeight * excess : -excess;
}

// The segment whose end vertex is to go: the given one or the one before it. Null for a line of one segment.
kelvra_dcm_segment* choose_survivor(const kelvra_dcm& dcm, kelvra_dcm_segment& segment) {
  if (!segment.next) return segment.previous;
  if (!segment.previous) return &segment;
  const double own = distortion(dcm, segment);
  return own + distortion(dcm, *segment.previous) <= own + distortion(dcm, *segment.next) ? &segment : segment.previous;
}

void kelvra_dcm_decimate_segment(kelvra_dcm& dcm, kelvra_dcm_segment& segment, int& repairs) {
  // Quadrilaterals need their segment counts to stay even.
  if (segment.removed || kelvra_dcm_is_protected(segment) || kelvra_dcm_bounds_full_quad_face(segment)) return;
  kelvra_dcm_mark_peer_faces(segment);
  kelvra_dcm_segment* survivor = choose_survivor(dcm, segment);
  if (!survivor) return;

  const kelvra_dcm_edge& use = *segment.use;
  // Nor would a line that shares its ends with another one, which it might then duplicate.
  const bool is_least_loop = use.face_point_ids[0] == use.face_point_ids[1] && use.vertex_count <= kLeastVerticesOfLoop;
  if (is_least_loop || (use.doubled && use.vertex_count <= kLeastVerticesOfDoubleEdge)) {
    settle(segment);
    return;
  }
  kelvra_dcm_remove_vertex(dcm, *survivor);
  settle(*survivor);
  kelvra_dcm_segment_register(dcm, *survivor);
  kelvra_dcm_register_in_space(dcm, *survivor);
  ++use.face->decimation_count;
  --use.face->point_count;
  ++repairs;
}

bool curve_meets_chord(const kelvra_dcm_segment& segment, const kelvra_dcm_chord2& chord, double tolerance) {
  const kelvra_dcm_support& support = segment.use->support;
  for (int i = segment.first_support; i < segment.last_support; ++i) {
    if (kelvra_dcm_chords_meet({support.uv(i), support.uv(i + 1)}, chord, tolerance)) return true;
  }
  return false;
}

bool refinement_may_help(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment) {
  return !segment.settled && kelvra_dcm_is_curved(dcm, segment);
}

void keep_one_and_coarsen(kelvra_dcm& dcm, kelvra_dcm_segment& kept, kelvra_dcm_segment& other, int& repairs) {
  settle(kept);
  kelvra_dcm_decimate_segment(dcm, other, repairs);
}

// The chord of `intruder` cuts the curve of `other`, but not the other way round.
vx_status repair_intrusion(kelvra_dcm& dcm, kelvra_dcm_segment& intruder, kelvra_dcm_segment& other, int& repairs) {
  if (refinement_may_help(dcm, intruder)) return kelvra_dcm_refine_segment(dcm, intruder, repairs);
  keep_one_and_coarsen(dcm, intruder, other, repairs);
  return VX_OK;
}

vx_status repair_both(kelvra_dcm& dcm, kelvra_dcm_segment& a, kelvra_dcm_segment& b, int& repairs) {
  const int repairs_before = repairs;
  for (kelvra_dcm_segment* segment : {&b, &a}) {
    if (refinement_may_help(dcm, *segment)) {
      VX_TRY(kelvra_dcm_refine_segment(dcm, *segment, repairs));
    } else {
      settle(*segment);
    }
  }
  if (repairs == repairs_before) {
    keep_one_and_coarsen(dcm, b, a, repairs);
    keep_one_and_coarsen(dcm, a, b, repairs);
  }
  return VX_OK;
}

vx_status repair_meeting_chords(kelvra_dcm& dcm, kelvra_dcm_segment& a, kelvra_dcm_segment& b, int& repairs) {
  const kelvra_dcm_chord2 chord_a = kelvra_dcm_uv_chord(dcm, a), chord_b = kelvra_dcm_uv_chord(dcm, b);
  const double tolerance = kSupportTolerance * std::min(chord_a.length2(), chord_b.length2());
  const bool a_intrudes = curve_meets_chord(b, chord_a, tolerance);
  const bool b_intrudes = curve_meets_chord(a, chord_b, tolerance);
  if (a_intrudes == b_intrudes) return repair_both(dcm, a, b, repairs);
  return a_intrudes ? repair_intrusion(dcm, a, b, repairs) : repair_intrusion(dcm, b, a, repairs);
}

}  // namespace

vx_status kelvra_dcm_fix_segment_crossing(kelvra_dcm& dcm, kelvra_dcm_segment& a, kelvra_dcm_segment& b,
                                          const kelvra_dcm_crossing& problem, int& repairs) {
  switch (problem.kind) {
    case curve_crosses:
      return refine_unless_settled(dcm, *problem.culprit, repairs);
    case duplicate:
    case folded:
      VX_TRY(refine_unless_settled(dcm, a, repairs));
      return refine_unless_settled(dcm, b, repairs);
    case overlapping:
    case crossing:
      return repair_meeting_chords(dcm, a, b, repairs);
    case none:
      break;
  }
  return VX_OK;
}

vx_status kelvra_dcm_fix_pair_crossing(kelvra_dcm& dcm, kelvra_dcm_face& face, int a, int b,
                                       const kelvra_dcm_crossing& problem, int& repairs) {
  const auto curved = [&](int number) { return kelvra_dcm_is_curved(dcm, face.pairs[number - 1]); };
  const auto length2 = [&](int number) { return kelvra_dcm_uv_chord(dcm, face.pairs[number - 1]).length2(); };
  if (problem.kind == duplicate) {
    if (curved(a)) VX_TRY(kelvra_dcm_refine_pair(dcm, face, a, repairs));
  } else if (length2(a) > length2(b) && curved(a)) {
    return kelvra_dcm_refine_pair(dcm, face, a, repairs);
  }
  return curved(b) ? kelvra_dcm_refine_pair(dcm, face, b, repairs) : VX_OK;
}
