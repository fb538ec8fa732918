// Finding and repairing the places where lines cross.
#pragma once

#include "generate/lines/segments.h"

enum class kelvra_dcm_crossing_kind {
  none = 0,
  duplicate = 1,      // two lines of one segment, or of one pair, join the same two face points
  curve_crosses = 2,  // they share a line end, and the curve of one crosses the line through the other's chord
  folded = 3,         // neighbours in one line fold back on each other
  overlapping = 4,    // they leave a common line end in the same direction
  crossing = 5,       // their chords meet
};

struct kelvra_dcm_crossing {
  kelvra_dcm_crossing_kind kind = kelvra_dcm_crossing_kind::none;
  bool borderline = false;                // it holds only within the tolerance
  kelvra_dcm_segment* culprit = nullptr;  // for `curve_crosses`, the one whose curve does
};

// What is wrong between two segments, or two pairs, of one face. `diagonal` is that of the face's uv box. Straight
// lines that lie on each other cannot be parted by refinement: they are only counted.
kelvra_dcm_crossing kelvra_dcm_segment_cross_test(kelvra_dcm& dcm, kelvra_dcm_segment& a, kelvra_dcm_segment& b,
                                                  double diagonal);
kelvra_dcm_crossing kelvra_dcm_pair_cross_test(kelvra_dcm& dcm, const kelvra_dcm_pair& a, const kelvra_dcm_pair& b,
                                               double diagonal);

// Whether `point` lies between the curve of a segment, or of a pair, and its chord, in the face's parametric plane.
// `scratch` holds the curve.
bool kelvra_dcm_encloses(const kelvra_dcm& dcm, const kelvra_dcm_pair& piece, vec2 point, vx_vector<vec2>& scratch);

// Whether a segment's curve leaves its chord by more than the tolerance of its face.
bool kelvra_dcm_is_curved(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment);

inline bool kelvra_dcm_is_curved(const kelvra_dcm& dcm, const kelvra_dcm_pair& pair) {
  return kelvra_dcm_is_curved(dcm, *pair.first) || kelvra_dcm_is_curved(dcm, *pair.second);
}

// Leaves a borderline case to the face mesher: `accepted` tells whether it can recover the two chords as a boundary.
// A single segment is given as a pair that holds it twice.
vx_status kelvra_dcm_check_with_face_mesher(const kelvra_dcm& dcm, const kelvra_dcm_pair& a, const kelvra_dcm_pair& b,
                                            bool& accepted);

// Refine what is curved and coarsen what is straight, and add the number of changes made to `repairs`. The grids are
// kept up to date, and the faces whose lines change are marked `to_check`. Pairs are given by their numbers.
vx_status kelvra_dcm_fix_segment_crossing(kelvra_dcm& dcm, kelvra_dcm_segment& a, kelvra_dcm_segment& b,
                                          const kelvra_dcm_crossing& crossing, int& repairs);
vx_status kelvra_dcm_fix_pair_crossing(kelvra_dcm& dcm, kelvra_dcm_face& face, int a, int b,
                                       const kelvra_dcm_crossing& crossing, int& repairs);

// Splits the curved segments of different faces whose chords meet in space.
vx_status kelvra_dcm_intersections_3d(kelvra_dcm& dcm);

// Whether two chords meet, within a tolerance relative to the longer.
bool kelvra_dcm_segments_cross_3d(const kelvra_dcm_chord3& a, const kelvra_dcm_chord3& b);
