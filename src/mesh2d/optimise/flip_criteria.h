// Edge flips that decide for themselves whether they are worth making.
//
// Each takes edge k of triangle t = (a, b, c), a being vertex k, and the neighbour (b, w, c) across it. An accepted
// flip leaves t = (a, w, c) and the neighbour = (a, b, w). A refusal is not an error: the status is VX_OK and `flipped`
// is false. Typed edges are never flipped, and the quadrilateral pairing is left alone.
#pragma once

#include "util/status.h"

struct kelvra_mesh2d;

// A field left at 0 disables its test. Qualities are shape values: larger is worse.
struct kelvra_mesh2d_flip_params {
  double quality_ceiling = 0;    // triangles below this 3D quality count as good
  double quality_force = 0;      // a triangle worse than this forces a flip that passed the quality test
  double quality_factor = 0;     // improvement required of the worst 3D quality
  double uv_quality_factor = 0;  // improvement required of the worst (u,v) quality
  double deviation_factor = 0;   // improvement required of the diagonal's distance to the surface
  double length_factor = 0;      // improvement required of the diagonal's distance to unit metric length
  double min_uv_area = 0;        // a new triangle below this area must not be smaller than both old ones
  double min_fold = 0;           // least (cosine between the normals + 1) / 2 of the old and the new pair
  bool delaunay_first = false;   // a pair that fails the (u,v) circle test is flipped at once
  int skip_label = 0;            // triangles of this zone are left alone
};

// The parameters with which the optimisation drivers run the improving flip.
kelvra_mesh2d_flip_params kelvra_mesh2d_improving_flip_params(const kelvra_mesh2d& mesh);

// Flips when w lies strictly inside the circle of t in the averaged vertex metrics.
vx_status kelvra_mesh2d_flip_delaunay_metric(kelvra_mesh2d& mesh, int t, int k, const kelvra_mesh2d_flip_params& params,
                                             bool& flipped);

// Flips unless one of the tests that `params` enables refuses. VX_ERROR reports a corrupt adjacency.
vx_status kelvra_mesh2d_flip_if_criteria(kelvra_mesh2d& mesh, int t, int k, const kelvra_mesh2d_flip_params& params,
                                         bool& flipped);

// Flips when the shape, the diagonal's metric length or its distance to the surface gains by it. The edge must have a
// neighbour, neither triangle may be paired, and the mesh must hold the caches of kelvra_mesh2d_work_arrays.
vx_status kelvra_mesh2d_flip_if_better(kelvra_mesh2d& mesh, int t, int k, const kelvra_mesh2d_flip_params& params,
                                       bool& flipped);
