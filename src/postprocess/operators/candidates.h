// Whether the triangles that an operator is about to make would cut through the rest of the mesh. Each test needs the
// element grid.
#pragma once

#include <span>

#include "postprocess/store.h"

// Whether swaps and collapses can be tested, and the host wants them to be.
inline bool kelvra_mpp_avoids_intersections(const kelvra_mpp& store) {
  return store.element_grid && store.has(kelvra_mpp_option::tiny_edge_avoid_surface_intersections);
}

// The triangles (a, d, c) and (b, c, d) that would replace t and n, whose common side is ab.
bool kelvra_mpp_swap_intersects(const kelvra_mpp& store, std::array<int, 4> abcd, int t, int n);

// The elements around `removed` once `kept` has taken its place.
bool kelvra_mpp_collapse_intersects(const kelvra_mpp& store, int removed, int kept);
// The same with each quadrangle whole, by its halves along either diagonal, among the elements that the collapse
// reshapes and among the obstacles; the reshaped elements are also tested against each other.
bool kelvra_mpp_collapse_intersects_anywhere(const kelvra_mpp& store, int removed, int kept);

// Triangle t with the store's newest vertex in place of its corner k, then of its corner m, both from 0. `ignore` holds
// the elements being split; unless there are exactly two, nothing is tested. Fails without the grid.
vx_status kelvra_mpp_candidate_intersects(const kelvra_mpp& store, int t, int k, int m, std::span<const int> ignore,
                                          bool& found);
