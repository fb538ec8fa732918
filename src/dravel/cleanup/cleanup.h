// Simplifications of the model once its domains are closed.
#pragma once

#include "dravel/model/model.h"

// Removes the isolated points that lie outside the uv box of their face's curves.
void dravel_remove_bad_internal_points(dravel_model& model);

// Reports the curves of a face that cross in uv, and brings them closer to their CAD edges.
void dravel_face_process_uv_xyz_geometry(dravel_face& face);

// Drops the tiny notches of a curve's polyline, and a point that repeats an end.
void dravel_curve_smooth_support(dravel_curve& curve);

// Flags the free curves of a face that are a single point in space, and merges their ends unless the host tells them
// apart. Stands in for the sewing.
void dravel_face_mark_degenerated_edges(dravel_face& face);

// Of two faces with the same edges and the same surface, removes one; the other remembers it in `merged_faces`.
void dravel_remove_duplicate_faces(dravel_model& model);
// Whether the two faces cover the same surface, whatever their edges: once sewn, one goes as a duplicate.
bool dravel_faces_lie_on_each_other(dravel_face& a, dravel_face& b);

// Collapses the curves that have no extent in uv, even required ones.
void dravel_face_collapse_null_edges(dravel_face& face);
// Removes the faces whose curves enclose nothing.
void dravel_remove_null_faces(dravel_model& model);

// Collapses, on all their faces, the edges that are no longer than the tiny edge length. Answers how many.
int dravel_face_collapse_nano_edges(dravel_face& face);
// Makes one edge of the two that bound a face thinner than that length. The face is left null.
void dravel_collapse_nano_faces(dravel_model& model);

// Collapses the curves whose two ends were made one point although they do not form a loop.
void dravel_filter_closed_curves(dravel_model& model);

// Merges the consecutive edges between which nothing needs a vertex. Its global point gets the id 0. A stop of the host
// leaves the rest unmerged.
void dravel_optimize_cad_edges(dravel_model& model);

// Merges the degenerated curves that follow each other.
void dravel_merge_degenerated_curves(dravel_model& model);
