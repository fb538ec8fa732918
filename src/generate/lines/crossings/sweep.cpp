// Sweeps the faces until their boundaries no longer cross themselves in the parametric plane.
#include "generate/lines/crossings/crossings.h"
#include "generate/lines/grids.h"
#include "generate/lines/report.h"
#include "generate/lines/stages.h"

namespace {

constexpr int kRepairIterations = 5;  // one more iteration follows, which only detects
constexpr int kMostSweeps = 10000;    // of one face in one iteration
constexpr int kMostPointGrowth = 3;
constexpr int kChecksPerPoll = 1 << 12;  // of a segment or a pair against those whose cells it shares

// A line with an odd number of segments leaves its last one single.
void kelvra_dcm_build_pairs(const kelvra_dcm& dcm, kelvra_dcm_face& face) {
  for (const kelvra_dcm_edge& use : face.uses) {
    if (use.degenerate) {
      kelvra_dcm_add_pair(*use.head, *use.head);
      continue;
    }
    for (kelvra_dcm_segment* first = use.head; first && first->next; first = first->next->next) {
      kelvra_dcm_add_pair(*first, *first->next);
    }
  }
  for (int number = 1; number <= vx_count(face.pairs); ++number) kelvra_dcm_pair_register(dcm, face, number);
  face.paired = true;
}

// The end of a line that meets no other line of the face: an internal line that stops inside it.
struct free_end {
  const kelvra_dcm_edge* use = nullptr;
  int vertex = 0;
};

int last_vertex(const kelvra_dcm_edge& use) {
  const kelvra_dcm_segment* last = use.head;
  while (last->next) last = last->next;
  return last->end;
}

vx_vector<free_end> find_free_ends(const kelvra_dcm_face& face) {
  vx_vector<int> ends;
  for (const kelvra_dcm_edge& use : face.uses) ends.insert(ends.end(), use.face_point_ids, use.face_point_ids + 2);
  const auto is_free = [&](int id) { return std::ranges::count(ends, id) == 1; };
  vx_vector<free_end> found;
  for (const kelvra_dcm_edge& use : face.uses) {
    if (use.degenerate || !use.head) continue;
    if (is_free(use.face_point_ids[0])) found.push_back({&use, use.head->start});
    if (is_free(use.face_point_ids[1])) found.push_back({&use, last_vertex(use)});
  }
  return found;
}

// One pass over a face. Repairs append segments and pairs, which the pass visits too.
struct face_sweep {
  kelvra_dcm& dcm;
  kelvra_dcm_face& face;
  const bool repair;
  // Repairs feed on what they add: refining two lines that lie on each other leaves halves that do too, down to
  // straightness. The stage's point limit therefore also holds within a sweep; a problem left for want of points
  // remains found.
  const int64_t point_limit;
  kelvra_dcm_poll_counter& polls;  // runs across the faces
  const double diagonal = face.uv_box.diagonal();
  const vx_vector<free_end> free_ends = find_free_ends(face);
  vx_vector<vec2> curve;  // scratch
  bool found = false;
  bool starved = false;
  int repairs = 0;

  vx_status run() {
    for (int slot = 0; slot < vx_count(face.segments); ++slot) {
      if (face.segments[slot]->removed) continue;
      VX_TRY(polls.step(dcm));
      VX_TRY(check_segment(*face.segments[slot]));
    }
    for (int number = 1; number <= vx_count(face.pairs); ++number) {
      VX_TRY(polls.step(dcm));
      VX_TRY(check_pair(number));
    }
    for (const free_end& end : free_ends) VX_TRY(check_free_end(end));
    return VX_OK;
  }

  // A line that ends inside the face can lie wholly between the curve of another line and its chord, where no chord
  // crosses it: the face's boundary would then leave it outside. Quadrilaterals are made on the chords of pairs.
  vx_status check_free_end(const free_end& end) {
    const vec2 point = dcm.vertices[end.vertex].face_uv;
    for (int slot = 0; slot < vx_count(face.segments); ++slot) {
      kelvra_dcm_segment& segment = *face.segments[slot];
      if (segment.removed || segment.use == end.use) continue;
      VX_TRY(polls.step(dcm));
      VX_TRY(refine_if_enclosing({&segment, &segment}, point));
    }
    for (int number = 1; number <= vx_count(face.pairs); ++number) {
      const kelvra_dcm_pair pair = face.pairs[number - 1];
      const bool whole = !pair.first->removed && !pair.second->removed && pair.first != pair.second;
      if (!whole || pair.first->use == end.use) continue;
      VX_TRY(polls.step(dcm));
      VX_TRY(refine_if_enclosing(pair, point));
    }
    return VX_OK;
  }

  // Refining brings the chords nearer to the curve, and the point out from between them.
  vx_status refine_if_enclosing(const kelvra_dcm_pair& piece, vec2 point) {
    if (!kelvra_dcm_encloses(dcm, piece, point, curve)) return VX_OK;
    const kelvra_dcm_crossing crossing{kelvra_dcm_crossing_kind::curve_crosses, false, piece.first};
    return handle(crossing, piece, piece,
                  [&] { return kelvra_dcm_fix_segment_crossing(dcm, *piece.first, *piece.first, crossing, repairs); });
  }

  vx_status check_segment(kelvra_dcm_segment& a) {
    for (const int item : face.grid->items(kelvra_dcm_uv_chord(dcm, a).box())) {
      if (item < 0 || item == a.slot) continue;
      kelvra_dcm_segment& b = *face.segments[item];
      if (a.removed || b.removed) continue;
      const kelvra_dcm_crossing crossing = kelvra_dcm_segment_cross_test(dcm, a, b, diagonal);
      VX_TRY(handle(crossing, {&a, &a}, {&b, &b},
                    [&] { return kelvra_dcm_fix_segment_crossing(dcm, a, b, crossing, repairs); }));
    }
    return VX_OK;
  }

  vx_status check_pair(int number) {
    for (const int item : face.grid->items(kelvra_dcm_pair_box(dcm, face.pairs[number - 1]))) {
      // The grid may still hold the pairs of an earlier pass.
      const int other = -item;
      if (other < 1 || other > vx_count(face.pairs) || other == number) continue;
      const kelvra_dcm_pair a = face.pairs[number - 1], b = face.pairs[other - 1];
      const kelvra_dcm_crossing crossing = kelvra_dcm_pair_cross_test(dcm, a, b, diagonal);
      VX_TRY(handle(crossing, a, b,
                    [&] { return kelvra_dcm_fix_pair_crossing(dcm, face, number, other, crossing, repairs); }));
    }
    return VX_OK;
  }

  template <class Fix>
  vx_status handle(const kelvra_dcm_crossing& crossing, const kelvra_dcm_pair& a, const kelvra_dcm_pair& b, Fix fix) {
    if (crossing.kind == kelvra_dcm_crossing_kind::none) return VX_OK;
    bool accepted = false;
    if (crossing.borderline) VX_TRY(kelvra_dcm_check_with_face_mesher(dcm, a, b, accepted));
    if (accepted) return VX_OK;
    found = true;
    if (!repair) return VX_OK;
    if (dcm.point_count >= point_limit) {
      starved = true;
      return VX_OK;
    }
    return fix();
  }
};

vx_status kelvra_dcm_face_intersections(kelvra_dcm& dcm, kelvra_dcm_face& face, bool repair, int64_t point_limit,
                                        kelvra_dcm_poll_counter& polls, bool& found) {
  if (!face.grid) kelvra_dcm_face_build_grid(dcm, face);
  if (face.full_quad && !face.paired) kelvra_dcm_build_pairs(dcm, face);
  face.to_check = false;

  face_sweep sweep{dcm, face, repair, point_limit, polls};
  for (int count = 0; count < kMostSweeps; ++count) {
    VX_TRY(sweep.run());
    if (std::exchange(sweep.repairs, 0) == 0) break;
  }
  if (sweep.found) {
    found = true;
    if (!repair || sweep.starved) face.intersection_remains = true;
  }
  return VX_OK;
}

}  // namespace

vx_status kelvra_dcm_intersections(kelvra_dcm& dcm) {
  kelvra_dcm_mark_faces_to_check(dcm);
  dcm.stamp = 1;
  for (kelvra_dcm_segment* segment : dcm.edge_list) segment->stamp = dcm.stamp;

  const int64_t point_limit = int64_t{kMostPointGrowth} * dcm.point_count;
  kelvra_dcm_poll_counter polls(kChecksPerPoll);
  bool found = true;
  for (int iteration = 0; found && iteration <= kRepairIterations && dcm.point_count < point_limit; ++iteration) {
    if (dcm.settings.correct_surface_intersections) VX_TRY(kelvra_dcm_intersections_3d(dcm));
    found = false;
    for (kelvra_dcm_face& face : dcm.faces) {
      if (!face.to_check || !face.usable || face.failed) continue;
      VX_TRY(kelvra_dcm_face_intersections(dcm, face, iteration < kRepairIterations, point_limit, polls, found));
    }
  }
  return VX_OK;
}
