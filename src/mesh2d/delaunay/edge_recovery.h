// Making one segment an edge of the triangulation, by flipping the edges that cross it.
#pragma once

#include "mesh2d/delaunay/boundary.h"
#include "mesh2d/optimise/flip_criteria.h"

struct kelvra_mesh2d_edge_request {
  kelvra_mesh2d_segment edge;
  kelvra_mesh2d_segment permitted;  // an edge that is stepped over when it faces an end of `edge`
  float probability = 0;            // of trying each flip further along the segment; 0 tries all, as 1 does
  mesh2d_edge_type type = mesh2d_edge_type::none;  // given to the edge, unless none
};

// `found` tells whether the edge is there afterwards. VX_ERROR for a corrupt triangulation.
vx_status kelvra_mesh2d_recover_edge(kelvra_mesh2d& mesh, const kelvra_mesh2d_edge_request& request,
                                     const kelvra_mesh2d_flip_params& params, bool& found);
