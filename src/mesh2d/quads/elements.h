// The working mesh seen as lone triangles and quadrilaterals, and what the operators on those share.
#pragma once

#include <initializer_list>

#include "mesh2d/delaunay/cavity.h"
#include "mesh2d/measures.h"

// A corner limit that every corner meets.
inline constexpr double kMesh2dAnyCorner = 1.1;
// Asks nothing of a quadrilateral but that it be convex.
inline constexpr kelvra_mesh2d_quad_limits kMesh2dConvexQuads{.max_corner_cos = {kMesh2dAnyCorner, 0},
                                                              .check_convex_uv = true};

inline bool mesh2d_is_lone(const kelvra_mesh2d& mesh, int t) { return mesh.partner(t) == 0 && mesh.is_usable(t); }
inline bool mesh2d_is_layer(const kelvra_mesh2d& mesh, int t) { return mesh.triangles[t].lock == mesh2d_lock::layer; }
inline bool mesh2d_is_unlocked(const kelvra_mesh2d& mesh, int t) { return mesh.triangles[t].lock == mesh2d_lock::none; }
inline bool mesh2d_is_fixed(const kelvra_mesh2d& mesh, int v) { return v <= mesh.boundary_vertex_count; }
inline bool mesh2d_is_layer_vertex(const kelvra_mesh2d& mesh, int v) {
  return mesh.vertices[v].layer_mark != mesh2d_layer_mark::none;
}
inline bool mesh2d_is_free_vertex(const kelvra_mesh2d& mesh, int v) {
  return !mesh2d_is_fixed(mesh, v) && !mesh2d_is_layer_vertex(mesh, v);
}

// Calls `visit(t)`, which returns a status, for each triangle that is lone when its turn comes, new ones included.
template <class Visit>
vx_status mesh2d_for_each_lone_triangle(const kelvra_mesh2d& mesh, Visit visit) {
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    if (mesh2d_is_lone(mesh, t)) VX_TRY(visit(t));
  }
  return VX_OK;
}

// The rest is about the quadrilateral of a paired triangle t. Its corners start from the one that t alone has.
inline kelvra_mesh2d_quad mesh2d_corners(const kelvra_mesh2d& mesh, int t) {
  return kelvra_mesh2d_pair_quad(mesh, t, mesh.partner_edge(t));
}

// The same corners, starting from v, which is one of them.
inline kelvra_mesh2d_quad mesh2d_corners_from(const kelvra_mesh2d& mesh, int t, int v) {
  kelvra_mesh2d_quad corners = mesh2d_corners(mesh, t);
  std::rotate(corners.begin(), std::ranges::find(corners, v), corners.end());
  return corners;
}

// What lies beyond the sides; side i ends at corner i.
std::array<int, 4> mesh2d_side_neighbours(const kelvra_mesh2d& mesh, int t);

inline bool mesh2d_is_half_of(const kelvra_mesh2d& mesh, int half, int t) {
  return half == t || half == mesh.partner(t);
}

// Splits the quadrilateral along its other diagonal, if the areas allow.
bool mesh2d_turn_diagonal(kelvra_mesh2d& mesh, int t);

// The first edge of a triangle that leads to a or b, or -1.
int mesh2d_edge_to_either(const kelvra_mesh2d& mesh, int t, int a, int b);

// The elements around a vertex, counter-clockwise, each named by its first triangle there. A workspace.
struct kelvra_mesh2d_star {
  vx_vector<int> ball;
  vx_vector<int> elements;
  vx_vector<int> lone;  // the positions of the lone triangles among the elements
  bool in_domain = false;
  bool touches_layer = false;

  vx_status collect(const kelvra_mesh2d& mesh, int v);

  // Whether exactly these make a full turn of the domain.
  bool consists_of(int triangles, int quads) const {
    return in_domain && vx_count(lone) == triangles && vx_count(elements) == triangles + quads;
  }
  int element(int position) const { return elements[position % elements.size()]; }
  int lone_triangle(int i) const { return elements[lone[i]]; }
};

// Where the surface is at a scaled (u,v), and which way it faces there: su x sv, not normalised, the way a
// counter-clockwise triangle in (u,v) faces.
struct kelvra_mesh2d_surface_sample {
  vec3 xyz, up;
};
vx_status kelvra_mesh2d_sample_surface(kelvra_mesh2d& mesh, vec2 uv, kelvra_mesh2d_surface_sample& sample);

// Moves a vertex over the surface, unless that would fold a triangle of its ball.
vx_status kelvra_mesh2d_move_vertex(kelvra_mesh2d& mesh, int v, vec2 uv, const vx_vector<int>& ball, bool& moved);

// Inserts a vertex among the triangles of the cavity's zone. `v` is 0 when it does not fit; nothing has changed then.
vx_status kelvra_mesh2d_insert_point(kelvra_mesh2d& mesh, kelvra_mesh2d_cavity& cavity, vec2 uv, float tolerance,
                                     int& v);

// The same within just these triangles, with the walk starting at `start`. The caller clears the zones when it is done.
vx_status kelvra_mesh2d_insert_point_among(kelvra_mesh2d& mesh, std::span<const int> triangles, int start, vec2 uv,
                                           int& v);
