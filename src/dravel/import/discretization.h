// The coarse discretisation of CAD edges on their faces.
#pragma once

#include "dravel/model/model.h"

// Fills a curve's points over [tmin, tmax], with its piece range and lengths. `recovered` is false when an end could
// not be put on the face.
vx_status dravel_discretize_curve(dravel_curve& curve, double tmin, double tmax, bool& recovered);

// Marches again next to one end, after that end was moved.
vx_status dravel_rediscretize_curve(dravel_curve& curve, int end);
