// Whether the triangles that an operator is about to make would cut through the rest of the mesh. Each test needs the
// element grid, and fails without it. A candidate joins the store for the time of its test, which moves the elements.
#pragma once

#include <span>

#include "postprocess/store.h"

// The triangles (a, d, c) and (b, c, d) that would replace t and n, whose common side is ab.
vx_status kelvra_mpp_swap_intersects(kelvra_mpp& store, std::array<int, 4> abcd, int t, int n, bool& found);

// The elements around `removed` once `kept` has taken its place.
vx_status kelvra_mpp_collapse_intersects(kelvra_mpp& store, int removed, int kept, bool& found);

// Triangle t with the store's newest vertex in place of its corner k, then of its corner m, both from 0. `ignore` holds
// the elements being split; unless there are exactly two, nothing is tested.
vx_status kelvra_mpp_candidate_intersects(kelvra_mpp& store, int t, int k, int m, std::span<const int> ignore,
                                          bool& found);
