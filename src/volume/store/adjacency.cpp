/*
 * Builds and maintains the arrays that a tetrahedral mesh carries beside its connectivity: marks,
 * vertex valences and seeds, circumspheres, face neighbours, sizes, metrics and flags. They all
 * hang off the kernel's mesh, and a null pointer means not built. Ids are 1-based; data arrays are
 * indexed by id - 1, but mark arrays by the id itself. Many builders return at once when their
 * array exists, so a changed mesh needs the matching free call, where there is one, before a
 * rebuild. The flood walks the neighbour array, which must therefore be built first. Fallible
 * calls return 0 on success and -5 when memory runs out.
 */
#include "volume/store/adjacency.h"

#include <algorithm>
#include <cstring>

#include "volume/kernel/single_kernel.h"
#include "volume/store/flags.h"
#include "volume/store/geometry.h"
#include "volume/store/hashes.h"
#include "vornix/base.h"

namespace {

// A mark counter is reset before it passes this.
constexpr int kMarkLimit = 2000000000;

// Asks for at least one element, so an empty mesh never makes a zero-size request, whose null
// result would read as a failure.
template <class T>
T* allocate_zeroed(long n) {
  return static_cast<T*>(vornix_calloc(static_cast<size_t>(std::max(n, 1L)), sizeof(T)));
}

// Nulling the pointer is what makes the next build call allocate and fill again.
template <class T>
void release(T*& array) {
  vornix_free(array);
  array = nullptr;
}

// Allocates one slot more than the capacity because marks are indexed by id, leaving slot 0 spare.
// Slots 0 to count are cleared; the rest of the capacity is not initialised here. The counter
// moves on even when the array already exists, so the current value differs from the marks of
// earlier users.
int acquire_marks(int*& marks, int& counter, int capacity, int count) {
  if (!marks) {
    counter = 0;
    marks = static_cast<int*>(vornix_malloc(static_cast<size_t>(capacity + 1) * sizeof(int)));
    if (!marks) return -5;
    std::fill(marks, marks + count + 1, 0);
  }
  ++counter;
  return 0;
}

// Raising the counter makes every older mark stale without clearing the array. A counter of
// 2000000000 still yields 2000000001; the next call clears slots 0 to count and returns 1. The
// result 0 means there is no mark array.
int next_mark(int* marks, int& counter, int count) {
  if (!marks) return 0;
  if (counter > kMarkLimit) {
    counter = 0;
    std::fill(marks, marks + count + 1, 0);
  }
  return ++counter;
}

const int* tetra(const ovrin_legacy_mesh& m, int t) { return m.tetra_vertices + 4L * (t - 1); }

bool vertex_deleted(const ovrin_legacy_mesh& m, int v) {
  return (m.vertex_flags[v - 1] & ovrin::store::kVertexDeleted) != 0;
}

// Faces of every live tetrahedron, matched by their vertices: each face entry chains its (tetrahedron, face) pairs
// in two payload slots.
class face_matcher {
 public:
  // With all faces shared, 10 tetrahedra have about 20 distinct faces, with none shared 40; the
  // starting size is 31, and add enlarges the table when that is too small.
  explicit face_matcher(int count) {
    const int size = std::max(3 * count + 1, 11);
    table_ = ovrin_legacy_face_table_new(size, size, 2, 2);
  }
  ~face_matcher() { ovrin_legacy_face_table_free(table_); }
  bool ok() const { return table_ != nullptr; }

  int add(int t, int f, const int* face) {
    const int entry = ovrin_legacy_triple_hash_insert(table_->hash, face);
    if (entry == 0) return -5;
    // The hash grows on its own: the payload follows it.
    if (entry > table_->capacity && !grow_payload(table_->hash->capacity)) return -5;
    // The slot is 1 when t and f are both odd, else 0: t = 3, f = 1 goes to slot 1, t = 4, f = 3
    // to slot 0. The two sides of a face can thus share a chain or sit in different ones, which is
    // why each_face walks both. The product is taken in long to keep it from overflowing int.
    return chain(entry, static_cast<int>((static_cast<long>(t) * f) % 2), t, f);
  }

  // The first two pairs of every face, in entry order.
  template <class Link>
  void each_face(Link link) const {
    for (int entry = 1; entry <= table_->hash->count; ++entry) {
      int pair[2][2] = {{0, 0}, {0, 0}};
      int found = 0;
      for (int slot = 0; slot < 2 && found < 2; ++slot)
        for (int r = table_->payload[2L * (entry - 1) + slot]; r != 0 && found < 2; r = table_->pair_next[r]) {
          pair[found][0] = table_->pairs[2L * r];
          pair[found][1] = table_->pairs[2L * r + 1];
          ++found;
        }
      // A face with one tetrahedron passes 0, 0 as its second pair. Pairs beyond the second are
      // ignored.
      if (found > 0) link(pair[0][0], pair[0][1], found == 2 ? pair[1][0] : 0, found == 2 ? pair[1][1] : 0);
    }
  }

 private:
  bool grow_payload(int capacity) {
    ovrin_legacy_face_table& t = *table_;
    void* block = vornix_realloc(t.payload, static_cast<size_t>(t.width) * capacity * sizeof(int));
    if (!block) return false;
    t.payload = static_cast<int*>(block);
    // The added part must be zero, since chain reads 0 as an empty slot.
    std::fill(t.payload + static_cast<long>(t.width) * t.capacity, t.payload + static_cast<long>(t.width) * capacity, 0);
    t.capacity = capacity;
    return true;
  }

  // Returns the 1-based index of the new pair, or 0 on failure; 0 also ends a chain, so index 0 is
  // never handed out. Room grows by a fifth but at least 11: 100 becomes 120, 40 becomes 51.
  int new_pair(int t, int f) {
    if (table_->pair_count == table_->pair_capacity) {
      const int capacity = table_->pair_capacity + std::max(table_->pair_capacity / 5, 11);
      if (ovrin_legacy_face_table_resize(table_, 0, 0, capacity) != 0) return 0;
    }
    const int r = ++table_->pair_count;
    table_->pairs[2L * r] = t;
    table_->pairs[2L * r + 1] = f;
    table_->pair_next[r] = 0;
    return r;
  }

  // Appends at the tail, so a chain keeps the order of insertion; a pair already present is left
  // alone and counts as success.
  int chain(int entry, int slot, int t, int f) {
    int* head = &table_->payload[2L * (entry - 1) + slot];
    if (*head == 0) {
      const int r = new_pair(t, f);
      if (r == 0) return -5;
      // Addressed afresh instead of through head, because new_pair may have resized the table.
      table_->payload[2L * (entry - 1) + slot] = r;
      return 0;
    }
    int last = *head;
    for (int r = last; r != 0; r = table_->pair_next[r]) {
      if (table_->pairs[2L * r] == t && table_->pairs[2L * r + 1] == f) return 0;
      last = r;
    }
    const int r = new_pair(t, f);
    if (r == 0) return -5;
    table_->pair_next[last] = r;
    return 0;
  }

  ovrin_legacy_face_table* table_;
};

}  // namespace

// ---- Marks ----

int ovrin_legacy_acquire_vertex_marks(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  return acquire_marks(m.vertex_marks, m.vertex_mark_counter, m.vertex_capacity, m.vertex_count);
}

int ovrin_legacy_acquire_edge_marks(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  return acquire_marks(m.edge_marks, m.edge_mark_counter, m.edge_capacity, m.edge_count);
}

int ovrin_legacy_acquire_triangle_marks(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  return acquire_marks(m.triangle_marks, m.triangle_mark_counter, m.triangle_capacity, m.triangle_count);
}

int ovrin_legacy_acquire_tetra_marks(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  return acquire_marks(m.tetra_marks, m.tetra_mark_counter, m.tetra_capacity, m.tetra_count);
}

int ovrin_legacy_next_vertex_mark(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  return next_mark(m.vertex_marks, m.vertex_mark_counter, m.vertex_count);
}

int ovrin_legacy_next_tetra_mark(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  return next_mark(m.tetra_marks, m.tetra_mark_counter, m.tetra_count);
}

// ---- Valences and seeds ----

int ovrin_legacy_build_vertex_valence(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  // An existing array is taken as it is, without a recount.
  if (m.vertex_valence) return 0;
  m.vertex_valence = allocate_zeroed<int>(m.vertex_capacity);
  if (!m.vertex_valence) return -5;
  return ovrin_legacy_count_vertex_valence(kernel);
}

// Needs the array to be allocated. Deleted vertices are neither reset nor considered for the
// maximum.
int ovrin_legacy_count_vertex_valence(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  for (int v = 1; v <= m.vertex_count; ++v)
    if (!vertex_deleted(m, v)) m.vertex_valence[v - 1] = 0;
  for (int t = 1; t <= m.tetra_count; ++t)
    if (ovrin_legacy_tetra_is_live(m, t))
      for (int k = 0; k < 4; ++k) ++m.vertex_valence[tetra(m, t)[k] - 1];
  m.max_valence = 0;
  for (int v = 1; v <= m.vertex_count; ++v)
    if (!vertex_deleted(m, v)) m.max_valence = std::max(m.max_valence, m.vertex_valence[v - 1]);
  return 0;
}

// Does nothing until the array is built. The maximum can rise here but not fall: if the one vertex
// of valence 8 drops to 7, it stays 8 until the next full count, so treat it as an upper bound.
void ovrin_legacy_vertex_valence_add(ovrin_kernel& kernel, int vertex, int delta) {
  ovrin_legacy_mesh& m = kernel.mesh;
  if (!m.vertex_valence) return;
  m.vertex_valence[vertex - 1] += delta;
  m.max_valence = std::max(m.max_valence, m.vertex_valence[vertex - 1]);
}

int ovrin_legacy_max_vertex_valence(const ovrin_kernel& kernel) {
  return kernel.mesh.vertex_valence ? kernel.mesh.max_valence : 0;
}

int ovrin_legacy_build_vertex_seed_tetra(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  if (m.vertex_seed_tetra) return 0;
  m.vertex_seed_tetra = allocate_zeroed<int>(m.vertex_capacity);
  if (!m.vertex_seed_tetra) return -5;
  // Later tetrahedra overwrite earlier ones: a vertex used by 2, 5 and 9 ends with seed 9. A
  // vertex in no live tetrahedron keeps 0.
  for (int t = 1; t <= m.tetra_count; ++t)
    if (ovrin_legacy_tetra_is_live(m, t))
      for (int k = 0; k < 4; ++k) m.vertex_seed_tetra[tetra(m, t)[k] - 1] = t;
  return 0;
}

void ovrin_legacy_free_vertex_seed_tetra(ovrin_kernel& kernel) { release(kernel.mesh.vertex_seed_tetra); }

// ---- Circumspheres ----

int ovrin_legacy_build_tetra_geometry_cache(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  if (!m.tetra_circumcentre) m.tetra_circumcentre = allocate_zeroed<double>(3L * m.tetra_capacity);
  if (!m.tetra_radius_sq) m.tetra_radius_sq = allocate_zeroed<double>(m.tetra_capacity);
  if (!m.tetra_circumcentre || !m.tetra_radius_sq) return -5;
  // Existing arrays are reused but every live entry is recomputed, so calling again refreshes the
  // cache. Entries of dead tetrahedra are left as they were.
  for (int t = 1; t <= m.tetra_count; ++t)
    if (ovrin_legacy_tetra_is_live(m, t))
      ovrin_legacy_tetra_circumcenter(kernel, tetra(m, t), m.tetra_circumcentre + 3L * (t - 1),
                                      m.tetra_radius_sq + (t - 1));
  return 0;
}

void ovrin_legacy_free_tetra_geometry_cache(ovrin_kernel& kernel) {
  release(kernel.mesh.tetra_circumcentre);
  release(kernel.mesh.tetra_radius_sq);
}

// ---- Neighbours ----

int ovrin_legacy_build_tetra_neighbours(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  if (m.tetra_neighbours) return 0;
  m.tetra_neighbours = allocate_zeroed<int>(4L * (m.tetra_capacity + 1));
  if (!m.tetra_neighbours) return -5;
  if (m.tetra_count == 0) return 0;
  face_matcher faces(m.tetra_count);
  if (!faces.ok()) return -5;
  for (int t = 1; t <= m.tetra_count; ++t) {
    if (!ovrin_legacy_tetra_is_live(m, t)) continue;
    for (int f = 1; f <= 4; ++f) {
      int face[3];
      // The face table holds 1-based corner positions, hence the - 1.
      for (int k = 0; k < 3; ++k) face[k] = tetra(m, t)[ovrin::store::kFaceTableF[f - 1][k] - 1];
      if (faces.add(t, f, face) != 0) return -5;
    }
  }
  int* neighbours = m.tetra_neighbours;
  // Writes both directions, so the relation is symmetric. Face 2 of tetrahedron 3 is at index 9; a
  // 0 there means nothing lies across that face.
  faces.each_face([neighbours](int t1, int f1, int t2, int f2) {
    neighbours[4L * (t1 - 1) + (f1 - 1)] = t2;
    if (t2 != 0) neighbours[4L * (t2 - 1) + (f2 - 1)] = t1;
  });
  return 0;
}

void ovrin_legacy_free_tetra_neighbours(ovrin_kernel& kernel) { release(kernel.mesh.tetra_neighbours); }

// ---- Domain flood ----

int ovrin_legacy_flood_fill_domain(ovrin_kernel& kernel, ovrin_legacy_int_list* list) {
  if (!list) return -1;
  if (list->count == 0) return 0;
  if (ovrin_legacy_acquire_tetra_marks(kernel) != 0) return -5;
  ovrin_legacy_mesh& m = kernel.mesh;
  const int mark = ovrin_legacy_next_tetra_mark(kernel);
  // Seeds are marked before the walk, so none is added a second time.
  for (int i = 0; i < list->count; ++i) m.tetra_marks[list->items[i]] = mark;
  const int domain = m.tetra_domain ? m.tetra_domain[list->items[0] - 1] : 0;
  for (int from = 0; from < list->count;) {
    // The end is fixed for each wave: tetrahedra pushed during it are expanded in the next, giving
    // breadth-first order. The flood ends when a wave adds nothing.
    const int end = list->count;
    for (int i = from; i < end; ++i) {
      const int t = list->items[i];
      for (int f = 1; f <= 4; ++f) {
        const int n = m.tetra_neighbours[4L * (t - 1) + (f - 1)];
        if (n == 0 || !ovrin_legacy_tetra_is_live(m, n) || m.tetra_marks[n] == mark) continue;
        // A nonzero answer for this face blocks the crossing.
        if (ovrin_legacy_tetra_face_triangle(kernel, t, f) != 0) continue;
        if (m.tetra_domain && m.tetra_domain[t - 1] != domain) continue;
        m.tetra_marks[n] = mark;
        // The caller's list grows in place, so items is read again for each entry; on failure it
        // keeps what was found so far.
        if (ovrin_legacy_int_list_push(list, n) == 0) return -5;
      }
    }
    from = end;
  }
  return 0;
}

// ---- Plain arrays ----

int ovrin_legacy_alloc_vertex_sizes(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  // Unlike the metrics and flags below, a repeated call resizes the array and resets the sizes of
  // all current vertices to 0. Slots past the vertex count are not set here.
  void* block = vornix_realloc(m.vertex_size, static_cast<size_t>(std::max(m.vertex_capacity, 1)) * sizeof(double));
  if (!block) return -5;
  m.vertex_size = static_cast<double*>(block);
  std::fill(m.vertex_size, m.vertex_size + m.vertex_count, 0.0);
  return 0;
}

int ovrin_legacy_alloc_vertex_metrics(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  if (m.vertex_metric) return 0;
  // Each vertex owns size_dimension consecutive values; with 6, vertex 3 starts at index 12.
  m.vertex_metric = allocate_zeroed<double>(static_cast<long>(m.vertex_capacity) * m.size_dimension);
  return m.vertex_metric ? 0 : -5;
}

int ovrin_legacy_alloc_tetra_flags(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  if (m.tetra_flags) return 0;
  m.tetra_flags = allocate_zeroed<uint8_t>(m.tetra_capacity);
  return m.tetra_flags ? 0 : -5;
}

// Hands out a pointer into the metric array, not a copy, so writes through it change the mesh and
// it dies with the array. The array must exist and the id must be at least 1; neither is checked,
// and the result is 0 in every case.
int ovrin_legacy_vertex_metric(ovrin_kernel& kernel, int vertex, double** out) {
  ovrin_legacy_mesh& m = kernel.mesh;
  *out = m.vertex_metric + static_cast<long>(vertex - 1) * m.size_dimension;
  return 0;
}
