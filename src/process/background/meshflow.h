#pragma once

#include "process/cad_model.h"

// Aligns the metrics of the face's background with the long, straight stretches of its boundary, so that
// quadrilaterals flow along them.
vx_status kelvra_meshflow_compute(kelvra_face& face);
