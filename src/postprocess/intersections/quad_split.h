// The intersection tests know only triangles, so quadrangles are cut in two for the time of the prevention.
#pragma once

#include "postprocess/store.h"

struct kelvra_mpp_split_quad {
  int first = 0;  // the half that keeps the quadrangle's id
  int second = 0;
  std::array<int, 4> corners;  // the diagonal joins corners 0 and 2
  std::array<int, 4> corner_locations;
  kelvra_mpp_id_list<2> locations;  // of the quadrangle
  int built_location_count = 0;
};

// Whether the host wants no triangles on the face of element t.
bool kelvra_mpp_intersection_wants_quadrangles(const kelvra_mpp& store, int t);

// Cuts quadrangle t for good along the diagonal from its corner `start`, 0 or 1: t keeps one half and the other is
// added last.
void kelvra_mpp_cut_quadrangle(kelvra_mpp& store, int t, int start);

// Cuts every quadrangle along the diagonal that bends it less, and lists them in `quads`. VX_ERROR, with some of them
// cut, when the host asks to stop.
vx_status kelvra_mpp_intersection_split_quads(kelvra_mpp& store, vx_vector<kelvra_mpp_split_quad>& quads);

// Joins the halves of which neither is `touched_by_prevention` and, where the host wants quadrangles only, all that
// still fit and do not intersect. The quadrangle may then start at another corner. Fails when two untouched halves no
// longer fit.
vx_status kelvra_mpp_intersection_merge_quads(kelvra_mpp& store, const vx_vector<kelvra_mpp_split_quad>& quads);
