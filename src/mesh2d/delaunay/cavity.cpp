#include "mesh2d/delaunay/cavity.h"

#include <bit>

#include "mesh2d/delaunay/in_circle.h"
#include "mesh2d/delaunay/locate.h"

namespace {

constexpr int kNoSpoke = -1;

// Starts the cavity with the one or two triangles that hold the point.
mesh2d_location find_seeds(kelvra_mesh2d& mesh, kelvra_mesh2d_cavity& cavity, const vec2& point, bool relaxed) {
  vx_vector<int>& seeds = cavity.triangles;
  seeds.clear();
  const int start = mesh.grid.exists() ? mesh.vertices[mesh.grid.vertex_near(point)].triangle : cavity.start;
  const int last = kelvra_mesh2d_walk(mesh, point, start, seeds);
  if (seeds.empty() && relaxed) kelvra_mesh2d_locate_robust(mesh, point, last, seeds);
  if (seeds.empty()) return mesh2d_location::not_located;

  const kelvra_mesh2d_triangle& first = mesh.triangles[seeds[0]];
  if (seeds.size() == 2 && first.is_constrained(first.edge_to(seeds[1]))) return mesh2d_location::on_boundary_edge;
  for (const int t : seeds) {
    if (cavity.zone != 0 && mesh.triangles[t].zone != cavity.zone) return mesh2d_location::outside_zone;
  }
  return mesh2d_location::located;
}

// A triangle that touched the cavity twice would close it around a vertex.
bool touches_once(const kelvra_mesh2d& mesh, const kelvra_mesh2d_triangle& triangle, int in_cavity) {
  int contacts = 0;
  for (const int n : triangle.neighbours) contacts += mesh.triangles[n].stamp == in_cavity;
  return contacts == 1;
}

bool meets_criterion(kelvra_mesh2d& mesh, const kelvra_mesh2d_cavity& cavity, const vec2& point, int t) {
  return cavity.criterion == mesh2d_criterion::euclidean ? kelvra_mesh2d_in_circle_iso(mesh, point, t)
                                                         : kelvra_mesh2d_in_circle_aniso(mesh, point, cavity.metric, t);
}

// Leaves exactly the cavity's triangles with the mesh's current stamp.
void grow(kelvra_mesh2d& mesh, kelvra_mesh2d_cavity& cavity, const vec2& point) {
  const int in_cavity = kelvra_mesh2d_stamp_begin(mesh);
  for (const int t : cavity.triangles) mesh.triangles[t].stamp = in_cavity;
  mesh.triangles[0].stamp = in_cavity;

  for (size_t i = 0; i < cavity.triangles.size(); ++i) {
    const kelvra_mesh2d_triangle& triangle = mesh.triangles[cavity.triangles[i]];
    for (int k = 0; k < 3; ++k) {
      const int n = triangle.neighbours[k];
      kelvra_mesh2d_triangle& neighbour = mesh.triangles[n];
      if (triangle.is_constrained(k) || neighbour.stamp == in_cavity || neighbour.zone != cavity.zone) continue;
      if (!meets_criterion(mesh, cavity, point, n) || !touches_once(mesh, neighbour, in_cavity)) continue;
      neighbour.stamp = in_cavity;
      cavity.triangles.push_back(n);
    }
  }
  mesh.triangles[0].stamp = 0;
}

// Whether the point sees the edges that triangle t gives to the cavity's rim.
bool sees_rim(const kelvra_mesh2d& mesh, int t, const vec2& point, float tolerance) {
  const kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
  for (int k = 0; k < 3; ++k) {
    if (mesh.triangles[triangle.neighbours[k]].stamp == triangle.stamp) continue;
    if (!(mesh2d_area(mesh.uv(triangle.edge_start(k)), mesh.uv(triangle.edge_end(k)), point) >= tolerance))
      return false;
  }
  return true;
}

// Gives up triangles, but none of the first `kept`, until the cavity is star-shaped around the point.
bool trim_to_star(kelvra_mesh2d& mesh, vx_vector<int>& triangles, size_t kept, const vec2& point, float tolerance) {
  for (size_t i = 0; i < triangles.size();) {
    if (sees_rim(mesh, triangles[i], point, tolerance)) {
      ++i;
      continue;
    }
    if (i < kept) return false;
    mesh.triangles[triangles[i]].stamp = 0;
    triangles[i] = triangles.back();
    triangles.pop_back();
    i = 0;
  }
  return true;
}

// Records the spoke that is edge k of t; the second time a spoke is met, its two triangles become neighbours.
void add_spoke(kelvra_mesh2d& mesh, kelvra_mesh2d_cavity& cavity, int outer, int t, int k) {
  mesh.triangles[t].edge_type[k] = mesh2d_edge_type::none;
  int& head = cavity.spoke_heads[outer & (vx_count(cavity.spoke_heads) - 1)];
  for (int i = head; i != kNoSpoke; i = cavity.spokes[i].next) {
    const kelvra_mesh2d_cavity::spoke& twin = cavity.spokes[i];
    if (twin.outer != outer) continue;
    mesh.triangles[t].neighbours[k] = twin.triangle;
    mesh.triangles[twin.triangle].neighbours[twin.edge] = t;
    return;
  }
  cavity.spokes.push_back({outer, t, k, head});
  head = vx_count(cavity.spokes) - 1;
}

// Ties triangle t, which has the new vertex at corner k, to its rim vertices and to the rest of the fan.
void join_fan(kelvra_mesh2d& mesh, kelvra_mesh2d_cavity& cavity, int t, int k) {
  const int start = mesh.triangles[t].edge_start(k), end = mesh.triangles[t].edge_end(k);
  mesh.vertices[start].triangle = mesh.vertices[end].triangle = t;
  add_spoke(mesh, cavity, start, t, mesh2d_prev(k));
  add_spoke(mesh, cavity, end, t, mesh2d_next(k));
}

void reuse_triangle(kelvra_mesh2d& mesh, kelvra_mesh2d_cavity& cavity, int t, int k) {
  mesh.triangles[t].vertices[k] = cavity.vertex;
  mesh.vertices[cavity.vertex].triangle = t;
  kelvra_mesh2d_forget_shape(mesh, t);
  join_fan(mesh, cavity, t, k);
}

// A new triangle on edge k of `old`, which is what triangle t was.
void add_fan_triangle(kelvra_mesh2d& mesh, kelvra_mesh2d_cavity& cavity, const kelvra_mesh2d_triangle& old, int t,
                      int k) {
  const int added = kelvra_mesh2d_add_triangle(mesh, cavity.vertex, old.edge_start(k), old.edge_end(k));
  kelvra_mesh2d_triangle& triangle = mesh.triangles[added];
  triangle.zone = cavity.zone;
  triangle.region = mesh.triangles[cavity.triangles[0]].region;
  triangle.neighbours[0] = old.neighbours[k];
  triangle.edge_type[0] = old.edge_type[k];
  mesh.triangles[old.neighbours[k]].replace_neighbour(t, added);
  join_fan(mesh, cavity, added, 0);
}

}  // namespace

bool kelvra_mesh2d_locate_point(kelvra_mesh2d& mesh, kelvra_mesh2d_cavity& cavity, float tolerance, bool relaxed) {
  const vec2 point = mesh.uv(cavity.vertex);
  cavity.result = find_seeds(mesh, cavity, point, relaxed);
  if (cavity.result != mesh2d_location::located) return false;

  const size_t seed_count = cavity.triangles.size();
  grow(mesh, cavity, point);
  return trim_to_star(mesh, cavity.triangles, relaxed ? seed_count : cavity.triangles.size(), point, tolerance);
}

vx_status kelvra_mesh2d_insert_vertex(kelvra_mesh2d& mesh, kelvra_mesh2d_cavity& cavity) {
  if (cavity.triangles.empty()) return VX_ERROR;
  cavity.spokes.clear();
  cavity.spoke_heads.assign(std::bit_ceil(2 * cavity.triangles.size()), kNoSpoke);

  for (const int t : cavity.triangles) {
    const kelvra_mesh2d_triangle old = mesh.triangles[t];
    kelvra_mesh2d_unpair(mesh, t);
    int rim_edges = 0;
    for (int k = 0; k < 3; ++k) {
      if (mesh.triangles[old.neighbours[k]].stamp == old.stamp) continue;
      if (rim_edges++ == 0) {
        reuse_triangle(mesh, cavity, t, k);
      } else {
        add_fan_triangle(mesh, cavity, old, t, k);
      }
    }
    if (rim_edges == 0) mesh.triangles[t].vertices[0] = 0;
  }
  return VX_OK;
}
