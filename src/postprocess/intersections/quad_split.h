// The intersection tests know only triangles, so quadrangles are cut in two for the time of the prevention.
#pragma once

#include "postprocess/store.h"

struct kelvra_mpp_split_quad {
  int first = 0;  // the half that keeps the quadrangle's id
  int second = 0;
  kelvra_mpp_id_list<2> locations;  // of the quadrangle
  int built_location_count = 0;
};

// Cuts every quadrangle along the diagonal that bends it less.
vx_vector<kelvra_mpp_split_quad> kelvra_mpp_intersection_split_quads(kelvra_mpp& store);

// Joins the halves of which neither is `touched_by_prevention`; the quadrangle may then start at another corner. Fails
// when two such halves no longer fit.
vx_status kelvra_mpp_intersection_merge_quads(kelvra_mpp& store, const vx_vector<kelvra_mpp_split_quad>& quads);
