// The stages of a run of the line mesher, in the order in which they run.
#pragma once

#include "generate/lines/dcm.h"

// First pass only. The supports of peers may differ slightly in length: all are scaled to the longest, so that the same
// offset names the same place on each.
void kelvra_dcm_equalize_lengths(kelvra_dcm& dcm);

// First pass only. Two edges between the same two points would become one if each had a single segment. They are looked
// for within each face, or, to keep the model manifold, among all faces.
void kelvra_dcm_mark_double_edges(kelvra_dcm& dcm);
void kelvra_dcm_mark_multiple_edges(kelvra_dcm& dcm);

// Cuts the lines marked `to_mesh`, each of one segment so far, as the DCAD imposes or as their size samples ask.
vx_status kelvra_dcm_discretize(kelvra_dcm& dcm);

// Where a face's boundary runs close to itself, gives every vertex another one opposite.
vx_status kelvra_dcm_thin_strips(kelvra_dcm& dcm);

// Splits the segments whose chord would leave a point of the face, or the free end of an internal edge, on the wrong
// side of the boundary.
vx_status kelvra_dcm_guard_points(kelvra_dcm& dcm);

// Among the edges between two points, lets a very short one lose the vertex that only kept it apart from the others.
void kelvra_dcm_cycles(kelvra_dcm& dcm);

// Refines or coarsens the lines until no two segments of a face cross in its parametric plane, within bounded effort.
vx_status kelvra_dcm_intersections(kelvra_dcm& dcm);
