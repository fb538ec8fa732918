// What a gradation pass learns about parts of the surface that are close in space, though not on the mesh.
#pragma once

#include "process/cad_model.h"

// Lower the sizes of the vertex table where walls face each other: across the volume, and across a face.
vx_status vx_prox_apply_volume_proximity(kelvra_cad_model& model);
vx_status vx_prox_apply_surface_proximity(kelvra_cad_model& model);

// The edges of a mesh of the enclosed volume that join two vertices of the table, which are counted from 0.
vx_status kelvra_gradation_volume_edges(kelvra_cad_model& model, vx_vector<vx_pair>& edges);
