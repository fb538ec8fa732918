#pragma once

#include "postprocess/cad/placement.h"
#include "postprocess/store.h"

struct kelvra_mpp_split_options {
  kelvra_mpp_target target;          // measured from a
  bool check_intersections = false;  // needs the element grid
  bool face_only = false;            // treat the side as interior to the element's face, even on a CAD edge
  // The edge to divide where several CAD edges join a and b with one chord; 0 for the first edge that joins them.
  // Only the elements along the side that this edge bounds are split.
  int edge = 0;
};

struct kelvra_mpp_split_result {
  int vertex = 0;    // the new vertex, the store's newest; 0 when the split was refused
  int inverted = 0;  // the triangle that the split would have folded in (u, v), when that was the reason
};

// Inserts a vertex, placed on the CAD, on the side a-b of element t, and splits the elements along that side: a
// triangle in two, a quadrangle in three triangles. An edge on the side is divided too. A refusal leaves the store as
// it was; polygonal faces, periodic entities and imposed edges are always refused.
//
// The element grid, the (u, v) grids, the size of the vertex and second-order nodes are the caller's business.
vx_status kelvra_mpp_cad_split_edge(kelvra_mpp& store, int t, int a, int b, const kelvra_mpp_split_options& options,
                                    kelvra_mpp_split_result& result);
