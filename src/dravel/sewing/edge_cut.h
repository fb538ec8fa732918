// Giving an edge a vertex where the end of another line touches it.
#pragma once

#include "dravel/model/model.h"

// Whether every curve of the edge can be split at the place nearest to a point.
bool dravel_edge_can_be_cut(const dravel_curve& curve, vec3 xyz);

struct dravel_edge_cut {
  int pieces = 0;     // made, one per curve that was split
  bool sound = true;  // every curve was split, and the new pieces join the same points
};

// Splits every curve of the edge there, merges the cuts with a global point, and makes one edge of the new pieces.
// `discrete` tells that the point comes from a tessellation.
dravel_edge_cut dravel_cut_edge(const dravel_curve& curve, vec3 xyz, int global_point, bool discrete);
