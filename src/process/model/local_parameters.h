#pragma once

#include "process/cad_model.h"

// Asks the host for the local geometry of a curve, where the run uses it.
void kelvra_curve_read_local_geometry(const kelvra_params& params, kelvra_curve& curve);

// The height of `count` layers, each `growth` times as high as the one below.
double kelvra_layers_thickness(double first_height, double growth, int64_t count);
