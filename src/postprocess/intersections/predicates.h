// Contacts of segments and triangles in space. Touching counts, within tolerances that follow the size of the figures.
#pragma once

#include <array>

#include "util/vec.h"

struct kelvra_mpp_triangle {
  std::array<vec3, 3> corners;
  const vec3* normal = nullptr;  // the unit vector along (c - a) x (b - a); null to have it computed when needed
};

enum class kelvra_mpp_contact : int {
  none = 0,
  crossing = 1,
  coplanar = 2,     // they overlap in a common plane
  shared_side = 3,  // the edge is a side of the triangle; or two triangles fold onto each other along their common side
  shared_vertex = 4  // the edge starts at a corner and runs into the triangle
};

// `none`, `crossing` or `coplanar`. `tolerance` widens the boxes of the first, quick rejection. With `touching`, an end
// that misses the triangle's plane by a rounding error still reaches it.
kelvra_mpp_contact kelvra_mpp_intersection_segment_triangle(const kelvra_mpp_triangle& triangle, vec3 d, vec3 e,
                                                            double tolerance, bool touching);

// Whether they overlap once the segment is projected onto the triangle's plane.
bool kelvra_mpp_intersection_segment_triangle_coplanar(const kelvra_mpp_triangle& triangle, vec3 d, vec3 e);

// In a common plane only sides that meet count: a triangle wholly inside the other is not found.
bool kelvra_mpp_intersection_triangle_pair(const kelvra_mpp_triangle& first, const kelvra_mpp_triangle& second,
                                           double tolerance);
