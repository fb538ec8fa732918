#pragma once

#include "process/cad_model.h"

// Gives the two end samples of every backmap the sizes of their CAD points.
void kelvra_size_backmap_ends_from_points(kelvra_cad_model& model);

// Limits the growth of the sizes along every curve, and from curve to curve through the CAD points.
void kelvra_size_grade_backmaps(kelvra_cad_model& model);
