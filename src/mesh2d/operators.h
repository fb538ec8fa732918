// The elementary changes of the working mesh. Each keeps neighbours, edge types and vertex triangles exact.
#pragma once

#include <algorithm>
#include <span>

#include "mesh2d/mesh2d.h"

// Two neighbours t = (a, b, c) and n = (w, c, b). Their quadrilateral is (a, b, w, c), with the diagonal b-c.
struct kelvra_mesh2d_diamond {
  int t, k;  // k: the corner of a in t
  int n, j;  // j: the corner of w in n
  int a, b, c, w;
};

// Triangle t must have a neighbour across edge k, which must have t for a neighbour.
inline kelvra_mesh2d_diamond kelvra_mesh2d_diamond_at(const kelvra_mesh2d& mesh, int t, int k) {
  const std::array<int, 3>& corners = mesh.triangles[t].vertices;
  const int n = mesh.triangles[t].neighbours[k];
  const int j = mesh.triangles[n].edge_to(t);
  return {t, k, n, j, corners[k], corners[mesh2d_next(k)], corners[mesh2d_prev(k)], mesh.triangles[n].vertices[j]};
}

// A flip may make a triangle smaller than `min_area` in (u,v) only if it removes one that is no larger.
inline bool kelvra_mesh2d_flip_keeps_areas(const kelvra_mesh2d& mesh, const kelvra_mesh2d_diamond& d, double min_area) {
  const double smallest = std::min(mesh.uv_area(d.a, d.w, d.c), mesh.uv_area(d.a, d.b, d.w));
  return smallest >= min_area || std::min(mesh.uv_area(d.a, d.b, d.c), mesh.uv_area(d.b, d.w, d.c)) <= smallest;
}

// A flip must not make its new edge a-w lie in space on another edge of the same two points (a periodic face's seam).
inline bool kelvra_mesh2d_flip_keeps_seam(const kelvra_mesh2d& mesh, const kelvra_mesh2d_diamond& d) {
  return !kelvra_mesh2d_lies_on_other_images(mesh, d.a, d.w);
}

// Makes t = (a, w, c) and n = (a, b, w), unconditionally. Leaves `quad_partner` and `triangle_caches` to the caller.
void kelvra_mesh2d_apply_flip(kelvra_mesh2d& mesh, const kelvra_mesh2d_diamond& d);

// Flips edge k of t unless it is constrained or the areas forbid it. A quadrilateral whose diagonal is flipped stays
// one; other pairings of the two triangles are the caller's to redo.
bool kelvra_mesh2d_flip_edge(kelvra_mesh2d& mesh, int t, int k);

// Merges vertex `from` into its neighbour `to`, unless it is fixed or a triangle would fold (or flatten, without
// `allow_flat`). `ball` is that of `from`, or null. A quadrilateral that loses a triangle is dissolved.
vx_status kelvra_mesh2d_collapse_vertex(kelvra_mesh2d& mesh, int from, int to, const vx_vector<int>* ball,
                                        bool allow_flat, bool& collapsed);

// Whether the inserted vertex v can move to `uv` without folding a triangle of its ball or worsening a folded one.
// Forgets the triangles' circles, in view of the move.
bool kelvra_mesh2d_ball_move_valid(kelvra_mesh2d& mesh, int v, const vec2& uv, std::span<const int> ball);

// A milder test, which overlooks triangles that are nearly flat before or after the move.
bool kelvra_mesh2d_ball_orientation_kept(const kelvra_mesh2d& mesh, int v, const vec2& uv, std::span<const int> ball);
