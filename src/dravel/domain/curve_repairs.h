// Repairs of single curves, or of a few, within one face.
#pragma once

#include "dravel/model/model.h"

// Joins the free ends that cutting along degenerated sides left.
void dravel_face_join_dangling_ends(dravel_face& face);
// Removes what the closure made superfluous.
void dravel_face_clean_closure_curves(dravel_face& face);
// Removes the isolated points that coincide with a curve's end.
void dravel_face_remove_redundant_points(dravel_face& face);

void dravel_face_remove_tiny_edges(dravel_face& face);
void dravel_face_remove_isolated_degenerated_curves(dravel_face& face);

// Both may remove the face.
void dravel_face_remove_multiple_curves(dravel_face& face);
void dravel_face_resolve_two_curve_cycles(dravel_face& face);

// Drop the points at which a curve doubles back.
void dravel_face_remove_upeaks(dravel_face& face);
void dravel_face_remove_uturns(dravel_face& face);

// Reparametrises a face whose tangents differ too much in length.
vx_status dravel_face_correct_tangent_ratio(dravel_face& face);
