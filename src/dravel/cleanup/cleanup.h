// Simplifications of the model once its domains are closed.
#pragma once

#include "dravel/model/model.h"

// Removes the isolated points that lie outside their face.
vx_status dravel_remove_bad_internal_points(dravel_model& model);

// Finds the edges of a face that cross or nearly touch, refines them and reports those that still do.
vx_status dravel_face_process_uv_xyz_geometry(dravel_face& face);

// Drops the notches of a curve's polyline.
vx_status dravel_curve_smooth_support(dravel_curve& curve);

// Flags the curves of a face that are a single point in space.
void dravel_face_mark_degenerated_edges(dravel_face& face);

vx_status dravel_remove_duplicate_faces(dravel_model& model);

void dravel_face_collapse_null_edges(dravel_face& face);
void dravel_remove_null_faces(dravel_model& model);

// Answers the number of curves whose edge was collapsed.
int dravel_face_collapse_nano_edges(dravel_face& face);
void dravel_collapse_nano_faces(dravel_model& model);

// Collapses the small curves whose two ends are one point.
void dravel_filter_closed_curves(dravel_model& model);

// Merges the consecutive edges between which nothing needs a vertex.
void dravel_optimize_cad_edges(dravel_model& model);

// Merges the degenerated curves that follow each other.
void dravel_merge_degenerated_curves(dravel_model& model);
