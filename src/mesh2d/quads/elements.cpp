/*
 * Answers questions about paired triangles and the elements around a vertex, and moves or inserts
 * vertices on the surface. Both kinds of edit test the place in (u,v) first, evaluate the surface
 * next and store the point last, so a refusal or a failed evaluation leaves the geometry as it
 * was. A refusal is no error: it returns VX_OK and shows only in `moved` or `v`.
 */
#include "mesh2d/quads/elements.h"

#include "mesh2d/operators.h"
#include "mesh2d/point.h"

std::array<int, 4> mesh2d_side_neighbours(const kelvra_mesh2d& mesh, int t) {
  const int partner = mesh.partner(t), k = mesh.partner_edge(t), j = mesh.partner_edge(partner);
  const std::array<int, 3>&own = mesh.triangles[t].neighbours, &other = mesh.triangles[partner].neighbours;
  // Edge k lies across from vertex k, so with k = 0 edge 1 ends at vertex 0, which is corner 0,
  // and edge 2 starts there.
  return {own[mesh2d_next(k)], own[mesh2d_prev(k)], other[mesh2d_next(j)], other[mesh2d_prev(j)]};
}

bool mesh2d_turn_diagonal(kelvra_mesh2d& mesh, int t) {
  const int k = mesh.partner_edge(t);
  return k >= 0 && kelvra_mesh2d_flip_edge(mesh, t, k);
}

int mesh2d_edge_to_either(const kelvra_mesh2d& mesh, int t, int a, int b) {
  for (int k = 0; k < 3; ++k) {
    if (const int n = mesh.triangles[t].neighbours[k]; n == a || n == b) return k;
  }
  return -1;
}

vx_status kelvra_mesh2d_star::collect(const kelvra_mesh2d& mesh, int v) {
  VX_TRY(kelvra_mesh2d_vertex_ball(mesh, v, ball));
  elements.clear();
  lone.clear();
  in_domain = true;
  touches_layer = false;
  for (const int t : ball) {
    in_domain &= mesh.is_usable(t);
    touches_layer |= mesh2d_is_layer(mesh, t);
    const int partner = mesh.partner(t);
    // The front is compared as well because the ball may start inside a quadrilateral. With ball
    // 4, 7, 9, 8, 5 and pairs 4-5 and 7-9, the elements are 4, 7, 8 and `lone` holds position 2.
    if (!elements.empty() && (partner == elements.back() || partner == elements.front())) continue;
    if (partner == 0) lone.push_back(vx_count(elements));
    elements.push_back(t);
  }
  return VX_OK;
}

vx_status kelvra_mesh2d_sample_surface(kelvra_mesh2d& mesh, vec2 uv, kelvra_mesh2d_surface_sample& sample) {
  kelvra_mesh2d_surface_eval& eval = mesh.surface_eval;
  eval.move_to(mesh.to_raw(uv));
  vec3 su, sv;
  VX_TRY(kelvra_mesh2d_surface_eval_derivatives(eval, su, sv));
  VX_TRY(kelvra_mesh2d_surface_eval_point(eval, sample.xyz));
  sample.up = cross(su, sv);
  return VX_OK;
}

vx_status kelvra_mesh2d_move_vertex(kelvra_mesh2d& mesh, int v, vec2 uv, const vx_vector<int>& ball, bool& moved) {
  moved = false;
  if (!kelvra_mesh2d_ball_move_valid(mesh, v, uv, ball)) return VX_OK;
  kelvra_mesh2d_point point;
  VX_TRY(kelvra_mesh2d_eval_point(mesh, uv, point));
  kelvra_mesh2d_set_vertex(mesh, v, point);
  // Every triangle of the ball has v as a corner, so shapes remembered from the old position no
  // longer hold.
  for (const int t : ball) kelvra_mesh2d_forget_shape(mesh, t);
  moved = true;
  return VX_OK;
}

vx_status kelvra_mesh2d_insert_point(kelvra_mesh2d& mesh, kelvra_mesh2d_cavity& cavity, vec2 uv, float tolerance,
                                     int& v) {
  v = 0;
  cavity.vertex = kelvra_mesh2d_add_vertex(mesh, uv, {});
  // Locating comes first, as the surface need not exist outside the face.
  const bool fits = kelvra_mesh2d_locate_point(mesh, cavity, tolerance, true);
  kelvra_mesh2d_point point;
  const vx_status status = fits ? kelvra_mesh2d_eval_point(mesh, uv, point) : VX_OK;
  if (!fits || status != VX_OK) {
    // The new vertex is the last one, so cutting the count to one below its number removes just
    // that.
    kelvra_mesh2d_resize(mesh, cavity.vertex - 1, mesh.triangle_count());
    return status;
  }
  v = cavity.vertex;
  kelvra_mesh2d_set_vertex(mesh, v, point);
  mesh.vertices[v].flags.set(mesh2d_vertex_flag::inserted);
  return kelvra_mesh2d_insert_vertex(mesh, cavity);
}

vx_status kelvra_mesh2d_insert_point_among(kelvra_mesh2d& mesh, std::span<const int> triangles, int start, vec2 uv,
                                           int& v) {
  constexpr float kLeastArea = 1e-6f;
  kelvra_mesh2d_cavity cavity;
  cavity.start = start;
  cavity.zone = kelvra_mesh2d_next_zone(mesh);
  for (const int t : triangles) {
    // Entries of 0 are allowed, such as the partner of a lone triangle.
    if (t != 0) mesh.triangles[t].zone = cavity.zone;
  }
  return kelvra_mesh2d_insert_point(mesh, cavity, uv, kLeastArea, v);
}
