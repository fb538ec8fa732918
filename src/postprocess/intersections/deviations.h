// How far the mesh strays from the CAD. Distances are squared unless stated; what cannot be measured is 0.
#pragma once

#include <optional>

#include "postprocess/store.h"

// The largest distance from a wire edge to the support points of the wire between its ends.
double kelvra_mpp_intersection_wire_edge_deviation(const kelvra_mpp& store, int e);

// For side k of triangle t, where it lies on a CAD edge of the triangle's face: the largest distance from the side to
// the support points between its ends, on the use of the edge whose curve the side follows, which only a split can bring
// nearer; and the distance from a point to the polyline through the support points on the triangle's face.
double kelvra_mpp_intersection_side_curve_deviation(const kelvra_mpp& store, int t, int k);
double kelvra_mpp_intersection_side_curve_distance(const kelvra_mpp& store, int t, int k, vec3 point);

// Whether the curves under two mesh edges, on the CAD edges of the faces given, come within `reach2` of each other:
// the polylines through their support points, from end to end. False where either has none.
bool kelvra_mpp_intersection_edge_curves_meet(const kelvra_mpp& store, int e1, const vornix_cad_face* face1, int e2,
                                              const vornix_cad_face* face2, double reach2);

// From the middle of side k of triangle t to the surface point at the middle of its (u, v) segment.
vx_status kelvra_mpp_intersection_midpoint_deviation(const kelvra_mpp& store, int t, int k, double& deviation);

// Not squared. Nothing for an element without a valid normal.
std::optional<double> kelvra_mpp_intersection_plane_distance(const kelvra_mpp& store, vec3 point, int t);
