// The store's operators as the corrections use them: sparing locked elements, and keeping the grids up to date.
#pragma once

#include "postprocess/cad/split.h"
#include "postprocess/operators/collapse.h"
#include "postprocess/operators/swap.h"
#include "postprocess/store.h"

// No swap may fold a neighbouring side to within a degree of flat.
inline constexpr double kelvra_mpp_default_fold_limit = 0.00015;

inline bool kelvra_mpp_is_locked(const kelvra_mpp_element& element) {
  return element.is_frozen() || element.periodic_id != 0;
}

// The share of its present quality that the ball of v must keep: `least`, or more if it would otherwise sink below
// `floor` times the quality that it had when the prevention began.
double kelvra_mpp_intersection_quality_demand(const kelvra_mpp& store, int v, double floor, double least);

// Rules that spare no pair for being flat and well shaped.
kelvra_mpp_swap_rules kelvra_mpp_intersection_swap_rules(double quality_factor, double deviation_factor,
                                                         double fold_limit = kelvra_mpp_default_fold_limit);

vx_status kelvra_mpp_intersection_swap(kelvra_mpp& store, int t, int k, const kelvra_mpp_swap_rules& rules,
                                       int& partner);

// Leaves the grids to the caller, who may still move the vertex.
vx_status kelvra_mpp_intersection_split(kelvra_mpp& store, int t, int a, int b, kelvra_mpp_target target,
                                        kelvra_mpp_split_result& result);
// Splits the side a-b of t at its middle. With `mark` the elements around the new vertex get the flag `ball_mark`.
vx_status kelvra_mpp_intersection_halve(kelvra_mpp& store, int t, int a, int b, double tolerance,
                                        kelvra_mpp_split_result& result, bool mark = false);

// Removes a onto b.
vx_status kelvra_mpp_intersection_collapse(kelvra_mpp& store, int a, int b, kelvra_mpp_collapse_mode mode,
                                           const kelvra_mpp_collapse_rules& rules, bool& done);
