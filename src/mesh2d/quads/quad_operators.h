// Local operators that make quadrilaterals out of lone triangles. Each is one scan of the triangles, in their order.
// The mesh must have its neighbours, its pairings and its caches. Declining is not an error.
#pragma once

#include "mesh2d/optimise/optimise.h"
#include "mesh2d/quads/elements.h"

// What the operators work on and by. They mark what they change with `*stamp`, unless that is null.
struct kelvra_mesh2d_quad_job {
  kelvra_mesh2d& mesh;
  const int* stamp;
  const kelvra_mesh2d_quad_limits& limits;
  const kelvra_mesh2d_flip_params& flips;

  bool accepts(const kelvra_mesh2d_quad& quad, mesh2d_quad_place place = mesh2d_quad_place::interior) const {
    return kelvra_mesh2d_quad_acceptable(mesh, quad, limits, place);
  }

  void stamp_vertex(int v) const {
    if (stamp) mesh.vertex_change_stamps[v] = *stamp;
  }
  // With its vertices.
  void stamp_triangle(int t) const {
    if (stamp) kelvra_mesh2d_stamp_change(mesh, t, *stamp);
  }
  // Stamps a triangle, but not its vertices, and forgets its quality.
  void renew_triangle(int t) const {
    if (!stamp) return;
    mesh.triangle_caches[t].change_stamp = *stamp;
    mesh.triangle_caches[t].quality = 0;
  }
  // Stamps triangles and their vertices, and forgets their qualities.
  void renew(std::initializer_list<int> triangles) const {
    for (const int t : triangles) {
      renew_triangle(t);
      stamp_triangle(t);
    }
  }
};

// Pairs lone neighbours, the squarest first.
vx_status kelvra_mesh2d_pair_triangles(const kelvra_mesh2d_quad_job& job);
// Splits the quadrilaterals that the limits refuse (locked ones only when concave), and tries their other diagonal.
vx_status kelvra_mesh2d_dissolve_invalid_quads(const kelvra_mesh2d_quad_job& job);

// A quadrilateral with lone triangles on two opposite sides, or on two sides that meet, becomes two quadrilaterals.
vx_status kelvra_mesh2d_repair_opposite_triangles(const kelvra_mesh2d_quad_job& job);
vx_status kelvra_mesh2d_repair_corner_triangles(const kelvra_mesh2d_quad_job& job);
// Cuts the pentagon of a lone triangle and a quadrilateral anew, unless every other cut is worse.
vx_status kelvra_mesh2d_shift_triangle(const kelvra_mesh2d_quad_job& job);

// Each removes the vertices that have around them: three or four lone triangles; three and a quadrilateral; two and a
// quadrilateral; one and two quadrilaterals.
vx_status kelvra_mesh2d_remove_vertex_all_triangles(const kelvra_mesh2d_quad_job& job);
vx_status kelvra_mesh2d_remove_vertex_three_triangles(const kelvra_mesh2d_quad_job& job);
vx_status kelvra_mesh2d_remove_vertex_two_triangles(const kelvra_mesh2d_quad_job& job);
vx_status kelvra_mesh2d_remove_vertex_one_triangle(const kelvra_mesh2d_quad_job& job);
// Merges two neighbouring vertices that each have a lone triangle and three quadrilaterals; both triangles go.
vx_status kelvra_mesh2d_merge_triangle_vertices(const kelvra_mesh2d_quad_job& job);

// Closes the first quadrilateral that has two opposite corners of three quadrilaterals each.
vx_status kelvra_mesh2d_collapse_quad_diagonal(const kelvra_mesh2d_quad_job& job);
// Splits a vertex of six elements where two lone triangles meet tip to tip. Compacts the mesh first, which renumbers
// it.
vx_status kelvra_mesh2d_split_vertex(const kelvra_mesh2d_quad_job& job);

// All of the above in a fixed order. Every unlocked quadrilateral that is left is within the limits.
vx_status kelvra_mesh2d_optimise_sequence(const kelvra_mesh2d_quad_job& job);

// Pushes the lone triangles that touch the boundary inwards, and locks the quadrilaterals that take their place.
vx_status kelvra_mesh2d_avoid_boundary_triangles(const kelvra_mesh2d_quad_job& job);
