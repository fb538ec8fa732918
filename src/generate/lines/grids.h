// The bucket grids in which the corrections look for nearby segments. Entries are only ever added: a search checks
// what it finds. A grid that does not exist yet is left alone.
#pragma once

#include "generate/lines/dcm.h"

// Gives a face with edges a grid of its segments.
void kelvra_dcm_face_build_grid(const kelvra_dcm& dcm, kelvra_dcm_face& face);

// The box in space of the segment's support, from its start to its end vertex.
box3 kelvra_dcm_segment_reach(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment);

// Fills `cell_reach` from what the face's grid lists now; the segments entered later widen it.
void kelvra_dcm_face_build_reach(const kelvra_dcm& dcm, kelvra_dcm_face& face);

// Gives the mesher a grid of its edge list.
void kelvra_dcm_grid3d_fill(kelvra_dcm& dcm);

// Enters the segment and its peers in the grids of their faces.
void kelvra_dcm_segment_register(const kelvra_dcm& dcm, const kelvra_dcm_segment& segment);

void kelvra_dcm_register_in_space(kelvra_dcm& dcm, const kelvra_dcm_segment& segment);

// After a split: enters both parts in all grids, and marks the faces that share them `to_check`.
void kelvra_dcm_register_split(kelvra_dcm& dcm, const kelvra_dcm_segment& segment);

box2 kelvra_dcm_pair_box(const kelvra_dcm& dcm, const kelvra_dcm_pair& pair);

// Enters a pair of a face in that face's grid.
void kelvra_dcm_pair_register(const kelvra_dcm& dcm, kelvra_dcm_face& face, int number);
