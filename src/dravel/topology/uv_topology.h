// Between the two point topologies: the face points of each parametric domain, and the global points in space.
#pragma once

#include "dravel/model/model.h"

// Merges the face points to which the host gave one uv extremity id, except across a seam.
void dravel_face_import_2d_topology(dravel_face& face);

// Merges the global points of the curve ends that share a face point. A stop of the host leaves the rest unmerged.
void dravel_report_uv_topology_to_xyz(dravel_model& model);

// Flags the free micro curves of a face as degenerated, merging their ends in space, and refreshes the small flags.
void dravel_face_mark_degenerate_curves(dravel_face& face);

// Sends an error for each place where the two topologies disagree.
void dravel_verify_topology(const dravel_model& model);
