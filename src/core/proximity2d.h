// The computation behind vornix_proximity2D_compute_core, with a record of its polls for the tests.
#pragma once

#include <cstdint>

#include "vornix/sizemap.h"

// The work of a computation, in its own units (walls considered, cells visited, items read, sorted or written), and
// how it was spread between the polls of the interrupt callback.
struct core_proximity2d_polls {
  int64_t work = 0;
  int64_t polls = 0;
  int64_t longest_unpolled = 0;  // the most work between two polls, or before the first
};

// As vornix_proximity2D_compute_core; adds to `polls` when it is not null.
vornix_sizemap* core_proximity2d_compute(vornix_mesh* mesh, double factor, double max_size, int32_t anisotropic,
                                         double relative_floor, double facing_cosine, core_proximity2d_polls* polls);
