/*
 * Rewires the triangle mesh in place for its two elementary changes, the edge flip and the merging
 * of one vertex into another, and judges vertex moves by signed (u,v) areas before and after. The
 * tested flip and the collapse check first and write afterwards, so a refusal leaves the
 * connectivity as it was. Triangle number 0 stands for none. A flip reuses the slots of its two
 * triangles, whereas a collapse marks two triangles and a vertex as removed and leaves their slots
 * in place.
 */
#include "mesh2d/operators.h"

#include <cmath>

#include "mesh2d/measures.h"

namespace {

constexpr double kLeastFlipArea = 1e-8;
// Times the smaller side of the boundary's box: a triangle of less area has no orientation to speak of.
constexpr double kFlatAreaFactor = 1e-9;

// Once a flip is applied, the cached values of its triangles describe the old corners. The quality
// is renewed at once, the normal only marked stale.
void cache_flipped_quality(kelvra_mesh2d& mesh, int t) {
  const auto [a, b, c] = mesh.triangles[t].vertices;
  kelvra_mesh2d_triangle_cache& cache = mesh.triangle_caches[t];
  cache.normal_valid = false;
  cache.quality = kelvra_mesh2d_triangle_shape_3d(mesh.xyz(a), mesh.xyz(b), mesh.xyz(c), mesh.uv_area(a, b, c));
}

struct area_change {
  double before, after;
};

area_change area_change_of(const kelvra_mesh2d& mesh, int t, int v, const vec2& new_uv) {
  const auto [a, b, c] = mesh.triangles[t].vertices;
  const auto place = [&](int w) -> const vec2& { return w == v ? new_uv : mesh.uv(w); };
  return {mesh.uv_area(a, b, c), mesh2d_area(place(a), place(b), place(c))};
}

// Finds the two triangles that the collapse removes. False unless there are two, and the others stay unfolded.
bool plan_collapse(const kelvra_mesh2d& mesh, int from, int to, const vx_vector<int>& ball, bool allow_flat,
                   std::array<int, 2>& doomed) {
  size_t count = 0;
  for (const int t : ball) {
    if (mesh.triangles[t].has_vertex(to)) {
      if (count == doomed.size()) return false;
      doomed[count++] = t;
      continue;
    }
    // The product is negative when the sign changes: 2e-3 turning into -1e-3 refuses, while two
    // negative areas pass, as that triangle was folded already. A product of 0 is left to
    // `allow_flat`.
    const auto [before, after] = area_change_of(mesh, t, from, mesh.uv(to));
    if (allow_flat ? before * after < 0 : before * after <= 0) return false;
  }
  // If the ball held only the two doomed triangles, none would be left to take over their edges.
  return count == doomed.size() && ball.size() > count;
}

// Deletes triangle t of the edge from-to, and makes neighbours of the triangles on its two other edges.
void close_over(kelvra_mesh2d& mesh, int t, int from, int to) {
  // Unpairing comes first, while t still has its corners and neighbours, so that no partner stays
  // paired with a deleted triangle.
  kelvra_mesh2d_unpair(mesh, t);
  kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
  // Edge i lies opposite corner i. With x as the third corner, the edge opposite `from` is to-x,
  // which stays, and the edge opposite `to` is from-x, which comes to lie on it.
  const int staying_edge = triangle.corner_of(from), moving_edge = triangle.corner_of(to);
  const int staying = triangle.neighbours[staying_edge], moving = triangle.neighbours[moving_edge];

  kelvra_mesh2d_triangle& moved = mesh.triangles[moving];
  if (const int k = moved.edge_to(t); k >= 0) {
    moved.neighbours[k] = staying;
    moved.edge_type[k] = triangle.edge_type[staying_edge];
  }
  mesh.triangles[staying].replace_neighbour(t, moving);

  // Covers the case where to-x has no triangle beyond it. `moving` still has `from` as a corner
  // here and receives `to` when the caller renames.
  mesh.vertices[to].triangle = moving;
  for (const int k : {std::min(staying_edge, moving_edge), std::max(staying_edge, moving_edge)}) {
    const int n = triangle.neighbours[k];
    if (n == 0) continue;
    for (const int v : mesh.triangles[n].vertices) mesh.vertices[v].triangle = n;
  }
  triangle.vertices[0] = 0;
}

}  // namespace

void kelvra_mesh2d_apply_flip(kelvra_mesh2d& mesh, const kelvra_mesh2d_diamond& d) {
  kelvra_mesh2d_triangle &t = mesh.triangles[d.t], &n = mesh.triangles[d.n];
  struct outer_edge {
    int neighbour;
    mesh2d_edge_type type;
  };
  const auto edge = [](const kelvra_mesh2d_triangle& of, int k) {
    return outer_edge{of.neighbours[k], of.edge_type[k]};
  };
  // In t, c-a is opposite b and a-b opposite c; in n, b-w is opposite c and w-c opposite b. All
  // four are copied before the writes below overwrite them.
  const outer_edge ca = edge(t, mesh2d_next(d.k)), ab = edge(t, mesh2d_prev(d.k));
  const outer_edge bw = edge(n, mesh2d_next(d.j)), wc = edge(n, mesh2d_prev(d.j));

  t.vertices = {d.a, d.w, d.c};
  t.neighbours = {wc.neighbour, ca.neighbour, d.n};
  t.edge_type = {wc.type, ca.type, mesh2d_edge_type::none};
  t.forget_circle();

  n.vertices = {d.a, d.b, d.w};
  n.neighbours = {bw.neighbour, d.t, ab.neighbour};
  n.edge_type = {bw.type, mesh2d_edge_type::none, ab.type};
  n.forget_circle();

  // Only w-c and a-b pass from one triangle to the other, so only the triangles beyond them hold
  // an outdated number.
  mesh.triangles[wc.neighbour].replace_neighbour(d.n, d.t);
  mesh.triangles[ab.neighbour].replace_neighbour(d.t, d.n);
  // t has lost b and n has lost c, so those two vertices could otherwise point to a triangle they
  // are no longer in.
  mesh.vertices[d.a].triangle = mesh.vertices[d.w].triangle = mesh.vertices[d.c].triangle = d.t;
  mesh.vertices[d.b].triangle = d.n;
}

bool kelvra_mesh2d_flip_edge(kelvra_mesh2d& mesh, int t, int k) {
  const int n = mesh.triangles[t].neighbours[k];
  if (n == 0) return false;
  const bool is_diagonal = mesh.partner(t) == n;
  if (!is_diagonal && mesh.triangles[t].is_constrained(k)) return false;
  const kelvra_mesh2d_diamond diamond = kelvra_mesh2d_diamond_at(mesh, t, k);
  if (!kelvra_mesh2d_flip_keeps_areas(mesh, diamond, kLeastFlipArea)) return false;
  if (!kelvra_mesh2d_flip_keeps_seam(mesh, diamond)) return false;

  kelvra_mesh2d_apply_flip(mesh, diamond);
  // The flip has reset the type of the shared edge and made it edge 2 of t, whatever k was, so the
  // pair is formed anew there.
  if (is_diagonal) kelvra_mesh2d_pair(mesh, t, mesh.triangles[t].edge_to(n));
  if (!mesh.triangle_caches.empty()) {
    cache_flipped_quality(mesh, t);
    cache_flipped_quality(mesh, n);
  }
  return true;
}

vx_status kelvra_mesh2d_collapse_vertex(kelvra_mesh2d& mesh, int from, int to, const vx_vector<int>* ball,
                                        bool allow_flat, bool& collapsed) {
  collapsed = false;
  if (from <= mesh.boundary_vertex_count) return VX_OK;
  vx_vector<int> own_ball;
  if (!ball) {
    VX_TRY(kelvra_mesh2d_vertex_ball(mesh, from, own_ball));
    ball = &own_ball;
  }
  std::array<int, 2> doomed{};
  if (!plan_collapse(mesh, from, to, *ball, allow_flat, doomed)) return VX_OK;

  // Closing looks up the corner `from`, so it must precede the renaming. The ball still lists the
  // deleted triangles, whose first corner of 0 the renaming leaves alone.
  for (const int t : doomed) close_over(mesh, t, from, to);
  for (const int t : *ball) {
    std::ranges::replace(mesh.triangles[t].vertices, from, to);
    kelvra_mesh2d_forget_shape(mesh, t);
  }
  mesh.vertices[from].flags.set(mesh2d_vertex_flag::removed);
  mesh.vertices[from].triangle = 0;
  collapsed = true;
  return VX_OK;
}

bool kelvra_mesh2d_ball_move_valid(kelvra_mesh2d& mesh, int v, const vec2& uv, std::span<const int> ball) {
  if (mesh.vertices[v].flags.none(mesh2d_vertex_flag::inserted)) return false;
  for (const int t : ball) {
    const auto [before, after] = area_change_of(mesh, t, v, uv);
    // For a folded triangle, -2 to -1 passes and -2 to -3 is refused, although both products are
    // positive.
    if (before * after < 0 || (before < 0 && after < before)) return false;
    mesh.triangles[t].forget_circle();
  }
  return true;
}

bool kelvra_mesh2d_ball_orientation_kept(const kelvra_mesh2d& mesh, int v, const vec2& uv, std::span<const int> ball) {
  // With a box of 2 by 0.5 the limit is 5e-10: a triangle going from 3e-10 to -1 is overlooked,
  // one going from 1e-3 to -1e-3 fails the test.
  const double flat = kFlatAreaFactor * std::min(mesh.box.extent().x, mesh.box.extent().y);
  return std::ranges::none_of(ball, [&](int t) {
    const auto [before, after] = area_change_of(mesh, t, v, uv);
    return std::abs(before) >= flat && std::abs(after) >= flat && before * after < 0;
  });
}
