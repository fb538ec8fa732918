// The parts of surface proximity that its tests reach. The entry point is declared with the gradation pass.
#pragma once

#include "process/process.h"

// The core library's computation of sizes across narrow parts of faces, or a stand-in for it.
using vx_prox_surface_core = vornix_sizemap* (*)(vornix_mesh* mesh, double factor, double max_size, int32_t anisotropic,
                                                 double relative_floor, double facing_cosine);

// The distance across a strip that `surface_proximity_layers` layers, each twice as thick as the previous one from
// both borders, give to the first layer: 1 for one layer, ln 2 / 2 for two, 2 for none.
double vx_prox_layer_factor(const kelvra_params& params);

// Surface proximity through the given computation.
vx_status vx_prox_apply_surface_proximity_with(kelvra_cad_model& model, vx_prox_surface_core core);
