#include "mesh2d/mesh2d.h"

vx_status kelvra_mesh2d_init_adjacency(kelvra_mesh2d& mesh) {
  if (mesh.adjacency_valid) return VX_OK;

  struct edge_use {
    int triangle = 0, edge = 0;
  };
  vx_hash_map<vx_unordered_pair, edge_use> first_uses(2 * mesh.triangle_count());
  bool manifold = true;
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
    triangle.neighbours = {};
    if (!triangle.is_live()) continue;
    for (int k = 0; k < 3; ++k) {
      const edge_use first =
          first_uses.value(first_uses.insert({triangle.edge_start(k), triangle.edge_end(k)}, {t, k}));
      if (first.triangle == t) continue;
      int& back_link = mesh.triangles[first.triangle].neighbours[first.edge];
      manifold = manifold && back_link == 0;
      back_link = t;
      triangle.neighbours[k] = first.triangle;
    }
  }
  mesh.adjacency_valid = manifold;
  return manifold ? VX_OK : VX_ERROR;
}

void kelvra_mesh2d_set_vertex_triangles(kelvra_mesh2d& mesh) {
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    if (!mesh.triangles[t].is_live()) continue;
    for (const int v : mesh.triangles[t].vertices) mesh.vertices[v].triangle = t;
  }
}

vx_status kelvra_mesh2d_vertex_ball(const kelvra_mesh2d& mesh, int v, vx_vector<int>& ball) {
  ball.clear();
  const int first = mesh.vertices[v].triangle;
  if (first == 0) return VX_OK;

  int t = first;
  do {
    const int corner = mesh.triangles[t].corner_of(v);
    if (corner < 0 || ball.size() == mesh.triangles.size()) return VX_ERROR;
    ball.push_back(t);
    t = mesh.triangles[t].neighbours[mesh2d_next(corner)];
  } while (t != first);
  return VX_OK;
}

void kelvra_mesh2d_pair(kelvra_mesh2d& mesh, int t, int k) {
  const int n = mesh.triangles[t].neighbours[k];
  kelvra_mesh2d_unpair(mesh, t);
  kelvra_mesh2d_unpair(mesh, n);
  mesh.quad_partner[t][k] = n;
  mesh.quad_partner[n][mesh.triangles[n].edge_to(t)] = t;
}

void kelvra_mesh2d_unpair(kelvra_mesh2d& mesh, int t) {
  const int partner = mesh.partner(t);
  if (partner == 0) return;
  if (mesh.partner(partner) == t) mesh.quad_partner[partner] = {};
  mesh.quad_partner[t] = {};
}
