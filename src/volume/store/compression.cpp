/*
 * Closes the gaps that deleted entities leave in the mesh tables. Edges and triangles are
 * compacted by moving survivors from the back into holes, which changes their order; tetrahedra
 * and vertices slide down and keep theirs. The move functions carry one entity's values to a new
 * slot, while the compress functions repair what refers to the old id: hashes, incidence tables,
 * seed tetrahedra and the surface complex. Tables that are cheaper to rebuild than to patch are
 * freed first and built again only if they existed before.
 */
#include "volume/store/compression.h"

#include <algorithm>
#include <vector>

#include "volume/kernel/messenger.h"
#include "volume/kernel/single_kernel.h"
#include "volume/store/adjacency.h"
#include "volume/store/flags.h"
#include "volume/store/hashes.h"
#include "volume/store/surface_complex.h"
#include "vornix/base.h"

namespace {

using namespace ovrin::store;
using ovrin::kernel::Messenger::Info;

constexpr int kDeletedTetraThreshold = 25001;
constexpr int kDeletedTetraShare = 25;

bool debugging(const ovrin_kernel& kernel) { return ovrin::kernel::Messenger::IsDebug(kernel); }

// Slots count from 0 here, unlike ids. A null array is a table that has not been built and is
// skipped, so the move functions can name every table without asking first.
template <class T>
void copy_slot(T* array, int width, int from, int to) {
  if (array) std::copy(array + static_cast<long>(width) * from, array + static_cast<long>(width) * (from + 1),
                       array + static_cast<long>(width) * to);
}

// Per-element vectors beyond their end read 0; a copy grows them only for a value that is not 0.
template <class T>
void move_value(std::vector<T>& values, int from, int to, T none) {
  // A missing value still overwrites an existing target slot, or the deleted entity's value would
  // pass to the survivor. With 5 values, moving 9 to 3 resets entry 3, while moving 9 to 7 does
  // nothing.
  const T value = from <= static_cast<int>(values.size()) ? values[from - 1] : none;
  if (to > static_cast<int>(values.size())) {
    if (value == none) return;
    values.resize(to, none);
  }
  values[to - 1] = value;
}

bool edge_deleted(const ovrin_legacy_mesh& m, int e) { return m.edge_flags[e - 1] & kEdgeDeleted; }
bool triangle_deleted(const ovrin_legacy_mesh& m, int t) { return m.triangle_flags[t - 1] & kTriangleDeleted; }
bool vertex_deleted(const ovrin_legacy_mesh& m, int v) { return m.vertex_flags[v - 1] & kVertexDeleted; }

// Compaction from both ends: a survivor from the back fills each deleted slot in front.
template <class Deleted, class Move>
int compact_from_both_ends(int count, Deleted deleted, Move move) {
  // Slots before front are live and slots after back are finished with, so back ends as the number
  // of survivors. Testing back first ensures that a move starts from a live slot. With 2 and 5
  // deleted out of 5, back drops to 4, slot 4 moves to 2, and the result is 3.
  int front = 1, back = count;
  while (front <= back) {
    if (deleted(back)) {
      --back;
    } else if (deleted(front)) {
      move(back, front);
      --back;
      ++front;
    } else {
      ++front;
    }
  }
  return back;
}

}  // namespace

// ---- Moves ----

int ovrin_legacy_move_vertex(ovrin_kernel& kernel, int from, int to) {
  ovrin_legacy_mesh& m = kernel.mesh;
  const int a = from - 1, b = to - 1;
  copy_slot(m.vertex_xyz, 3, a, b);
  copy_slot(m.vertex_size, 1, a, b);
  copy_slot(m.vertex_metric, m.size_dimension, a, b);
  copy_slot(m.vertex_seed_tetra, 1, a, b);
  // The mark arrays are indexed by the id itself, not by id - 1, so they bypass copy_slot.
  if (m.vertex_marks) m.vertex_marks[to] = m.vertex_marks[from];
  copy_slot(m.vertex_flags, 1, a, b);
  copy_slot(m.vertex_edge_heads, 1, a, b);
  copy_slot(m.vertex_valence, 1, a, b);
  kernel.SetVertexTopoVertex(to, kernel.VertexTopoVertex(from));
  // A vertex beyond the end of vertex_values has the surface gradation as its value. It is written
  // only where an entry exists or the value differs, which avoids growing the vector for defaults.
  const double gradation = from <= static_cast<int>(kernel.vertex_values.size()) ? kernel.vertex_values[from - 1]
                                                                                  : m.surface_gradation;
  if (to <= static_cast<int>(kernel.vertex_values.size()) || gradation != m.surface_gradation)
    kernel.SetVertexValue(to, gradation);
  move_value(kernel.vertex_handles, from, to, 0);
  return 0;
}

int ovrin_legacy_move_edge(ovrin_kernel& kernel, int from, int to) {
  ovrin_legacy_mesh& m = kernel.mesh;
  const int a = from - 1, b = to - 1;
  copy_slot(m.edge_vertices, 2, a, b);
  copy_slot(m.edge_flags, 1, a, b);
  if (m.edge_marks) m.edge_marks[to] = m.edge_marks[from];
  copy_slot(m.edge_triangle_heads, 1, a, b);
  kernel.SetEdgeTopoEdge(to, kernel.EdgeTopoEdge(from));
  move_value(kernel.edge_attributes, from, to, 0);
  move_value(kernel.edge_handles, from, to, 0);
  return 0;
}

int ovrin_legacy_move_triangle(ovrin_kernel& kernel, int from, int to) {
  ovrin_legacy_mesh& m = kernel.mesh;
  const int a = from - 1, b = to - 1;
  copy_slot(m.triangle_vertices, 3, a, b);
  copy_slot(m.triangle_flags, 1, a, b);
  if (m.triangle_marks) m.triangle_marks[to] = m.triangle_marks[from];
  copy_slot(m.triangle_surface_complex, 1, a, b);
  copy_slot(m.triangle_front_domain, 1, a, b);
  copy_slot(m.triangle_back_domain, 1, a, b);
  kernel.SetTriangleTopoFace(to, kernel.TriangleTopoFace(from));
  move_value(kernel.triangle_attributes, from, to, 0);
  // Triangles beyond the end of the bit vector read as false.
  const bool bit = from <= static_cast<int>(kernel.triangle_bits.size()) && kernel.triangle_bits[from - 1];
  kernel.SetTriangleFlagBit(to, bit);
  move_value(kernel.triangle_handles, from, to, 0);
  return 0;
}

int ovrin_legacy_move_tetra(ovrin_kernel& kernel, int from, int to) {
  ovrin_legacy_mesh& m = kernel.mesh;
  const int a = from - 1, b = to - 1;
  copy_slot(m.tetra_vertices, 4, a, b);
  copy_slot(m.tetra_flags, 1, a, b);
  copy_slot(m.tetra_domain, 1, a, b);
  copy_slot(m.tetra_neighbours, 4, a, b);
  copy_slot(m.tetra_circumcentre, 3, a, b);
  copy_slot(m.tetra_radius_sq, 1, a, b);
  if (m.tetra_marks) m.tetra_marks[to] = m.tetra_marks[from];
  // Neighbours point back at this tetrahedron, so their entries naming the old id are changed to
  // the new one. This keeps the table valid after each single move; a neighbour of 0 means there
  // is none.
  if (m.tetra_neighbours)
    for (int k = 0; k < 4; ++k) {
      const int n = m.tetra_neighbours[4L * b + k];
      if (n == 0) continue;
      for (int g = 0; g < 4; ++g)
        if (m.tetra_neighbours[4L * (n - 1) + g] == from) m.tetra_neighbours[4L * (n - 1) + g] = to;
    }
  return 0;
}

// ---- Workers ----

int ovrin_legacy_compress_edges(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  if (m.deleted_edge_count == 0) return 0;
  if (debugging(kernel)) Info(kernel, 1, "COMPRESS EDGE WORKER");
  // Noted before the tables are freed, since afterwards nothing tells whether they have to be
  // rebuilt.
  const bool had_vertex_edges = ovrin_legacy_has_vertex_edge_incidence(kernel);
  const bool had_edge_triangles = ovrin_legacy_has_edge_triangle_incidence(kernel);
  ovrin_legacy_free_vertex_edge_incidence(kernel);
  ovrin_legacy_free_edge_triangle_incidence(kernel);
  const bool hashed = ovrin_legacy_has_edge_hash(kernel);
  const int before = m.edge_count;
  m.edge_count = compact_from_both_ends(
      m.edge_count, [&](int e) { return edge_deleted(m, e); },
      [&](int from, int to) {
        // The entry is removed under the old id while that slot is still in place, and inserted
        // under the new id once the values have arrived.
        if (hashed) ovrin_legacy_edge_hash_remove(kernel, from);
        ovrin_legacy_move_edge(kernel, from, to);
        if (hashed) ovrin_legacy_edge_hash_insert(kernel, to);
      });
  m.deleted_edge_count = 0;
  // If a rebuild fails its code is returned, but by then the edges are already compacted and
  // renumbered.
  if (had_vertex_edges)
    if (const int code = ovrin_legacy_build_vertex_edge_incidence(kernel); code != 0) return code;
  if (had_edge_triangles)
    if (const int code = ovrin_legacy_build_edge_triangle_incidence(kernel); code != 0) return code;
  Info(kernel, 2, "  compressed ", before - m.edge_count, " edges");
  return 0;
}

int ovrin_legacy_compress_triangles(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  if (m.deleted_triangle_count == 0) return 0;
  if (debugging(kernel)) Info(kernel, 1, "COMPRESS TRIANGLE WORKER");
  const bool had_edge_triangles = ovrin_legacy_has_edge_triangle_incidence(kernel);
  ovrin_legacy_free_edge_triangle_incidence(kernel);
  const bool hashed = ovrin_legacy_has_triangle_hash(kernel);
  const bool complex = m.surface_complex_triangles != nullptr;
  std::vector<int> new_id;
  // Old id to new id, with 0 for a deleted triangle. It is filled before the compaction because
  // moves overwrite the flags of deleted slots. With 2 deleted out of 4 it starts as 1, 0, 3, 4
  // and ends as 1, 0, 3, 2.
  if (complex) {
    new_id.resize(m.triangle_count + 1);
    for (int t = 1; t <= m.triangle_count; ++t) new_id[t] = triangle_deleted(m, t) ? 0 : t;
  }
  const int before = m.triangle_count;
  m.triangle_count = compact_from_both_ends(
      m.triangle_count, [&](int t) { return triangle_deleted(m, t); },
      [&](int from, int to) {
        if (hashed) ovrin_legacy_triangle_hash_remove(kernel, from);
        ovrin_legacy_move_triangle(kernel, from, to);
        if (hashed) ovrin_legacy_triangle_hash_insert(kernel, to);
        if (complex) new_id[from] = to;
      });
  m.deleted_triangle_count = 0;
  if (complex) ovrin_legacy_surface_complex_renumber_triangles(kernel, new_id);
  if (had_edge_triangles)
    if (const int code = ovrin_legacy_build_edge_triangle_incidence(kernel); code != 0) return code;
  Info(kernel, 2, "  compressed ", before - m.triangle_count, " triangles");
  return 0;
}

int ovrin_legacy_compress_tetras(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  if (debugging(kernel)) Info(kernel, 1, "COMPRESS TETRA WORKER");
  // Seeds are tetrahedron ids, which the moves make stale, so the table is dropped here and
  // rebuilt at the end if it was present.
  const bool had_seeds = m.vertex_seed_tetra != nullptr;
  ovrin_legacy_free_vertex_seed_tetra(kernel);
  int next = 0;
  for (int t = 1; t <= m.tetra_count; ++t) {
    // A first vertex of 0 marks a deleted tetrahedron. The scan goes upwards, so a target slot
    // always lies below its source and has already been read.
    if (m.tetra_vertices[4L * (t - 1)] == 0) continue;
    if (++next != t) ovrin_legacy_move_tetra(kernel, t, next);
  }
  const int removed = m.tetra_count - next;
  m.tetra_count = next;
  m.deleted_tetra_count = 0;
  Info(kernel, 2, "  compressed ", removed, " tetra");
  return had_seeds ? ovrin_legacy_build_vertex_seed_tetra(kernel) : 0;
}

int ovrin_legacy_compress_tetras_if_needed(ovrin_kernel& kernel) {
  const ovrin_legacy_mesh& m = kernel.mesh;
  // Both tests must pass: 30,000 deleted out of 700,000 exceed the share of 28,000 and trigger the
  // work, but out of 800,000 they stay under 32,000 and nothing happens.
  if (m.deleted_tetra_count < kDeletedTetraThreshold || m.deleted_tetra_count <= m.tetra_count / kDeletedTetraShare)
    return 0;
  return ovrin_legacy_compress_tetras(kernel);
}

int ovrin_legacy_compress_vertices(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  if (debugging(kernel)) Info(kernel, 1, "COMPRESS VERTEX WORKER");
  auto* map = static_cast<int*>(vornix_calloc(static_cast<size_t>(m.vertex_count) + 1, sizeof(int)));
  // Nothing has been changed yet at this point, so the mesh is intact when the allocation fails.
  if (!map) return -5;
  int next = 0, deleted = 0, deleted_surface = 0, moved_surface = 0;
  for (int v = 1; v <= m.vertex_count; ++v) {
    const bool surface = (m.vertex_flags[v - 1] & kVertexKindMask) == kSurfaceVertex;
    if (vertex_deleted(m, v)) {
      ++deleted;
      deleted_surface += surface;
      continue;
    }
    // Entries of deleted vertices keep the 0 from the allocation. With vertex 3 deleted out of 5,
    // the map for 1 to 5 is 1, 2, 0, 3, 4.
    map[v] = ++next;
    if (next != v) {
      ovrin_legacy_move_vertex(kernel, v, next);
      moved_surface += surface;
    }
  }
  // Without a deletion every vertex kept its id, so no table needs renumbering.
  if (deleted == 0) {
    m.deleted_vertex_count = 0;
    vornix_free(map);
    return 0;
  }
  for (int t = 1; t <= m.tetra_count; ++t) {
    int* v = m.tetra_vertices + 4L * (t - 1);
    if (v[0] == 0) continue;
    // A live tetrahedron must not use a deleted vertex: it would be mapped to 0, which in the
    // first position marks the tetrahedron itself as deleted.
    for (int k = 0; k < 4; ++k) v[k] = map[v[k]];
  }
  const int deleted_complex = ovrin_legacy_surface_complex_renumber_nodes(kernel, map);
  // Skipping this when no surface vertex moved relies on edges and triangles having surface
  // vertices only.
  if (moved_surface > 0) {
    const auto renumber = [&](int* ends, int n, bool hashed, auto remove, auto insert, int id) {
      bool changes = false;
      for (int k = 0; k < n; ++k) changes |= map[ends[k]] != ends[k];
      // An entity whose vertices all kept their ids stays in its hash untouched. In the example
      // above, edge (1, 2) is left alone and edge (4, 5) becomes (3, 4).
      if (!changes) return;
      // Removal comes before the ends are rewritten and insertion after, so each hash call sees
      // the vertices that belong to its entry.
      if (hashed) remove(kernel, id);
      for (int k = 0; k < n; ++k) ends[k] = map[ends[k]];
      if (hashed) insert(kernel, id);
    };
    const bool edges_hashed = ovrin_legacy_has_edge_hash(kernel);
    for (int e = 1; e <= m.edge_count; ++e)
      if (!edge_deleted(m, e))
        renumber(m.edge_vertices + 2L * (e - 1), 2, edges_hashed, ovrin_legacy_edge_hash_remove,
                 ovrin_legacy_edge_hash_insert, e);
    const bool triangles_hashed = ovrin_legacy_has_triangle_hash(kernel);
    for (int t = 1; t <= m.triangle_count; ++t)
      if (!triangle_deleted(m, t))
        renumber(m.triangle_vertices + 3L * (t - 1), 3, triangles_hashed, ovrin_legacy_triangle_hash_remove,
                 ovrin_legacy_triangle_hash_insert, t);
  }
  Info(kernel, 2, "  compressed ", deleted, " vertices (", deleted_surface, " on surface)");
  if (deleted_complex > 0) Info(kernel, 2, "    compression removed ", deleted_complex, " uninserted surface complex");
  // The count is lowered only now, after the tables that name vertices have been put through the
  // map.
  m.vertex_count = next;
  m.deleted_vertex_count = 0;
  vornix_free(map);
  return 0;
}
