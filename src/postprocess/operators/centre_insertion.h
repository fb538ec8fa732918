#pragma once

#include "postprocess/store.h"

// Split an element around a new vertex on its CAD face, near its centre. `vertex` is the new one, or 0 when the centre
// has no projection on the face or the insertion was refused.
vx_status kelvra_mpp_insert_at_triangle_centre(kelvra_mpp& store, int t, int& vertex);
vx_status kelvra_mpp_insert_at_quadrangle_centre(kelvra_mpp& store, int t, int& vertex);
