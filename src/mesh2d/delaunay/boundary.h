// From the boundary's vertices and edges to a triangulation that holds them all and knows its inside.
#pragma once

#include "mesh2d/mesh2d.h"

// Inserts every vertex that is neither inserted nor held back, then drops the bucket grid. VX_ERROR when one cannot be.
vx_status kelvra_mesh2d_triangulate_boundary(kelvra_mesh2d& mesh);

// Flips until every edge of `edge_hash` is present and typed. VX_ERROR when one stays missing, as where edges cross.
// A resilient mesh makes one more attempt if `allow_retry`.
vx_status kelvra_mesh2d_recover_boundary(kelvra_mesh2d& mesh, bool allow_retry);

// Gives every triangle its region. VX_ERROR when the domain reaches a corner of the working square.
vx_status kelvra_mesh2d_extract_domain(kelvra_mesh2d& mesh);

struct kelvra_mesh2d_segment {
  int a = 0, b = 0;  // vertices
};

// Whether the two cross or touch in (u,v).
bool kelvra_mesh2d_segments_cross(const kelvra_mesh2d& mesh, kelvra_mesh2d_segment first, kelvra_mesh2d_segment second);

// Flips until both segments are edges, sparing each while recovering the other, and sparing the triangles of zone
// `label`. `missing` counts those that could not be recovered.
vx_status kelvra_mesh2d_recover_segment(kelvra_mesh2d& mesh, kelvra_mesh2d_segment first, kelvra_mesh2d_segment second,
                                        int label, int& missing);
