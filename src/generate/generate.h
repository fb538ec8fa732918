// The generation loop: from a prepared process to one mesh per face, edge and wire.
#pragma once

#include "util/status.h"

struct kelvra_cad_model;
struct kelvra_process;

// Gathers the CAD's periodic pairs into the model's classes of points, edges and faces. Call it once the model is read.
vx_status kelvra_periodic_collect(kelvra_cad_model& model);

// Flags as ridges the free and non-manifold CAD edges, and those whose two faces meet at
// `refined_ridges_angle` or more. Call it before the loop when `size_on_ridges` is set.
vx_status kelvra_generate_refine_ridges(kelvra_cad_model& model);

// Meshes the lines and the faces, again after each gradation pass. The line mesher that it creates
// stays with the process whatever the result. Returns VX_WARNING when some face could not be meshed.
vx_status kelvra_generate_surface_mesh(kelvra_process& process);

// Meshes again, in a process kept from an earlier run, what the updated size maps have changed.
// Returns VX_WARNING when some face is missing.
vx_status kelvra_run_update(kelvra_process& process);

// Writes the current face, edge and wire meshes to "<name>.mesh".
vx_status kelvra_generate_dump_mesh(const kelvra_cad_model& model, const char* name);

// Writes the patch-independent groups and their borders to "hyperpatches.mesh".
vx_status kelvra_generate_dump_hyperpatches(const kelvra_cad_model& model);

// Fills `vertex_periodic_ids` of a periodic model: vertices that are images of each other share an id other than 0.
void kelvra_periodic_build_correspondence(kelvra_cad_model& model);
