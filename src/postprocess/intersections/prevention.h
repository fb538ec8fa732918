#pragma once

#include "postprocess/store.h"

// Removes, by local changes, the crossings of triangles with each other and with edges on wires, and marks what is left.
// An interruption or the end of the time budget stops it without an error. What is left once every pass has run is
// listed and reported by kelvra_mpp_intersection_report_remaining.
vx_status kelvra_mpp_intersection_prevent(kelvra_mpp& store);
