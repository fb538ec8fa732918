#pragma once

#include "process/cad_model.h"

// Grades the sizes of the vertex table along the edges of the current mesh, then marks the faces, edges and wires
// that the next pass must mesh again.
vx_status kelvra_gradation_run(kelvra_cad_model& model);
