// The parts of volume proximity that its tests reach. The entry point is declared with the gradation pass.
#pragma once

#include <cstdint>

#include "process/params.h"
#include "util/metric.h"
#include "util/status.h"

// The lowering of one size by a proximity size. A proximity size of 0 or less, which means that no thickness was
// found, halves the size; otherwise the size falls to the proximity size times the ratio when it is larger. Neither
// goes below the minimum, and an unset isotropic size stays unset unless it is halved.
void vx_prox_lower_isotropic(float& size, double proximity, double ratio, double min_size);
void vx_prox_lower_anisotropic(kelvra_metric& metric, double proximity, const kelvra_params& params);

// The share of the thickness that the session gives as proximity size with the run's layers and gradation: 1 for
// one layer, 1/2 for two.
double vx_prox_volume_layer_factor(const kelvra_params& params);

// The interrupt callback of the proximity context, with the model as user data: it asks to stop once the computation
// has lasted more than the allowed multiple of the last pass. Nothing polls it: the session polls the host's.
vx_status vx_prox_interrupt_on_timeout(int32_t* stop, void* model);
