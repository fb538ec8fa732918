#pragma once

#include "postprocess/store.h"

// Removes, by local changes, the crossings of triangles with each other and with edges on wires, and lists what is left
// in the store. An interruption or the end of the time budget stops it without an error.
vx_status kelvra_mpp_intersection_prevent(kelvra_mpp& store);
