// Accepting triangles that no front asked for, because they are small enough as they are.
#include "mesh2d/front/context.h"
#include "mesh2d/lengths.h"

namespace {

// The longest edge that a front settles for, by its age.
constexpr float kLongestEdgeByAge[] = {1.4142135f, 1.4283557f, 2.1213202f, 2.828427f, 4.0f};
constexpr int kMaxAge = 7;

constexpr double kFloodTriangleEdge = 1.41421356237;
constexpr double kFloodQuadEdge = 1.2;

// With either step, an edge is bisected once at most.
constexpr double kFrontSplitStep = 0.55;
constexpr double kFloodSplitStep = 0.6;

bool edge_is_within(kelvra_mesh2d& mesh, int from, int to, double limit) {
  // Between tight vertices the straight line in (u,v) strays from the edge, so only the chord counts.
  const bool tight = (mesh.vertices[from].flags | mesh.vertices[to].flags).any(mesh2d_vertex_flag::locked);
  return mesh2d_succeeded(kelvra_mesh2d_eval_vertex(mesh, from)) &&
         mesh2d_succeeded(kelvra_mesh2d_eval_vertex(mesh, to)) &&
         mesh2d_succeeded(kelvra_mesh2d_split_edge(mesh, kelvra_mesh2d_vertex_end(mesh, from),
                                                   kelvra_mesh2d_vertex_end(mesh, to), {.subdivide = !tight},
                                                   mesh.splitter_a)) &&
         mesh.splitter_a.length() <= limit;
}

bool edges_at_apex_are_within(kelvra_mesh2d& mesh, int t, int apex, double limit) {
  return std::ranges::all_of(mesh.triangles[t].vertices,
                             [&](int v) { return v == apex || edge_is_within(mesh, apex, v, limit); });
}

bool quad_front_stays(const kelvra_mesh2d_gen& gen, const kelvra_mesh2d_front& front) {
  if (front.closed) return false;
  const int t = kelvra_mesh2d_front_triangle(gen.mesh, front).triangle;
  return t == 0 || !gen.is_accepted(t);
}

// Accepts the front's triangle on the way, if it will do.
bool triangle_front_stays(kelvra_mesh2d_gen& gen, const kelvra_mesh2d_front& front) {
  if (front.closed || front.apex().flags.any(mesh2d_candidate_flag::given_up)) return false;
  const auto [t, apex] = kelvra_mesh2d_front_triangle(gen.mesh, front);
  if (t == 0) return front.age <= kMaxAge;
  if (gen.is_accepted(t)) return false;

  const float limit = kLongestEdgeByAge[std::min(front.age, vx_count(kLongestEdgeByAge) - 1)];
  if (apex == front.apex().vertex || edges_at_apex_are_within(gen.mesh, t, apex, limit)) {
    gen.accept(t);
    return false;
  }
  return gen.mesh.triangles[t].zone == gen.working_stamp && front.age <= kMaxAge;
}

}  // namespace

void kelvra_mesh2d_gen_compact_fronts(kelvra_mesh2d_gen& gen) {
  gen.mesh.split_min_step = kFrontSplitStep;
  const bool quads = gen.mesh.makes_quads();
  size_t kept = 0;
  for (kelvra_mesh2d_front& front : gen.fronts) {
    if (!(quads ? quad_front_stays(gen, front) : triangle_front_stays(gen, front))) continue;
    ++front.age;
    gen.fronts[kept++] = front;
  }
  gen.fronts.resize(kept);
  // Quadrilateral fronts never expire, so they must not keep the generation going by themselves.
  if (!quads && kept > 0) gen.another_cycle = true;
}

void kelvra_mesh2d_gen_accept_flood(kelvra_mesh2d_gen& gen) {
  kelvra_mesh2d& mesh = gen.mesh;
  mesh.split_min_step = kFloodSplitStep;
  const double limit = mesh.makes_quads() ? kFloodQuadEdge : kFloodTriangleEdge;
  for (size_t i = 0; i < gen.queue.size(); ++i) {
    const int t = gen.queue[i];
    for (const int n : mesh.triangles[t].neighbours) {
      if (n == 0 || gen.is_accepted(n)) continue;
      const kelvra_mesh2d_triangle& neighbour = mesh.triangles[n];
      if (edges_at_apex_are_within(mesh, n, neighbour.vertices[neighbour.edge_to(t)], limit)) gen.accept(n);
    }
  }
}
