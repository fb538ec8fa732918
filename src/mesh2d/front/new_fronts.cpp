// Where fronts start, and where they go on from after a cycle.
#include "mesh2d/front/context.h"
#include "mesh2d/front/placement.h"
#include "util/geometry.h"

namespace {

// Between the shape of a triangle in space and its shape in (u,v).
constexpr double kMaxDistortion = 20;

bool place_candidates(kelvra_mesh2d& mesh, kelvra_mesh2d_front& front, bool first) {
  // One apex makes a triangle, while a quadrilateral needs a new corner above each end of the
  // front.
  if (!mesh.makes_quads()) return kelvra_mesh2d_place_apex(mesh, front);
  front.candidate_count = 2;
  return mesh.meshflow != 0 ? kelvra_mesh2d_place_quad_candidates_aligned(mesh, front, first)
                            : kelvra_mesh2d_place_quad_candidates(mesh, front, first);
}

// Opens a front on edge k of the working triangle t, unless no candidate can be placed above it.
void add_front(kelvra_mesh2d_gen& gen, int t, int k, bool first) {
  kelvra_mesh2d& mesh = gen.mesh;
  const kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
  // The front is built in place at the back of the list, so a failed placement can undo it with
  // `pop_back`. Nothing else may be appended in between.
  kelvra_mesh2d_front& front = gen.fronts.emplace_back();
  front.edge_from = triangle.edge_start(k);
  front.edge_to = triangle.edge_end(k);
  front.triangle = t;
  // Just an accepted neighbour is recorded. Otherwise the field stays 0, and the insertion starts
  // from a vertex of the edge instead.
  if (const int n = triangle.neighbours[k]; n != 0 && gen.is_accepted(n)) {
    front.neighbour = n;
    front.neighbour_edge = mesh.triangles[n].edge_to(t);
  }

  if (!place_candidates(mesh, front, first)) gen.fronts.pop_back();
}

// A quadrilateral shares its sides with those of the fronts before and after it.
void order_fronts(kelvra_mesh2d_gen& gen) {
  if (gen.mesh.makes_quads()) kelvra_mesh2d_chain_fronts(gen.fronts);
}

bool is_distorted(const kelvra_mesh2d& mesh, int t) {
  const auto [a, b, c] = mesh.triangles[t].vertices;
  const auto flat = [&](int v) { return vec3{mesh.uv(v).x, mesh.uv(v).y, 0}; };
  const double in_space = kelvra_geom_triangle_quality(mesh.xyz(a), mesh.xyz(b), mesh.xyz(c));
  const double in_plane = kelvra_geom_triangle_quality(flat(a), flat(b), flat(c));
  // Larger over smaller, so distortion counts in either direction: qualities of 0.9 in space and
  // 0.03 in the plane give 30, which is above the limit. When just one of them is 0 the ratio is
  // infinite and counts as well.
  return std::max(in_space, in_plane) / std::min(in_space, in_plane) > kMaxDistortion;
}

bool is_layer_triangle(const kelvra_mesh2d& mesh, int t) { return mesh.triangles[t].lock == mesh2d_lock::layer; }

// New points keep their distance from the top of the layers, not from the boundary beneath.
void lift_grid_to_layer_tops(kelvra_mesh2d_gen& gen) {
  const kelvra_mesh2d& mesh = gen.mesh;
  const auto is_removed = [&](int v) { return mesh.vertices[v].flags.any(mesh2d_vertex_flag::removed); };
  vx_int_set origins;
  for (const kelvra_layer_ray& ray : mesh.layers->rays) {
    // Rays without layers keep their origin in the grid, since the front there still starts from
    // the boundary.
    if (ray.dropped || ray.layer_count == 0) continue;
    const int top = ray.layer_vertices[ray.layer_count - 1];
    if (is_removed(ray.origin) || is_removed(top)) continue;
    // Several rays can share an origin, as at a corner; the set lets it be removed once, while
    // each ray still adds its own top.
    if (origins.add(ray.origin)) gen.vgrid.remove_vertex(ray.origin);
    gen.vgrid.add_vertex(top);
  }
}

void add_first_fronts(kelvra_mesh2d_gen& gen) {
  kelvra_mesh2d& mesh = gen.mesh;
  mesh.split_min_step = kMesh2dFineSplitStep;
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    if (!mesh.is_usable(t) || is_layer_triangle(mesh, t)) continue;
    const kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
    for (int k = 0; k < 3; ++k) {
      // A constrained edge inside the domain is met from both sides, and each side can open its
      // own front. Layer triangles open none themselves; the working triangle across their edge
      // does.
      if (triangle.is_constrained(k) || is_layer_triangle(mesh, triangle.neighbours[k])) {
        add_front(gen, t, k, true);
      }
    }
  }
  order_fronts(gen);
}

}  // namespace

void kelvra_mesh2d_gen_initial_fronts(kelvra_mesh2d_gen& gen) {
  // The search stops at the first distorted triangle. One is enough to make the insertion use the
  // metric criterion for the whole face.
  for (int t = 1; t <= gen.mesh.triangle_count() && !gen.distorted; ++t) {
    gen.distorted = gen.mesh.is_usable(t) && is_distorted(gen.mesh, t);
  }
  add_first_fronts(gen);
}

void kelvra_mesh2d_gen_initial_fronts_layers(kelvra_mesh2d_gen& gen) {
  for (int t = 1; t <= gen.mesh.triangle_count(); ++t) {
    // The stamp makes the layers count as accepted, so it must come before the fronts are opened:
    // they then record the layer triangle as their neighbour.
    if (is_layer_triangle(gen.mesh, t)) gen.mesh.triangles[t].zone = gen.accepted_stamp;
  }
  lift_grid_to_layer_tops(gen);
  add_first_fronts(gen);
}

void kelvra_mesh2d_gen_next_fronts(kelvra_mesh2d_gen& gen) {
  kelvra_mesh2d& mesh = gen.mesh;
  mesh.split_min_step = kMesh2dFineSplitStep;
  // Uses up the queue from its back, so each accepted triangle is handled once.
  for (; !gen.queue.empty(); gen.queue.pop_back()) {
    const int accepted = gen.queue.back();
    for (const int n : mesh.triangles[accepted].neighbours) {
      // Edges with nothing beyond them, or with another accepted triangle, are finished and open
      // no front.
      if (n == 0 || gen.is_accepted(n)) continue;
      // Set before the placement is tried, so another cycle is asked for even when the front gets
      // no candidate and is dropped.
      gen.another_cycle = true;
      add_front(gen, n, mesh.triangles[n].edge_to(accepted), false);
    }
  }
  order_fronts(gen);
}
