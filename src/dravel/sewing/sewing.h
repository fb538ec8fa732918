// Repairs in space, across faces.
#pragma once

#include "dravel/model/model.h"

// Sew with a growing tolerance: the faces, the wires to each other, and the wires to the faces. Sewing the faces fails
// once the host has asked to stop.
vx_status dravel_process_xyz_topology(dravel_model& model);
void dravel_process_wire_topology(dravel_model& model);
void dravel_process_wire_topology_alt(dravel_model& model);

// Notes which edges two faces share before the sewing, which then gives them no third face, as it gives none to the
// edges that each of its steps has sewn for the wider steps after it; and, once the sewing is done, forgets them,
// answering how many of them have a third face all the same, or were sewn onto another such edge.
void dravel_note_manifold_edges(dravel_model& model);
int dravel_forget_manifold_edges(dravel_model& model);

// Mends the topology that sewing left, towards a manifold and closed surface if asked.
void dravel_process_topology(dravel_model& model, bool manifold, bool closed);

// Finds the faces that close on themselves, and makes a seam of their coincident curves. A stop of the host leaves the
// rest of the faces unexamined.
void dravel_detect_periodic_faces(dravel_model& model);

// Flags the faces that the host declared slivers, or that have the shape of one, and counts them.
vx_status dravel_detect_sliver_patches(dravel_model& model, int& count);

// Removes the flagged faces and sews their neighbours together.
vx_status dravel_remove_slivers(dravel_model& model);
