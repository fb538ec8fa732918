// The topology that the host gave through the ids of its edges and their extremities.
#pragma once

#include "dravel/model/model.h"

// Identifies the points and the curves that share an id, cutting curves where their fragments differ.
vx_status dravel_import_input_topology(dravel_model& model);

// Mends what the import could not make conform. A stop of the host leaves the rest as it is.
void dravel_adjust_import_topology(dravel_model& model);
