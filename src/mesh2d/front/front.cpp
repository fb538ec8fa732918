/*
 * Answers which triangle lies beside a directed edge, either through a stored neighbour or by
 * walking round a vertex, and sorts fronts into connected runs.
 */
#include "mesh2d/front/front.h"

#include "util/hash2.h"

int kelvra_mesh2d_find_edge_triangle(const kelvra_mesh2d& mesh, int a, int b) {
  const int first = mesh.vertices[a].triangle;
  for (int t = first; t != 0;) {
    const kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
    // Edge i lies opposite corner i, so leaving through edge `ahead` turns about a: from (a, c, d)
    // to the triangle (a, d, e). The walk ends at a missing neighbour or back at `first`.
    const int ahead = mesh2d_next(triangle.corner_of(a));
    if (triangle.vertices[ahead] == b) return t;
    t = triangle.neighbours[ahead];
    if (t == first) break;
  }
  return 0;
}

kelvra_mesh2d_front_side kelvra_mesh2d_front_triangle(const kelvra_mesh2d& mesh, const kelvra_mesh2d_front& front) {
  // Insertions and flips leave the neighbour alone, so its link leads to the current triangle
  // without a search, where `front.triangle` may be stale.
  const int t = front.neighbour != 0 ? mesh.triangles[front.neighbour].neighbours[front.neighbour_edge]
                                     : kelvra_mesh2d_find_edge_triangle(mesh, front.edge_from, front.edge_to);
  if (t == 0) return {};
  const kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
  return {t, triangle.vertices[mesh2d_prev(triangle.corner_of(front.edge_from))]};
}

void kelvra_mesh2d_chain_fronts(vx_vector<kelvra_mesh2d_front>& fronts) {
  const int count = vx_count(fronts);
  constexpr int kEvenThenOdd = 2;
  vx_hash2_int_int fronts_at(kEvenThenOdd, count, 2 * count);
  for (int i = 0; i < count; ++i) {
    fronts_at.insert(fronts[i].edge_from, i);
    fronts_at.insert(fronts[i].edge_to, i);
  }

  vx_vector<kelvra_mesh2d_front> chained;
  chained.reserve(count);
  vx_vector<bool> taken(count);
  const auto free_front_at = [&](int vertex) {
    for (const int i : fronts_at.row(vertex)) {
      if (!taken[i]) return i;
    }
    return -1;
  };

  // Fronts (1,2), (5,6), (2,3) come out as (1,2), (2,3), (5,6). Closing quadrilateral fronts
  // compares list neighbours, so this order matters there.
  for (int first = 0; first < count; ++first) {
    if (taken[first]) continue;
    int vertex = fronts[first].edge_from;
    for (int i = first; i >= 0; i = free_front_at(vertex)) {
      taken[i] = true;
      chained.push_back(fronts[i]);
      vertex = fronts[i].edge_from == vertex ? fronts[i].edge_to : fronts[i].edge_from;
    }
  }
  fronts.swap(chained);
}
