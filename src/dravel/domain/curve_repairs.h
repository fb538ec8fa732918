// Repairs of single curves, or of a few, within one face.
#pragma once

#include "dravel/model/model.h"

// Joins two free ends on one degenerated side by cutting their curves back to where they cross.
void dravel_face_join_dangling_ends(dravel_face& face);

// The last resort for an open domain: trims the curves that overshoot, joins the free ends that have a neighbour within
// reach, and removes the curves whose ends have none.
void dravel_face_trim_and_identify(dravel_face& face);

// Collapses the curves along a side whose ends are one face point although they form no loop in space.
void dravel_face_clean_closure_curves(dravel_face& face);

// Removes the isolated points that share their face point with another curve.
void dravel_face_remove_redundant_points(dravel_face& face);

// Collapses the curves that are practically a point in uv, as far as the options allow, and tells the host.
void dravel_face_remove_tiny_edges(dravel_face& face);

// Removes the stray loops in uv that are one point in space, where another curve already ends.
void dravel_face_remove_isolated_degenerated_curves(dravel_face& face);

// Reduce a boundary given twice to one internal curve: found by its place in uv, or as two curves between the same face
// points. Both remove a face of which nothing else is left.
void dravel_face_remove_multiple_curves(dravel_face& face);
void dravel_face_resolve_two_curve_cycles(dravel_face& face);

// Drops the points that stick out of a straight curve in uv but not in space.
void dravel_face_remove_upeaks(dravel_face& face);

// Drops the points at which a curve doubles back. A curve that this reduces to one segment is collapsed.
void dravel_face_remove_uturns(dravel_face& face);
