// The local changes by which the prevention parts two entities. Most crossings arise because a coarse mesh cuts the
// corner of a curved face, so most corrections bring the mesh nearer to its CAD.
//
// A correction that cannot help changes nothing and succeeds. None changes a frozen or periodic element, and each keeps
// the grids up to date. The triangles passed in are live, but may come back deleted.
#pragma once

#include "postprocess/store.h"

// What one round allows. Later rounds accept worse triangles.
struct kelvra_mpp_prevention_params {
  int round = 1;
  double threshold = 0;        // the share of its quality that a swapped pair must keep
  double weight = 0;           // the deviation factor of a swap
  double ratio = 0.3;          // the share of its quality that the ball of a moved vertex must keep
  double small_tolerance = 0;  // the fold limit of a swap
  double factor = 0;           // the longest move of a vertex over the shortest side, both squared
  double tolerance = 0;        // of the intersection tests

  // Only these rounds insert points; the others move vertices.
  bool third_round() const { return round % 3 == 0; }
  bool in_round(int number) const { return round == number; }
  bool from_round(int number) const { return round >= number; }
};

// ---- Two triangles.

// Planar faces meet exactly where their triangles do, unless a curved border is cut short.
bool kelvra_mpp_intersection_pair_is_exempt(const kelvra_mpp& store, int t1, int t2);
bool kelvra_mpp_intersection_pair_is_planar(const kelvra_mpp& store, int t1, int t2);

// For a pair that lies folded along its common side: splits the two other sides of t1.
vx_status kelvra_mpp_intersection_fix_fold(kelvra_mpp& store, int t1, int t2);

// Gives the face of one triangle a vertex opposite a corner of the other. `gave_up` tells that the two faces
// themselves touch or pass through each other there, so that no refinement will part them.
vx_status kelvra_mpp_intersection_fix_pair_by_insertion(kelvra_mpp& store, int t1, int t2,
                                                        const kelvra_mpp_prevention_params& params, bool& gave_up);

// Splits the side on a CAD edge that strays furthest from its curve.
vx_status kelvra_mpp_intersection_split_pair_edges(kelvra_mpp& store, int t1, int t2,
                                                   const kelvra_mpp_prevention_params& params);

// Swaps a side that passes through the other triangle or, failing that, the one that strays furthest from its face.
vx_status kelvra_mpp_intersection_swap_pair(kelvra_mpp& store, int t1, int t2,
                                            const kelvra_mpp_prevention_params& params);

// The last resort: around the corners of t, collapses the ears of a face that lie folded onto a neighbour.
vx_status kelvra_mpp_intersection_collapse_triangle(kelvra_mpp& store, int t);

// ---- A triangle and an edge on a wire.

// Whether an edge that meets the triangle does so only where it lies on the triangle's face: with both ends on the face,
// or with one end on it and the rest of the edge, short of that end by the clearance of an edge that shares a corner,
// clear of the triangle. Such a contact is the geometry's own, and no correction can part them.
bool kelvra_mpp_intersection_wire_edge_rests_on_face(const kelvra_mpp& store, int t, int e, double tolerance);

// For an edge that passes through the triangle: refines whichever is further from its geometry, then tries a swap.
vx_status kelvra_mpp_intersection_fix_wire_edge(kelvra_mpp& store, int t, int e,
                                                const kelvra_mpp_prevention_params& params);

// For an edge that is a side of the triangle: splits the edge or the side, whichever is further from its geometry.
vx_status kelvra_mpp_intersection_fix_side_wire_edge(kelvra_mpp& store, int t, int e);

// Gives the triangle's face a vertex opposite each end of the edge.
vx_status kelvra_mpp_intersection_fix_wire_edge_by_insertion(kelvra_mpp& store, int t, int e,
                                                             const kelvra_mpp_prevention_params& params,
                                                             bool& inserted);
