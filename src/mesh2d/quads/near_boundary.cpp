// Pushing lone triangles off the boundary, each into a neighbouring quadrilateral, which leaves one further inside.
#include <optional>

#include "mesh2d/operators.h"
#include "mesh2d/quads/quad_operators.h"
#include "mesh2d/sizing.h"

namespace {

constexpr int kMaxCycles = 20;
constexpr mesh2d_quad_place kNearBoundary = mesh2d_quad_place::near_boundary;

// Places to try for a new vertex, along the diagonal that ends at the inner vertex.
constexpr double kDiagonalFractions[] = {0.7, 0.8, 0.9};
// The place for one on a side, from the inner vertex.
constexpr double kSideFraction = 0.34;

// An edge of the lone triangle that leads from the boundary inwards, and the quadrilateral beyond it.
struct crossing {
  int t, edge;
  int foot, inner;                // the ends of the edge; the foot is on the boundary
  int third;                      // vertex of t
  int half;                       // of the quadrilateral, next to t
  int beside_foot, beside_inner;  // its other corners
  bool inner_follows_foot;        // in the quadrilateral

  // Takes corners in the order they have when the inner vertex follows the foot.
  kelvra_mesh2d_quad oriented(int a, int b, int c, int d) const {
    return inner_follows_foot ? kelvra_mesh2d_quad{a, b, c, d} : kelvra_mesh2d_quad{a, d, c, b};
  }
};

// A push that makes acceptable quadrilaterals.
struct push {
  crossing at;
  double shape;               // summed over those quadrilaterals
  std::optional<vec2> place;  // of the new vertex, if it takes one
};

std::optional<crossing> crossing_at(const kelvra_mesh2d& mesh, int t, int edge) {
  const kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
  const int half = triangle.neighbours[edge];
  if (mesh.partner(half) == 0 || mesh2d_is_layer(mesh, half)) return std::nullopt;
  const int third = triangle.vertices[edge];
  const auto [a, b, c, d] = mesh2d_corners_from(mesh, half, triangle.edge_end(edge));
  return mesh2d_is_fixed(mesh, a) ? crossing{t, edge, a, b, third, half, d, c, true}
                                  : crossing{t, edge, b, a, third, half, c, d, false};
}

int count_fixed(const kelvra_mesh2d& mesh, std::span<const int> vertices) {
  return static_cast<int>(std::ranges::count_if(vertices, [&](int v) { return mesh2d_is_fixed(mesh, v); }));
}

// Tries a vertex at `place` for the quadrilateral that it completes with t, and for the one `rest(vertex)` names.
template <class Rest>
std::optional<push> try_vertex(const kelvra_mesh2d_quad_job& job, const crossing& c, vec2 place, Rest rest) {
  kelvra_mesh2d& mesh = job.mesh;
  int v = 0;
  const vx_status status = kelvra_mesh2d_add_evaluated_vertex(mesh, place, v);
  vx_tolerate(status);
  if (status != VX_OK) return std::nullopt;

  const kelvra_mesh2d_quad grown = c.oriented(c.foot, c.third, c.inner, v), shrunk = rest(v);
  std::optional<push> found;
  if (job.accepts(grown, kNearBoundary) && job.accepts(shrunk, kNearBoundary)) {
    found = push{c, kelvra_mesh2d_quad_shape(mesh, grown) + kelvra_mesh2d_quad_shape(mesh, shrunk), place};
  }
  kelvra_mesh2d_resize(mesh, v - 1, mesh.triangle_count());
  return found;
}

void set_lock(kelvra_mesh2d& mesh, int t, mesh2d_lock lock) {
  mesh.triangles[t].lock = mesh.triangles[mesh.partner(t)].lock = lock;
}

void release(kelvra_mesh2d& mesh, int t) {
  if (mesh.partner(t) != 0) set_lock(mesh, t, mesh2d_lock::none);
  kelvra_mesh2d_unpair(mesh, t);
}

void pair_and_lock(kelvra_mesh2d& mesh, int t, int k) {
  kelvra_mesh2d_pair(mesh, t, k);
  set_lock(mesh, t, mesh2d_lock::near_boundary_quad);
}

int across_from(const kelvra_mesh2d& mesh, int t, int v) {
  return mesh.triangles[t].neighbours[mesh.triangles[t].corner_of(v)];
}

// Pairs t with the triangle from its edge to the new vertex v, which may take a flip of the edge that faces the end
// `pivot`. Returns the triangle beyond the new side from the foot to v, or 0 when there is no such side.
int grow_to_vertex(const kelvra_mesh2d_quad_job& job, const crossing& c, int v, int pivot) {
  kelvra_mesh2d& mesh = job.mesh;
  const auto next_door = [&] { return mesh.triangles[c.t].neighbours[c.edge]; };
  if (const int n = next_door(); !mesh.triangles[n].has_vertex(v) && mesh.partner(across_from(mesh, n, pivot)) == 0) {
    kelvra_mesh2d_flip_edge(mesh, n, mesh.triangles[n].corner_of(pivot));
  }
  job.renew({c.t, next_door()});
  if (!mesh.triangles[next_door()].has_vertex(v)) return 0;
  pair_and_lock(mesh, c.t, c.edge);
  return across_from(mesh, next_door(), c.inner);
}

// Pairs t with its first lone neighbour that has the vertices a and b and makes an acceptable quadrilateral.
bool pair_towards(const kelvra_mesh2d_quad_job& job, int t, int a, int b) {
  kelvra_mesh2d& mesh = job.mesh;
  for (int k = 0; k < 3; ++k) {
    const int n = mesh.triangles[t].neighbours[k];
    if (!mesh2d_is_lone(mesh, n) || mesh.triangles[t].is_constrained(k)) continue;
    if (!mesh.triangles[n].has_vertex(a) || !mesh.triangles[n].has_vertex(b)) continue;
    if (!job.accepts(kelvra_mesh2d_pair_quad(mesh, t, k), kNearBoundary)) continue;
    kelvra_mesh2d_pair(mesh, t, k);
    job.renew({t, n});
    return true;
  }
  return false;
}

// ---- A triangle with one vertex on the boundary: a new vertex within the quadrilateral ----

std::optional<push> kelvra_mesh2d_push_triangle_one_test(const kelvra_mesh2d_quad_job& job, const crossing& c) {
  const auto rest = [&](int v) { return c.oriented(c.beside_foot, c.foot, v, c.beside_inner); };
  for (const double fraction : kDiagonalFractions) {
    const vec2 place = lerp(job.mesh.uv(c.beside_foot), job.mesh.uv(c.inner), fraction);
    if (const auto found = try_vertex(job, c, place, rest)) return found;
  }
  return std::nullopt;
}

vx_status kelvra_mesh2d_push_triangle_one(const kelvra_mesh2d_quad_job& job, const push& plan, bool& done) {
  kelvra_mesh2d& mesh = job.mesh;
  const crossing& c = plan.at;
  const int halves[] = {c.half, mesh.partner(c.half)};
  release(mesh, c.half);
  int v = 0;
  VX_TRY(kelvra_mesh2d_insert_point_among(mesh, halves, c.half, *plan.place, v));
  done = v != 0;
  if (!done) return VX_OK;

  const int rest = grow_to_vertex(job, c, v, c.inner);
  if (rest != 0 && pair_towards(job, rest, c.beside_foot, c.beside_inner)) {
    set_lock(mesh, rest, mesh2d_lock::near_boundary_quad);
  }
  job.renew({halves[0], halves[1]});
  return VX_OK;
}

// ---- A triangle with an edge on the boundary: half of the quadrilateral, or a new vertex on its far side ----

// What lies beyond the quadrilateral's side that leads on from the inner vertex.
int beyond_far_side(const kelvra_mesh2d& mesh, const crossing& c) {
  const int holder = mesh.triangles[c.half].has_vertex(c.beside_inner) && mesh.triangles[c.half].has_vertex(c.inner)
                         ? c.half
                         : mesh.partner(c.half);
  const int k = mesh.triangles[holder].corner_of(c.inner);
  return mesh.triangles[holder].neighbours[c.inner_follows_foot ? mesh2d_prev(k) : mesh2d_next(k)];
}

std::optional<push> test_side_split(const kelvra_mesh2d_quad_job& job, const crossing& c) {
  const kelvra_mesh2d& mesh = job.mesh;
  if (mesh2d_is_layer(mesh, beyond_far_side(mesh, c))) return std::nullopt;
  return try_vertex(job, c, lerp(mesh.uv(c.inner), mesh.uv(c.beside_inner), kSideFraction),
                    [&](int v) { return c.oriented(c.foot, v, c.beside_inner, c.beside_foot); });
}

std::optional<push> kelvra_mesh2d_push_triangle_two_test(const kelvra_mesh2d_quad_job& job, const crossing& c) {
  const kelvra_mesh2d_quad regrouped = c.oriented(c.inner, c.beside_foot, c.foot, c.third);
  if (count_fixed(job.mesh, mesh2d_corners(job.mesh, c.half)) == 1 && job.accepts(regrouped, kNearBoundary)) {
    return push{c, kelvra_mesh2d_quad_shape(job.mesh, regrouped), std::nullopt};
  }
  return test_side_split(job, c);
}

bool take_half(const kelvra_mesh2d_quad_job& job, const crossing& c) {
  kelvra_mesh2d& mesh = job.mesh;
  if (!mesh.triangles[c.half].has_vertex(c.beside_foot) && !mesh2d_turn_diagonal(mesh, c.half)) return false;
  job.renew({c.t, c.half, mesh.partner(c.half)});
  release(mesh, c.half);
  pair_and_lock(mesh, c.t, c.edge);
  return true;
}

vx_status split_side(const kelvra_mesh2d_quad_job& job, const crossing& c, vec2 place, bool& done) {
  kelvra_mesh2d& mesh = job.mesh;
  const int beyond = beyond_far_side(mesh, c);
  const int region[] = {c.half, mesh.partner(c.half), beyond, mesh.partner(beyond)};
  release(mesh, c.half);
  release(mesh, beyond);
  int v = 0;
  VX_TRY(kelvra_mesh2d_insert_point_among(mesh, region, mesh.vertices[c.inner].triangle, place, v));
  done = v != 0;
  if (!done) return VX_OK;

  if (const int rest = grow_to_vertex(job, c, v, c.foot)) {
    job.renew({rest});
    pair_towards(job, rest, c.beside_inner, c.beside_inner);
  }
  job.renew({region[0], region[1]});
  return VX_OK;
}

vx_status kelvra_mesh2d_push_triangle_two(const kelvra_mesh2d_quad_job& job, const push& plan, bool& done) {
  done = !plan.place && take_half(job, plan.at);
  if (done) return VX_OK;
  const std::optional<push> split = plan.place ? plan : test_side_split(job, plan.at);
  return split ? split_side(job, plan.at, *split->place, done) : VX_OK;
}

// ---- The choice ----

// The better of the pushes across the two edges at that corner of t.
template <class Test>
std::optional<push> best_push(const kelvra_mesh2d_quad_job& job, int t, int corner, Test test) {
  std::optional<push> best;
  for (const int edge : {mesh2d_next(corner), mesh2d_prev(corner)}) {
    const std::optional<crossing> at = crossing_at(job.mesh, t, edge);
    const std::optional<push> found = at ? test(job, *at) : std::nullopt;
    if (found && !(best && found->shape > best->shape)) best = found;
  }
  return best;
}

bool pair_with_lone_neighbour(const kelvra_mesh2d_quad_job& job, int t) {
  kelvra_mesh2d& mesh = job.mesh;
  for (int k = 0; k < 3; ++k) {
    const int n = mesh.triangles[t].neighbours[k];
    if (mesh.triangles[t].is_constrained(k) || !kelvra_mesh2d_is_free_triangle(mesh, n)) continue;
    if (!job.accepts(kelvra_mesh2d_pair_quad(mesh, t, k), kNearBoundary)) continue;
    pair_and_lock(mesh, t, k);
    job.stamp_triangle(t);
    job.stamp_triangle(n);
    return true;
  }
  return false;
}

vx_status push_inwards(const kelvra_mesh2d_quad_job& job, int t, bool& pushed) {
  const kelvra_mesh2d& mesh = job.mesh;
  const int on_boundary = count_fixed(mesh, mesh.triangles[t].vertices);
  if (on_boundary == 0 || on_boundary == 3 || mesh2d_is_layer(mesh, t)) return VX_OK;

  // The corner that is alone on the boundary, or alone off it.
  int odd = 0;
  while (mesh2d_is_fixed(mesh, mesh.triangles[t].vertices[odd]) != (on_boundary == 1)) ++odd;
  if (on_boundary == 1) {
    const std::optional<push> plan = best_push(job, t, odd, kelvra_mesh2d_push_triangle_one_test);
    return plan ? kelvra_mesh2d_push_triangle_one(job, *plan, pushed) : VX_OK;
  }
  if (pair_with_lone_neighbour(job, t) || !mesh.triangles[t].is_constrained(odd)) return VX_OK;
  const std::optional<push> plan = best_push(job, t, odd, kelvra_mesh2d_push_triangle_two_test);
  return plan ? kelvra_mesh2d_push_triangle_two(job, *plan, pushed) : VX_OK;
}

}  // namespace

vx_status kelvra_mesh2d_avoid_boundary_triangles(const kelvra_mesh2d_quad_job& job) {
  vx_status status = VX_OK;
  bool changed = true;
  for (int cycle = 0; cycle < kMaxCycles && changed && status == VX_OK; ++cycle) {
    changed = false;
    status = mesh2d_for_each_lone_triangle(job.mesh, [&](int t) -> vx_status {
      bool pushed = false;
      VX_TRY(push_inwards(job, t, pushed));
      changed |= pushed;
      return VX_OK;
    });
  }
  kelvra_mesh2d_clear_zones(job.mesh);
  return status;
}
