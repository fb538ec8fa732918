// New vertices between two others, on the geometry that their segment lies on.
//
// A placement either appends one vertex with its locations, the store's newest, and sets `placed`; or it leaves the
// store as it was and clears `placed`. Finding no suitable point is no failure.
#pragma once

#include <array>

#include "postprocess/store.h"

// Where a point P is wanted between A and B: |PA| / (|PA| + |PB|) is `ratio`, within the relative `tolerance`.
struct kelvra_mpp_target {
  double ratio = 0.5;
  double tolerance = 0;
};

// The vertex locations of the two ends of a segment on one face.
using kelvra_mpp_face_span = std::array<int, 2>;

struct kelvra_mpp_placement_options {
  bool use_uv_path = false;    // on a face, leave the straight (u, v) segment where it is a poor path; see uv_path.h
  bool skip_cad_edge = false;  // place on the face even when a and b are joined on a CAD edge
};

// On the CAD edges when an edge joins a and b there, else on the face of `span`. The one is no fallback for the other.
vx_status kelvra_mpp_cad_place_new_vertex(kelvra_mpp& store, int a, int b, kelvra_mpp_face_span span,
                                          kelvra_mpp_target target, kelvra_mpp_placement_options options, bool& placed);

// On the straight (u, v) segment. The vertex gets one location.
vx_status kelvra_mpp_cad_place_on_surface(kelvra_mpp& store, int a, int b, kelvra_mpp_face_span span,
                                          kelvra_mpp_target target, bool& placed);

// On the CAD edges of edge e, which joins a and b in either order. For each location of the edge, in order, the vertex
// gets one on that CAD edge and one on its face. Of an edge with merged locations, the first group that holds a point
// on target is used.
vx_status kelvra_mpp_cad_place_on_edge_curves(kelvra_mpp& store, int e, int a, int b, kelvra_mpp_target target,
                                              bool& placed);

// On the wire of edge e, measured from its first end. With `split` the edge ends at the vertex and the store's newest
// edge runs on from there; without, the vertex becomes the edge's `mid_vertex`.
vx_status kelvra_mpp_cad_place_on_wire(kelvra_mpp& store, int e, kelvra_mpp_target target, bool split, bool& placed);

// Ends edge e at vertex p, which was just placed on it, and answers the new edge from there to its former second end.
int kelvra_mpp_cad_divide_edge(kelvra_mpp& store, int e, int p);

// Gives `to` the position and the location list of `from`. The location records are shared, and keep their owner.
void kelvra_mpp_cad_copy_vertex(kelvra_mpp& store, int from, int to);
// Puts vertex `to` where the newest vertex is, hands it that one's locations, and drops the newest vertex.
void kelvra_mpp_cad_adopt_newest_vertex(kelvra_mpp& store, int to);
