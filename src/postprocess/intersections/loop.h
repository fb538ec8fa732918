#pragma once

#include "postprocess/store.h"

// Tests and corrects, round after round, what the round before has changed; then marks what still intersects and
// sends its figures, unless it was interrupted. It resets the stamps first. Needs a store of triangles with
// a freshly filled element grid, and releases that.
vx_status kelvra_mpp_intersection_loop(kelvra_mpp& store);
