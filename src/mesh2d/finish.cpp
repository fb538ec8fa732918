/*
 * Closes the gaps that deleted vertices and triangles leave in the mesh arrays, and turns the live
 * triangles into a list of triangles and quadrilaterals. Compaction first works out new numbers,
 * then moves the records, and last rewrites the links between them. Record 0 stands for "none"
 * throughout and keeps its place. The list is built from the mesh's current numbers, so a
 * compaction after it would leave its vertex numbers out of date.
 */
#include "mesh2d/finish.h"

#include <algorithm>

namespace {

// A vertex that was neither inserted nor held back goes as well, even if it was not removed.
bool is_kept(const kelvra_mesh2d_vertex& vertex) {
  using enum mesh2d_vertex_flag;
  return vertex.flags.none(removed) && vertex.flags.any(inserted, held_back);
}

// Old number -> new number, or 0 for a record that goes.
struct renumbering {
  vx_vector<int> numbers;
  int count = 0;

  template <class Record, class Keep>
  renumbering(const vx_vector<Record>& records, Keep keep) : numbers(records.size()) {
    // With record 2 of 4 dropped, numbers becomes {0, 1, 0, 2, 3} and count 3.
    for (size_t old = 1; old < records.size(); ++old) {
      if (keep(records[old])) numbers[old] = ++count;
    }
  }

  template <class T>
  void move(vx_vector<T>& array) const {
    // Works in place: a new number is never above the old one, so going upwards overwrites only
    // records that have been moved or dropped.
    for (int old = 1; old < vx_count(numbers); ++old) {
      if (numbers[old] != 0 && numbers[old] != old) array[numbers[old]] = array[old];
    }
    // One more than the count, for record 0.
    array.resize(count + 1);
  }

  void translate(std::array<int, 3>& ids) const {
    for (int& id : ids) id = numbers[id];
  }
};

// Outside wins over locked, and one half is enough for either. A lone triangle is passed as both
// halves.
mesh2d_element_flag element_flag(const kelvra_mesh2d& mesh, int t, int other) {
  if (!mesh.in_domain(t) || !mesh.in_domain(other)) return mesh2d_element_flag::outside;
  const bool locked = mesh.triangles[t].lock == mesh2d_lock::layer || mesh.triangles[other].lock == mesh2d_lock::layer;
  return locked ? mesh2d_element_flag::locked : mesh2d_element_flag::inside;
}

// The partner of t, provided that the two name each other across an edge that they share; else 0.
int mutual_partner(const kelvra_mesh2d& mesh, int t) {
  const int p = mesh.partner(t);
  if (p == 0 || mesh.partner(p) != t || !mesh.triangles[p].is_live()) return 0;
  const kelvra_mesh2d_triangle &own = mesh.triangles[t], &other = mesh.triangles[p];
  const int k = mesh.partner_edge(t), j = mesh.partner_edge(p);
  // The two triangles run along their shared edge in opposite directions, so the start of one must
  // be the end of the other.
  return own.edge_start(k) == other.edge_end(j) && own.edge_end(k) == other.edge_start(j) ? p : 0;
}

}  // namespace

void kelvra_mesh2d_compact(kelvra_mesh2d& mesh) {
  const renumbering vertices(mesh.vertices, is_kept);
  const renumbering triangles(mesh.triangles, [](const kelvra_mesh2d_triangle& t) { return t.is_live(); });
  if (vertices.count == mesh.vertex_count() && triangles.count == mesh.triangle_count()) return;

  const auto fixed = vertices.numbers.begin();
  // The highest new number among the boundary vertices, which holds even when the last of them
  // goes: new numbers 0, 1, 2, 0 give 2.
  mesh.boundary_vertex_count = *std::max_element(fixed, fixed + mesh.boundary_vertex_count + 1);
  mesh2d_for_each_vertex_array(mesh, [&](auto& array) { vertices.move(array); });
  mesh2d_for_each_triangle_array(mesh, [&](auto& array) { triangles.move(array); });

  // The links are rewritten after the move, so each surviving record is translated once. A link to
  // a dropped record becomes 0.
  for (kelvra_mesh2d_vertex& vertex : mesh.vertices) vertex.triangle = triangles.numbers[vertex.triangle];
  for (std::array<int, 3>& partners : mesh.quad_partner) triangles.translate(partners);
  for (kelvra_mesh2d_triangle& triangle : mesh.triangles) {
    vertices.translate(triangle.vertices);
    triangles.translate(triangle.neighbours);
  }
}

vx_vector<kelvra_mesh2d_element> kelvra_mesh2d_build_element_list(const kelvra_mesh2d& mesh) {
  vx_vector<kelvra_mesh2d_element> elements;
  elements.reserve(mesh.triangle_count());
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    const kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
    if (!triangle.is_live()) continue;
    // In this mode partners are ignored and each live triangle is listed by itself.
    const int partner = mesh.rectangle_triangles ? 0 : mutual_partner(mesh, t);
    if (partner == 0) {
      const auto [a, b, c] = triangle.vertices;
      elements.push_back({3, {a, b, c, 0}, element_flag(mesh, t, t)});
    } else if (t < partner) {
      // The pair is listed once, at its lower number; the higher one adds nothing. The shared edge
      // becomes the diagonal: triangles 1, 2, 3 and 4, 3, 2 that share edge 2-3 give 1, 2, 4, 3.
      const int k = mesh.partner_edge(t);
      const int opposite = mesh.triangles[partner].vertices[mesh.partner_edge(partner)];
      elements.push_back({4,
                          {triangle.vertices[k], triangle.edge_start(k), opposite, triangle.edge_end(k)},
                          element_flag(mesh, t, partner)});
    }
  }
  return elements;
}
