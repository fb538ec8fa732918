// The stages of kelvra_cad_model_init that have files of their own, in the order in which they run.
#pragma once

#include "process/cad_model.h"

// Gathers the derivative statistics that the run needs on a grid over the face's parametric box.
vx_status kelvra_face_sample_surface(kelvra_face& face);

// Asks the host for the local geometry and the structured boundary layers of every face.
vx_status kelvra_cad_model_build_face_list(kelvra_cad_model& model);

// Gives every distinct edge id and every wire its curve: the uses, their representative, coorientation and
// multiplicity, and the host's local parameters. Polls the host as it goes, and fails once it asks to stop.
vx_status kelvra_cad_model_build_curves(kelvra_cad_model& model);

// Starts the vertex table with one vertex per CAD point id.
vx_status kelvra_cad_model_number_vertices(kelvra_cad_model& model);
