// The stages of a meshing pass, which the generation loop and the update loop share.
#pragma once

#include "process/process.h"

// Sets the work against which the face stage measures its progress: every face, in every pass.
void kelvra_generate_plan_progress(kelvra_process& process);

// Whether the pass numbered `pass`, from 1, is the last one of a loop.
bool kelvra_generate_is_last_pass(const kelvra_params& params, int pass);

// Starts a pass by meshing the marked lines, then the marked faces. Failures and timings are sent to the host.
vx_status kelvra_generate_mesh_marked(kelvra_cad_model& model);

// Grades the sizes between two passes. Failures and timings are sent to the host.
vx_status kelvra_generate_grade(kelvra_cad_model& model);

// Writes the patch-independent groups, if there are any, in a debug run that allows them.
vx_status kelvra_generate_dump_groups_if_debugging(const kelvra_cad_model& model);

// Cuts again the lines of the faces that gave up on quadrilaterals only, and meshes again the faces along them, until
// no face gives up; progress messages are quiet meanwhile.
vx_status kelvra_generate_remesh_given_up_quads(kelvra_process& process);

// One more pass over the edges of the missing faces, and over the other faces that hold these edges.
vx_status kelvra_generate_remesh_missing(kelvra_cad_model& model);

// Refuses with VX_NO_MEMORY, and a message, a run whose faces need more elements than the memory that the process may
// use can hold, naming what asks for them:
// their area over the square of the largest size that they ask for, from the curvature, the chordal error, the host's
// size maps or the run's bounds, or the elements that line their refined ridges.
vx_status kelvra_generate_check_requested_elements(const kelvra_cad_model& model);

// The same, once proximity or the gradation has lowered the sizes, for the faces meshed anew in the next pass: the area
// of each element of the current mesh over the square of the largest size at its corners. The refusal names
// `asked_by`, the option that lowered them.
vx_status kelvra_generate_check_graded_elements(const kelvra_cad_model& model, const char* asked_by);

// Creates the process's line mesher.
void kelvra_generate_create_line_mesher(kelvra_process& process);

// Meshes the marked edges and wires, gives their vertices sizes, and marks the faces whose boundary changed.
vx_status kelvra_generate_lineic_mesh(kelvra_cad_model& model);

// Copies the lines that the line mesher changed into the edges, the wires and the vertex table, and marks them.
void kelvra_generate_import_lineic_mesh(kelvra_process& process);

// Gives sizes to the vertices of the marked lines, of the imposed lines, and to the points of the faces.
vx_status kelvra_patch_compute_line_maps(kelvra_cad_model& model);

// Meshes the marked faces, on several threads when that is allowed. A face that cannot be meshed is reported and
// flagged missing, which is no failure; an interruption is one.
vx_status kelvra_patch_mesh_all(kelvra_cad_model& model);

// Tells the host that a face could not be meshed.
void kelvra_patch_report_not_meshed(const kelvra_face& face, vx_status failure);

// Reports the faces that will be absent from the result because every element of theirs has collapsed, and answers
// whether there are any. They are not flagged missing, so an update with smaller sizes brings them back.
bool kelvra_patch_report_vanished_faces(const kelvra_cad_model& model);

// Drops the vertices that nothing uses any more. The others keep their order, and CAD points their numbers.
void kelvra_generate_compact_vertices(kelvra_cad_model& model);

// Numbers the vertices after the CAD points in order of first use by faces, wires and edges, whatever the order in
// which the faces were finished.
void kelvra_generate_renumber(kelvra_cad_model& model);
