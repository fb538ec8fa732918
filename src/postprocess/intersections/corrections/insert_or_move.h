// Gives the mesh of a face a vertex at a wanted point.
#pragma once

#include <optional>

#include "postprocess/intersections/corrections/corrections.h"
#include "postprocess/intersections/insertion.h"

struct kelvra_mpp_element_projection {
  kelvra_mpp_face_point point;
  bool is_closer = false;  // than the corner from which the search set out
};

// Projects v onto the face of element t, from the nearest corner. Nothing for a frozen element, one without a face, and
// when the search fails.
std::optional<kelvra_mpp_element_projection> kelvra_mpp_intersection_project_on_element_face(const kelvra_mpp& store,
                                                                                             int v, int t);

struct kelvra_mpp_wanted_point {
  int source = 0;   // the vertex that it is to face
  int element = 0;  // the intersecting triangle, on whose face it lies
  kelvra_mpp_face_point point;
  int holder = 0;  // the triangle of that face that contains it; 0 when there is none
};

// Moves the nearest corner of the holder to the point or, if `may_insert`, inserts it. With `fine`, a point close to a
// CAD edge still goes inside the triangle. `vertex` is the one moved or made, else 0. The grids are kept up to date.
vx_status kelvra_mpp_intersection_insert_or_move(kelvra_mpp& store, const kelvra_mpp_wanted_point& wanted,
                                                 bool may_insert, bool fine, const kelvra_mpp_prevention_params& params,
                                                 int& vertex);
