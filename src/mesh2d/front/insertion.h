// Inserting candidates among the working triangles, with a tolerance that gives way when they do not fit.
#pragma once

#include "mesh2d/front/context.h"

// Inserts the candidate's vertex, with the start and the criterion that `gen.cavity` holds. The candidate is given up
// when it lies outside the working triangles or on a constrained edge. It counts as `failed` when it would make a
// triangle smaller than `tolerance`.
vx_status kelvra_mesh2d_gen_insert(kelvra_mesh2d_gen& gen, kelvra_mesh2d_candidate& candidate, float tolerance,
                                   int& failed);

// Calls `attempt(tolerance)`, which counts in `failed`, until nothing fails or the attempts are spent.
template <class Attempt>
vx_status kelvra_mesh2d_insert_with_retries(int& failed, Attempt&& attempt) {
  constexpr float kTolerances[] = {1e-4f, 1e-5f, 1e-6f, 1e-6f, 1e-6f, 1e-6f};
  for (const float tolerance : kTolerances) {
    failed = 0;
    VX_TRY(attempt(tolerance));
    if (failed == 0) break;
  }
  return VX_OK;
}
