#pragma once

#include "postprocess/store.h"

// Fills the original entity and parameters of the vertex locations, and moves each vertex onto the original geometry as
// far as the mesh around it allows. Releases the element grid.
vx_status kelvra_mpp_cad_project_on_original_geometry(kelvra_mpp& store);
