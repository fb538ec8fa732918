#pragma once

#include "dravel/model/model.h"

inline constexpr int dravel_last_sewing_step = 3;

// Runs `step(number)` at a hundredth, at a tenth and at the whole of the given tolerances, so that the surest matches
// are made first and stand in the way of doubtful ones. `announce(verbosity)` traces the tolerance in force.
template <class Announce, class Step, class... Tolerances>
vx_status dravel_with_growing_tolerances(dravel_model& model, Announce announce, Step step, Tolerances&... tolerances) {
  const auto run = [&](int number, int verbosity) {
    announce(verbosity);
    dravel_count_categories(model);
    return step(number);
  };
  {
    const vx_on_exit restore([&tolerances..., ... saved = tolerances] { ((tolerances = saved), ...); });
    ((tolerances /= 1000), ...);
    for (int number = 1; number < dravel_last_sewing_step; ++number) {
      ((tolerances *= 10), ...);
      VX_TRY(run(number, 30));
      if (!model.session->has(dravel_run_flag::debug)) continue;
      dravel_info(model, 20, "Analysing topology...\n");
      dravel_count_categories(model);
    }
  }
  return run(dravel_last_sewing_step, 20);
}
