// The edge swap: two triangles trade their common side for the other diagonal of the quadrilateral that they form.
#pragma once

#include "postprocess/store.h"

struct kelvra_mpp_swap_rules {
  // A pair is left alone when the cosine between its normals is above `flat_dot` and the quality of the first triangle
  // above `good_quality`.
  double flat_dot = 0.9;
  double good_quality = 0.91;
  // The gain asked of the worse triangle. Above 0, second-order triangles must also stay valid.
  double quality_factor = 1.01;
  // From 1 on, coming this much closer to the surface is a reason to swap, and leaving it a reason not to. Below 1 it
  // is the only condition on the deviation. With 0 the surface is not looked at.
  double deviation_factor = 1.01;
  bool cross_face = false;
  // Unless 0, no outer side may be folded further once the cosine across it is below `fold_limit` - 1.
  double fold_limit = 0;
  bool check_intersections = false;  // against the element grid, if the store has one and the host asked for it
  bool refuse_parallel = false;      // leaves a pair with exactly equal normals alone
};

// The `good_quality` that suits the store's metric.
inline double kelvra_mpp_good_swap_quality(const kelvra_mpp& store) {
  return store.has(kelvra_mpp_option::anisotropic) ? 0.5 : 0.91;
}

// The first live triangle across side k, from 0, of triangle t; 0 when there is none.
int kelvra_mpp_triangle_neighbour(const kelvra_mpp& store, int t, int k);

// Swaps side k, from 0, of the live element t if the rules and the store's settings allow it. `partner` is the other
// triangle when the swap was made, else 0. `neighbour` saves the search for it. The grids are not updated.
vx_status kelvra_mpp_swap_edge(kelvra_mpp& store, int t, int k, const kelvra_mpp_swap_rules& rules, int& partner,
                               int neighbour = 0);
