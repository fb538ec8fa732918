/*
 * Builds and walks the links between the triangles of the mesh, where ids start at 1 and 0 means
 * none. Neighbours come from matching shared edges, and each vertex of a live triangle gets one
 * triangle from which walks around it start, so both must be current before a walk. On periodic
 * faces such walks detect edges that repeat one between other images, using the tags collected
 * beforehand. Quad partners are kept in step on both sides.
 */
#include "mesh2d/mesh2d.h"

#include <algorithm>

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
      // The map keeps the first use of an edge: if triangle 1 brought (4,7), triangle 5 with (7,4)
      // gets triangle 1 back and the two are linked. That first triangle was visited earlier, so
      // its links are already cleared.
      const edge_use first =
          first_uses.value(first_uses.insert({triangle.edge_start(k), triangle.edge_end(k)}, {t, k}));
      if (first.triangle == t) continue;
      int& back_link = mesh.triangles[first.triangle].neighbours[first.edge];
      // A third triangle on the same edge finds the link taken, which makes the result VX_ERROR
      // and leaves the adjacency marked invalid.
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
    // The ring must close on its first triangle. The size test ends a walk that would circle
    // without meeting it.
    if (corner < 0 || ball.size() == mesh.triangles.size()) return VX_ERROR;
    ball.push_back(t);
    t = mesh.triangles[t].neighbours[mesh2d_next(corner)];
  } while (t != first);
  return VX_OK;
}

namespace {

// Whether vertex v is joined, other than to `except`, to a vertex tagged `tag` by an edge of the domain. Edges outside
// it join boundary points across what is not meshed.
bool is_joined_to_tag(const kelvra_mesh2d& mesh, int v, int tag, int except) {
  const auto is_meshed = [&](int t) { return t != 0 && mesh.in_domain(t); };
  const int first = mesh.vertices[v].triangle;
  for (int t = first; t != 0;) {
    const kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
    const int corner = triangle.corner_of(v);
    if (corner < 0) return false;
    const int ahead = mesh2d_next(corner), behind = mesh2d_prev(corner);
    const int w = triangle.vertices[ahead];
    // The edge from v to w lies between t and the neighbour opposite `behind`; one of them in the
    // domain is enough.
    const bool meshed = is_meshed(t) || is_meshed(triangle.neighbours[behind]);
    if (w != except && meshed && mesh.vertices[w].tag == tag) return true;
    t = triangle.neighbours[ahead];
    if (t == first) break;
  }
  return false;
}

}  // namespace

bool kelvra_mesh2d_lies_on_other_images(const kelvra_mesh2d& mesh, int a, int b) {
  const auto is_boundary = [&](int v) { return mesh.vertices[v].flags.any(mesh2d_vertex_flag::boundary); };
  if (!mesh.has_periodicity || !is_boundary(a) || !is_boundary(b)) return false;
  const int tag_a = mesh.vertices[a].tag, tag_b = mesh.vertices[b].tag;
  const auto has_images = [&](int tag) { return std::ranges::binary_search(mesh.image_tags, tag); };
  if (!has_images(tag_a) && !has_images(tag_b)) return false;
  if (mesh.edge_hash.find(a, b) != 0) return false;
  // Say 2 and 9 carry tag 5, and 3 and 10 tag 8. For the pair (2,3), the scan reaches 9, finds it
  // joined to 10, and answers true.
  for (int image = 1; image <= mesh.boundary_vertex_count; ++image) {
    if (mesh.vertices[image].tag != tag_a || mesh.vertices[image].triangle == 0) continue;
    // Around `a` itself, `b` is left out so that their own edge does not count.
    if (is_joined_to_tag(mesh, image, tag_b, image == a ? b : 0)) return true;
  }
  return false;
}

void kelvra_mesh2d_find_image_tags(kelvra_mesh2d& mesh) {
  mesh.image_tags.clear();
  if (!mesh.has_periodicity) return;
  vx_vector<int> tags;
  for (int v = 1; v <= mesh.vertex_count(); ++v) {
    if (mesh.vertices[v].flags.any(mesh2d_vertex_flag::boundary)) tags.push_back(mesh.vertices[v].tag);
  }
  std::ranges::sort(tags);
  for (size_t i = 1; i < tags.size(); ++i) {
    // Sorted tags 3, 5, 5, 5, 8 leave a single 5. The result stays sorted, as the binary search on
    // it requires.
    if (tags[i] == tags[i - 1] && (mesh.image_tags.empty() || mesh.image_tags.back() != tags[i])) {
      mesh.image_tags.push_back(tags[i]);
    }
  }
}

void kelvra_mesh2d_pair(kelvra_mesh2d& mesh, int t, int k) {
  const int n = mesh.triangles[t].neighbours[k];
  // Both drop their former partners first, or those would still point at them.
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
