/*
 * Stores input elements as parallel arrays indexed by a 1-based element id, plus two flat pools
 * that hold each element's nodes and its triangle ids. A reverse table leads from a triangle back
 * to its element. New records go at the end of a pool, and dropped ones are overwritten with zeros
 * and counted as freed. Once enough of the triangle pool is freed, compaction closes the gaps and
 * moves the starts, so a start must not be kept across a call that compacts. The arrays must be
 * allocated before elements are added or read.
 */
#include "volume/store/surface_complex.h"

#include <algorithm>

#include "volume/kernel/messenger.h"
#include "volume/kernel/single_kernel.h"
#include "volume/store/flags.h"
#include "vornix/base.h"

namespace {

using namespace ovrin::store;

// Share of freed slots in the triangle pool from which a set or a delete compacts it.
constexpr double kCompactionThreshold = 0.1;

// Growing beyond the bare need keeps repeated single additions from reallocating each time:
// capacity 100 with 101 needed gives 100 + 5 + 111 = 216.
int grown(int needed, int capacity) { return std::max(needed, capacity + capacity / 20 + 111); }

// On failure the pointer keeps its old value, so the caller still owns the old block. At least one
// item is requested, so the size is never zero.
template <class T>
bool resize(T*& array, long n) {
  void* block = vornix_realloc(array, static_cast<size_t>(std::max(n, 1L)) * sizeof(T));
  if (!block) return false;
  array = static_cast<T*>(block);
  return true;
}

template <class T>
void release(T*& array) {
  vornix_free(array);
  array = nullptr;
}

// The capacity changes only after the resize succeeds, so it never claims more than the block
// holds.
bool grow_pool(int*& pool, int& capacity, int needed) {
  if (needed <= capacity) return true;
  const int size = grown(needed, capacity);
  if (!resize(pool, size)) return false;
  capacity = size;
  return true;
}

// Only a polygon stores its count, in the slot at its start; the other two sizes follow from the
// type.
int node_count(const ovrin_legacy_mesh& m, int element) {
  const int start = m.surface_complex_node_start[element - 1];
  if (start < 1) return 0;
  switch (m.surface_complex_types[element - 1] & kComplexTypeMask) {
    case kComplexTriangle: return 3;
    case kComplexQuadrangle: return 4;
    default: return m.surface_complex_nodes[start - 1];
  }
}

// The first node of the element in the pool (after a polygon's count).
int first_node(const ovrin_legacy_mesh& m, int element) {
  // The start is 1-based and the result 0-based: with start 5 a triangle's nodes begin at index 4,
  // a polygon's at 5, after the count at 4.
  const int start = m.surface_complex_node_start[element - 1];
  const bool polygon = (m.surface_complex_types[element - 1] & kComplexTypeMask) == kComplexPolygon;
  return start - 1 + (polygon ? 1 : 0);
}

bool element_deleted(const ovrin_legacy_mesh& m, int element) {
  return m.surface_complex_types[element - 1] & kComplexDeleted;
}

// A triangle record is a count at index start - 1 followed by that many ids. All of it becomes
// zero, the mark compaction takes for a hole, so a list of 3 frees 4 slots.
void clear_triangles(ovrin_legacy_mesh& m, int element) {
  int& start = m.surface_complex_triangle_start[element - 1];
  if (start < 1) return;
  const int count = m.surface_complex_triangles[start - 1];
  for (int i = 0; i < count; ++i) {
    int& t = m.surface_complex_triangles[start + i];
    if (t >= 1 && t <= m.triangle_capacity && m.triangle_surface_complex) m.triangle_surface_complex[t - 1] = 0;
    t = 0;
  }
  m.surface_complex_triangle_freed += count + 1;
  m.surface_complex_triangles[start - 1] = 0;
  start = 0;
}

}  // namespace

// Does nothing if the type array exists. The first capacity follows the triangles: 800 of them
// give 111 elements and 444 slots in each pool.
int ovrin_legacy_alloc_surface_complex(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  if (m.surface_complex_types) return 0;
  const int capacity = m.triangle_count / 8 + 11;
  const bool ok = resize(m.triangle_surface_complex, std::max(1, m.triangle_capacity)) &&
                  resize(m.surface_complex_types, capacity) && resize(m.surface_complex_node_start, capacity) &&
                  resize(m.surface_complex_triangle_start, capacity) &&
                  resize(m.surface_complex_nodes, 4L * capacity) && resize(m.surface_complex_triangles, 4L * capacity);
  // All or nothing: the null type array left here lets a later call start afresh.
  if (!ok) {
    release(m.triangle_surface_complex), release(m.surface_complex_types), release(m.surface_complex_node_start);
    release(m.surface_complex_triangle_start), release(m.surface_complex_nodes), release(m.surface_complex_triangles);
    m.surface_complex_count = m.surface_complex_capacity = m.surface_complex_deleted = 0;
    m.surface_complex_node_count = m.surface_complex_node_capacity = m.surface_complex_node_freed = 0;
    m.surface_complex_triangle_count = m.surface_complex_triangle_capacity = m.surface_complex_triangle_freed = 0;
    return -5;
  }
  std::fill(m.triangle_surface_complex, m.triangle_surface_complex + m.triangle_count, 0);
  m.surface_complex_count = m.surface_complex_deleted = 0;
  m.surface_complex_node_count = m.surface_complex_node_freed = 0;
  m.surface_complex_triangle_count = m.surface_complex_triangle_freed = 0;
  m.surface_complex_capacity = capacity;
  m.surface_complex_node_capacity = m.surface_complex_triangle_capacity = 4 * capacity;
  return 0;
}

// The recorded capacity rises only when all three arrays have grown; after a partial failure the
// old, smaller value still holds for each.
int ovrin_legacy_reserve_surface_complex(ovrin_kernel& kernel, int n) {
  ovrin_legacy_mesh& m = kernel.mesh;
  const int needed = m.surface_complex_count + n;
  if (needed <= m.surface_complex_capacity) return 0;
  const int capacity = grown(needed, m.surface_complex_capacity);
  if (!resize(m.surface_complex_types, capacity) || !resize(m.surface_complex_node_start, capacity) ||
      !resize(m.surface_complex_triangle_start, capacity))
    return -5;
  m.surface_complex_capacity = capacity;
  return 0;
}

// Answers the new id, or 0 when memory runs out, with no element added because both growths come
// before any write. The count must be 3 for a triangle and 4 for a quadrangle, since it is not
// stored for them. A polygon of 5 added at node count 10 gets start 11, its count at index 10 and
// its nodes at 11 to 15.
int ovrin_legacy_add_surface_complex_element(ovrin_kernel& kernel, int type, const int* nodes, int count) {
  ovrin_legacy_mesh& m = kernel.mesh;
  const bool polygon = type == kComplexPolygon;
  if (ovrin_legacy_reserve_surface_complex(kernel, 1) != 0) return 0;
  if (!grow_pool(m.surface_complex_nodes, m.surface_complex_node_capacity,
                 m.surface_complex_node_count + count + (polygon ? 1 : 0)))
    return 0;
  const int id = ++m.surface_complex_count;
  m.surface_complex_types[id - 1] = static_cast<uint8_t>(type & kComplexTypeMask);
  m.surface_complex_triangle_start[id - 1] = 0;
  m.surface_complex_node_start[id - 1] = m.surface_complex_node_count + 1;
  if (polygon) m.surface_complex_nodes[m.surface_complex_node_count++] = count;
  for (int i = 0; i < count; ++i) m.surface_complex_nodes[m.surface_complex_node_count++] = nodes[i];
  return id;
}

int ovrin_legacy_surface_complex_type(const ovrin_kernel& kernel, int element) {
  return kernel.mesh.surface_complex_types[element - 1] & kComplexTypeMask;
}

// Replaces the content of the list; after a failed push it holds only the nodes before it.
int ovrin_legacy_surface_complex_nodes(const ovrin_kernel& kernel, int element, ovrin_legacy_int_list* list) {
  const ovrin_legacy_mesh& m = kernel.mesh;
  list->count = 0;
  const int n = node_count(m, element);
  const int first = first_node(m, element);
  for (int i = 0; i < n; ++i)
    if (ovrin_legacy_int_list_push(list, m.surface_complex_nodes[first + i]) == 0) return -5;
  return 0;
}

// Degenerate means that a node occurs twice, as in 4, 9, 4, 7. Polygons are not tested and answer
// 0.
int ovrin_legacy_surface_complex_is_degenerate(const ovrin_kernel& kernel, int element) {
  const ovrin_legacy_mesh& m = kernel.mesh;
  if ((m.surface_complex_types[element - 1] & kComplexTypeMask) == kComplexPolygon) return 0;
  const int n = node_count(m, element);
  const int* nodes = m.surface_complex_nodes + first_node(m, element);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (nodes[i] == nodes[j]) return 1;
  return 0;
}

// The map is indexed by the node id itself, so it needs an entry for the largest id. A polygon's
// count is not a node and stays out of it.
void ovrin_legacy_surface_complex_renumber(ovrin_kernel& kernel, int element, const int* map) {
  ovrin_legacy_mesh& m = kernel.mesh;
  const int n = node_count(m, element);
  int* nodes = m.surface_complex_nodes + first_node(m, element);
  for (int i = 0; i < n; ++i) nodes[i] = map[nodes[i]];
}

// The input must not point into the triangle pool, which is cleared, shifted and perhaps
// reallocated before it is read. Ids must be at least 1, as 0 marks a hole. After an error the old
// list is already gone.
int ovrin_legacy_surface_complex_set_triangles(ovrin_kernel& kernel, int element, const int* triangles, int count) {
  ovrin_legacy_mesh& m = kernel.mesh;
  clear_triangles(m, element);
  if (const int code = ovrin_legacy_compact_triangle_storage(kernel, kCompactionThreshold); code != 0) return code;
  if (count < 1) return 0;
  if (!grow_pool(m.surface_complex_triangles, m.surface_complex_triangle_capacity,
                 m.surface_complex_triangle_count + count + 1))
    return -5;
  // Taken only after compaction, which may have lowered the count.
  const int start = m.surface_complex_triangle_count + 1;
  m.surface_complex_triangle_start[element - 1] = start;
  m.surface_complex_triangles[start - 1] = count;
  for (int i = 0; i < count; ++i) {
    m.surface_complex_triangles[start + i] = triangles[i];
    if (m.triangle_surface_complex) m.triangle_surface_complex[triangles[i] - 1] = element;
  }
  m.surface_complex_triangle_count += count + 1;
  return 0;
}

// Slides nonzero slots down in place, then redirects the starts. For 2, 7, 8, 0, 0, 1, 9 the pool
// becomes 2, 7, 8, 1, 9 and a start of 6 becomes 4. If the map cannot be allocated, nothing has
// changed yet.
int ovrin_legacy_compact_triangle_storage(ovrin_kernel& kernel, double threshold) {
  ovrin_legacy_mesh& m = kernel.mesh;
  const int used = m.surface_complex_triangle_count;
  if (m.surface_complex_triangle_freed == 0 || used == 0 ||
      static_cast<double>(m.surface_complex_triangle_freed) / used < threshold)
    return 0;
  auto* moved = static_cast<int*>(vornix_calloc(static_cast<size_t>(used) + 1, sizeof(int)));
  if (!moved) return -5;
  int kept = 0;
  for (int position = 1; position <= used; ++position) {
    const int value = m.surface_complex_triangles[position - 1];
    if (value == 0) continue;
    m.surface_complex_triangles[kept++] = value;
    moved[position] = kept;
  }
  m.surface_complex_triangle_count = kept;
  m.surface_complex_triangle_freed = 0;
  for (int e = 1; e <= m.surface_complex_count; ++e) {
    int& start = m.surface_complex_triangle_start[e - 1];
    // A list that shrank to nothing has a zero count slot, which was dropped, so its start maps to
    // 0: no list.
    if (!element_deleted(m, e) && start >= 1) start = moved[start];
  }
  vornix_free(moved);
  ovrin::kernel::Messenger::Info(kernel, 2, "  compressed ", used - kept, " triangle id storage in surface_complex");
  return 0;
}

void ovrin_legacy_surface_complex_delete(ovrin_kernel& kernel, int element) {
  ovrin_legacy_mesh& m = kernel.mesh;
  clear_triangles(m, element);
  // A failed compaction leaves pool and starts valid, so the deletion goes on.
  ovrin_legacy_compact_triangle_storage(kernel, kCompactionThreshold);
  const int start = m.surface_complex_node_start[element - 1];
  if (start >= 1) {
    // Must be read before the fill, which wipes a polygon's count. A polygon of 5 takes 6 slots.
    const int slots = node_count(m, element) + (first_node(m, element) - (start - 1));
    std::fill(m.surface_complex_nodes + start - 1, m.surface_complex_nodes + start - 1 + slots, 0);
    m.surface_complex_node_freed += slots;
  }
  m.surface_complex_types[element - 1] |= kComplexDeleted;
  // The last id is given back and the next addition reuses it; an inner one stays as a flagged
  // gap, so that the other ids do not shift.
  if (element == m.surface_complex_count)
    --m.surface_complex_count;
  else
    ++m.surface_complex_deleted;
}

int ovrin_legacy_triangle_surface_complex(const ovrin_kernel& kernel, int triangle) {
  const ovrin_legacy_mesh& m = kernel.mesh;
  return m.triangle_surface_complex ? m.triangle_surface_complex[triangle - 1] : 0;
}

// A triangle of no element stands for itself; 0 means that its element has no list.
int ovrin_legacy_surface_complex_first_triangle(const ovrin_kernel& kernel, int triangle) {
  const ovrin_legacy_mesh& m = kernel.mesh;
  const int element = ovrin_legacy_triangle_surface_complex(kernel, triangle);
  if (element == 0) return triangle;
  const int start = m.surface_complex_triangle_start[element - 1];
  return start < 1 ? 0 : m.surface_complex_triangles[start];
}

// The map is indexed by the old id. With 5 to 4, 6 to 0 and 7 to 5, the record 3, 5, 6, 7 becomes
// 2, 4, 5, 0 with one slot freed. The reverse table is not changed here.
void ovrin_legacy_surface_complex_renumber_triangles(ovrin_kernel& kernel, const std::vector<int>& new_id) {
  ovrin_legacy_mesh& m = kernel.mesh;
  for (int e = 1; e <= m.surface_complex_count; ++e) {
    const int start = m.surface_complex_triangle_start[e - 1];
    if (element_deleted(m, e) || start < 1) continue;
    int& count = m.surface_complex_triangles[start - 1];
    int kept = 0;
    for (int i = 0; i < count; ++i) {
      const int old = m.surface_complex_triangles[start + i];
      const int id = old >= 1 && old < static_cast<int>(new_id.size()) ? new_id[old] : 0;
      if (id >= 1 && id <= m.triangle_count) m.surface_complex_triangles[start + kept++] = id;
    }
    for (int i = kept; i < count; ++i) m.surface_complex_triangles[start + i] = 0;
    m.surface_complex_triangle_freed += count - kept;
    // Written last, because this reference is the stored count that bounds both loops.
    count = kept;
  }
}

int ovrin_legacy_surface_complex_renumber_nodes(ovrin_kernel& kernel, const int* map) {
  ovrin_legacy_mesh& m = kernel.mesh;
  if (!m.surface_complex_types) return 0;
  int deleted = 0;
  for (int e = 1; e <= m.surface_complex_count; ++e) {
    // A deleted element's nodes are zeros, not ids to look up.
    if (element_deleted(m, e)) {
      ++deleted;
      continue;
    }
    ovrin_legacy_surface_complex_renumber(kernel, e, map);
  }
  return deleted;
}
