/*
 * Gives the mesh's edges and triangles a lookup by vertex set and keeps linked lists of the edges
 * around a vertex and the triangles around an edge. Small view structs hold references to the
 * mesh's own hash and list fields, so building one allocates nothing and changes through it land
 * in the mesh. The merge fills both hashes, drops repeated entities, then adds implicit triangles
 * and finally the edges they need. The edge-to-triangle lists find their owners through the edge
 * hash, so that hash must be filled before they are built. Ids are 1-based, and 0 ends a chain or
 * means nothing was found.
 */
#include "volume/store/hashes.h"

#include <algorithm>
#include <new>

#include "volume/kernel/exceptions.h"
#include "volume/kernel/messenger.h"
#include "volume/kernel/single_kernel.h"
#include "volume/store/flags.h"
#include "vornix/base.h"

namespace {

using namespace ovrin::store;

// The pointer is cleared as well, because a null array is how the store says that a table is
// absent.
template <class T>
void release(T*& array) {
  vornix_free(array);
  array = nullptr;
}

// Edge 3 starts at index 2 * (3 - 1) = 4. The pointer goes stale when the edge arrays grow.
const int* edge_of(const ovrin_legacy_mesh& m, int e) { return m.edge_vertices + 2L * (e - 1); }
const int* triangle_of(const ovrin_legacy_mesh& m, int t) { return m.triangle_vertices + 3L * (t - 1); }

// Edges have no direction, so 4-7 and 7-4 are the same edge.
bool same_edge(const int* a, const int* b) { return (a[0] == b[0] && a[1] == b[1]) || (a[0] == b[1] && a[1] == b[0]); }

// Compares sorted copies, so the stored order, which carries the orientation, is untouched: {5, 2,
// 9} matches {9, 5, 2} and also the mirrored {2, 5, 9}.
bool same_triangle(const int* a, const int* b) {
  int x[3] = {a[0], a[1], a[2]}, y[3] = {b[0], b[1], b[2]};
  std::sort(x, x + 3);
  std::sort(y, y + 3);
  return x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
}

// The range test comes first and guards the flag read, so id 0 or an id past vertex_count answers
// false.
bool is_surface_vertex(const ovrin_legacy_mesh& m, int v) {
  return v >= 1 && v <= m.vertex_count && (m.vertex_flags[v - 1] & kVertexKindMask) == kSurfaceVertex;
}

// One of the two entity hashes, over the entity arrays themselves.
struct entity_hash {
  // These three are references into the mesh: allocate, free and insert write straight to its
  // fields.
  int& buckets;
  int*& heads;
  int*& next;
  // A plain copy of the array pointer, unlike the references above. It dangles once the entity
  // array is reallocated, so code that may grow the mesh builds a new view afterwards.
  const int* keys;
  // Vertices per key: 2 for edges; any other value is compared as a triangle.
  int width;

  bool exists() const { return buckets >= 1 && heads && next; }
  // Since matches ignores vertex order, lookups rely on ovrin_legacy_bucket giving one bucket for
  // every order of the same vertices.
  uint32_t bucket(const int* key) const { return ovrin_legacy_bucket(key, width, buckets); }
  const int* key(int id) const { return keys + static_cast<long>(width) * (id - 1); }
  bool matches(int id, const int* wanted) const {
    return width == 2 ? same_edge(key(id), wanted) : same_triangle(key(id), wanted);
  }

  // Returns the first match in the chain, or 0 when there is none or the hash is absent. Deletion
  // flags are not looked at, so a deleted entity is found until it has been removed from its
  // chain.
  int find(const int* wanted) const {
    if (!exists()) return 0;
    for (int id = heads[bucket(wanted)]; id != 0; id = next[id])
      if (matches(id, wanted)) return id;
    return 0;
  }
  // Puts the id at the front of its chain: inserting 3 and then 8 into one bucket gives heads[b] =
  // 8, next[8] = 3, next[3] = 0. The hash must exist, the vertices must already be stored, and the
  // id must not be in the chain yet, or the links would form a loop.
  void insert(int id) {
    const uint32_t b = bucket(key(id));
    next[id] = heads[b];
    heads[b] = id;
  }
  // The chain is located from the stored vertices, so call this before they are overwritten.
  void remove(int id) {
    if (!exists()) return;
    // Pointing at the link rather than the entity lets the head and inner links be handled alike:
    // removing 5 from 8, 5, 3 sets next[8] = 3. An id that is not in the chain changes nothing.
    int* link = &heads[bucket(key(id))];
    while (*link != 0 && *link != id) link = &next[*link];
    if (*link == id) *link = next[id];
  }
  void free() {
    release(heads);
    release(next);
    buckets = 0;
  }
  // Fresh heads and links; on failure both are freed and std::bad_alloc is thrown.
  void allocate(int bucket_count, int capacity) {
    free();
    // Zeroed heads mean empty chains. The minimum of 1 avoids a request for zero bytes, whose null
    // answer would look like a failure.
    heads = static_cast<int*>(vornix_calloc(static_cast<size_t>(std::max(bucket_count, 1)), sizeof(int)));
    // Links are indexed by id, not id - 1, so ids up to capacity need one slot more; slot 0 stays
    // unused.
    next = static_cast<int*>(vornix_calloc(static_cast<size_t>(capacity) + 1, sizeof(int)));
    if (!heads || !next) {
      free();
      throw std::bad_alloc();
    }
    // Set last, so exists() turns true when both arrays are in place.
    buckets = bucket_count;
  }
};

entity_hash edges(ovrin_legacy_mesh& m) {
  return {m.edge_hash_buckets, m.edge_hash_heads, m.edge_hash_next, m.edge_vertices, 2};
}
entity_hash triangles(ovrin_legacy_mesh& m) {
  return {m.triangle_hash_buckets, m.triangle_hash_heads, m.triangle_hash_next, m.triangle_vertices, 3};
}
// The cast lets one view type serve const meshes too. Use such a view for find and exists alone,
// since insert or remove through it would still modify the mesh.
entity_hash edges(const ovrin_legacy_mesh& m) { return edges(const_cast<ovrin_legacy_mesh&>(m)); }
entity_hash triangles(const ovrin_legacy_mesh& m) { return triangles(const_cast<ovrin_legacy_mesh&>(m)); }

// ---- Duplicate merge ----

int merge_duplicate_edges(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  entity_hash hash = edges(m);
  int duplicates = 0;
  for (int e = 1; e <= m.edge_count; ++e) {
    if (m.edge_flags[e - 1] & kEdgeDeleted) continue;
    // Cleared here and set again by add_implicit_edges for the sides of live triangles, so a flag
    // left from an earlier state does not survive.
    m.edge_flags[e - 1] &= static_cast<uint8_t>(~kEdgeBoundsTriangle);
    const int kept = hash.find(edge_of(m, e));
    if (kept == 0) {
      hash.insert(e);
      continue;
    }
    ++duplicates;
    kernel.MergeEdgeTopoIds(kept, e);
    // One explicit copy is enough to make the surviving edge explicit.
    if ((m.edge_flags[kept - 1] & kEdgeImplicit) && !(m.edge_flags[e - 1] & kEdgeImplicit))
      m.edge_flags[kept - 1] &= static_cast<uint8_t>(~kEdgeImplicit);
    // The last edge is trimmed off; an earlier one keeps its slot, flagged. With edges 1 to 4,
    // where 2 and 4 repeat 1, edge 2 is marked deleted, edge_count drops to 3, and 2 duplicates
    // are reported.
    if (e == m.edge_count) {
      --m.edge_count;
    } else {
      m.edge_flags[e - 1] |= kEdgeDeleted;
      ++m.deleted_edge_count;
    }
  }
  return duplicates;
}

int merge_duplicate_triangles(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  entity_hash hash = triangles(m);
  int duplicates = 0;
  // Works as the edge merge does: the lowest live id with a given vertex set survives, with its
  // own vertex order and so its own orientation.
  for (int t = 1; t <= m.triangle_count; ++t) {
    if (m.triangle_flags[t - 1] & kTriangleDeleted) continue;
    const int kept = hash.find(triangle_of(m, t));
    if (kept == 0) {
      hash.insert(t);
      continue;
    }
    ++duplicates;
    kernel.MergeTriangleTopoIds(kept, t);
    if ((m.triangle_flags[kept - 1] & kTriangleImplicit) && !(m.triangle_flags[t - 1] & kTriangleImplicit))
      m.triangle_flags[kept - 1] &= static_cast<uint8_t>(~kTriangleImplicit);
    // A merged triangle in BREP mode ends with no domain on either side, whatever the two copies
    // held.
    if (m.domain_mode == kBrepMode && m.triangle_front_domain && m.triangle_back_domain)
      m.triangle_front_domain[kept - 1] = m.triangle_back_domain[kept - 1] = 0;
    if (t == m.triangle_count) {
      --m.triangle_count;
    } else {
      m.triangle_flags[t - 1] |= kTriangleDeleted;
      ++m.deleted_triangle_count;
    }
  }
  return duplicates;
}

// Both indices are 1-based, and an invalid domain or tag gives 0. Two different domains with equal
// tags therefore count as one region.
int domain_tag(const ovrin_kernel& kernel, int domain) {
  if (!kernel.IsValidDomain(domain)) return 0;
  const int tag_index = kernel.domains[domain - 1].tag_index;
  return kernel.IsValidTag(tag_index) ? kernel.tags[tag_index - 1].tag : 0;
}

void make_surface_vertex(ovrin_legacy_mesh& m, int v) {
  m.vertex_flags[v - 1] = as_surface_vertex(m.vertex_flags[v - 1]);
}

void throw_on(const ovrin_kernel& kernel, int status) { ovrin::kernel::ThrowOnLegacyError(kernel, status); }

// A triangle on the face, in the inward order, its vertices made surface vertices.
void add_implicit_triangle(ovrin_kernel& kernel, const int* face) {
  // Reserving may move the triangle arrays, so it comes before any write. The reference m stays
  // good because the mesh struct itself does not move.
  if (ovrin_legacy_reserve_triangles(kernel, 1) != 0) throw std::bad_alloc();
  ovrin_legacy_mesh& m = kernel.mesh;
  const int t = ++m.triangle_count;
  const int slot = t - 1;
  // The slot may hold values from a trimmed duplicate, so the flags are assigned whole and the
  // optional tables reset below.
  m.triangle_flags[slot] = kTriangleImplicit;
  if (t <= static_cast<int>(kernel.triangle_topo_face.size())) kernel.triangle_topo_face[slot] = 0;
  // Marks are indexed by id, unlike the neighbouring tables, which use the slot.
  if (m.triangle_marks) m.triangle_marks[t] = 0;
  if (m.triangle_surface_complex) m.triangle_surface_complex[slot] = 0;
  if (m.triangle_front_domain) m.triangle_front_domain[slot] = 0;
  if (m.triangle_back_domain) m.triangle_back_domain[slot] = 0;
  for (int k = 0; k < 3; ++k) {
    m.triangle_vertices[3L * slot + k] = face[k];
    make_surface_vertex(m, face[k]);
  }
  // The view is built after the reservation so that its key pointer is current.
  triangles(m).insert(t);
}

// Faces between differently tagged domains, and boundary faces away from the box corners, get triangles.
int add_implicit_triangles(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  if (m.domain_mode != kTetraMode || !m.tetra_neighbours) return 0;
  int created = 0;
  const int tetra_count = m.tetra_count;
  for (int t = 1; t <= tetra_count; ++t) {
    // A first vertex of 0 marks an empty slot.
    if (m.tetra_vertices[4L * (t - 1)] == 0) continue;
    for (int k = 1; k <= 4; ++k) {
      int face[3];
      for (int i = 0; i < 3; ++i) face[i] = m.tetra_vertices[4L * (t - 1) + kFaceTableG[k - 1][i] - 1];
      const int n = m.tetra_neighbours[4L * (t - 1) + (k - 1)];
      const int own = m.tetra_domain ? m.tetra_domain[t - 1] : 0;
      // A face with no neighbour skips this test and stays a candidate; an inner face needs
      // differing tags.
      if (n != 0 && domain_tag(kernel, own) == domain_tag(kernel, m.tetra_domain ? m.tetra_domain[n - 1] : 0))
        continue;
      // An interface face is visited from both of its tetrahedra. The first visit turns its
      // corners into surface vertices and hashes the triangle, so the second visit stops here.
      if (is_surface_vertex(m, face[0]) && is_surface_vertex(m, face[1]) && is_surface_vertex(m, face[2]) &&
          triangles(m).find(face) != 0)
        continue;
      // A vertex with no kind bits set rules the face out.
      if (std::any_of(face, face + 3, [&](int v) { return (m.vertex_flags[v - 1] & kVertexKindMask) == 0; }))
        continue;
      add_implicit_triangle(kernel, face);
      ++created;
    }
  }
  return created;
}

int add_implicit_edge(ovrin_kernel& kernel, int a, int b) {
  throw_on(kernel, ovrin_legacy_reserve_edges(kernel, 1));
  ovrin_legacy_mesh& m = kernel.mesh;
  const int e = ++m.edge_count;
  const int slot = e - 1;
  m.edge_flags[slot] = kEdgeImplicit;
  if (e <= static_cast<int>(kernel.edge_topo_edge.size())) kernel.edge_topo_edge[slot] = 0;
  if (m.edge_marks) m.edge_marks[e] = 0;
  if (m.edge_triangle_heads) m.edge_triangle_heads[slot] = 0;
  m.edge_vertices[2L * slot] = a;
  m.edge_vertices[2L * slot + 1] = b;
  edges(m).insert(e);
  return e;
}

// Every side of a live triangle is an edge that bounds a triangle.
int add_implicit_edges(ovrin_kernel& kernel) {
  int created = 0;
  // Side k lies opposite corner k. Triangles {1, 2, 3} and {1, 3, 4} with no edges yet create
  // five, because side 1-3 of the second is already found.
  constexpr int sides[3][2] = {{1, 2}, {2, 0}, {0, 1}};
  for (int t = 1; t <= kernel.mesh.triangle_count; ++t) {
    if (kernel.mesh.triangle_flags[t - 1] & kTriangleDeleted) continue;
    for (const auto& side : sides) {
      const int* tri = triangle_of(kernel.mesh, t);
      const int ends[2] = {tri[side[0]], tri[side[1]]};
      int e = edges(kernel.mesh).find(ends);
      if (e == 0) {
        e = add_implicit_edge(kernel, ends[0], ends[1]);
        ++created;
      }
      kernel.mesh.edge_flags[e - 1] |= kEdgeBoundsTriangle;
    }
  }
  return created;
}

// ---- Incidence lists ----

struct incidence {
  // Entries in use and room in the shared pool. heads is per owner, while values and next are per
  // pool entry, and entry numbers start at 1.
  int& used;
  int& capacity;
  int*& heads;
  int*& values;
  int*& next;

  bool exists() const { return heads != nullptr; }
  void free() {
    release(heads);
    release(values);
    release(next);
    used = capacity = 0;
  }
  int allocate(int owner_capacity, int pool) {
    free();
    heads = static_cast<int*>(vornix_calloc(static_cast<size_t>(std::max(owner_capacity, 1)), sizeof(int)));
    values = static_cast<int*>(vornix_calloc(static_cast<size_t>(pool), sizeof(int)));
    next = static_cast<int*>(vornix_calloc(static_cast<size_t>(pool), sizeof(int)));
    if (!heads || !values || !next) {
      free();
      return -5;
    }
    capacity = pool;
    return 0;
  }
  // Puts the value at the front of the owner's list and returns its entry number, or 0 when memory
  // runs out. On an empty pool, add(5, 7) and add(5, 9) take entries 1 and 2: heads[4] = 2 and
  // next[1] = 1, so a walk gives 9, then 7.
  int add(int owner, int value) {
    if (used == capacity) {
      // A pool of 100 grows to 131. The constant keeps small pools, even one of 0, growing.
      const int grown = static_cast<int>(capacity * 1.1 + 21);
      void* v = vornix_realloc(values, static_cast<size_t>(grown) * sizeof(int));
      if (!v) return 0;
      values = static_cast<int*>(v);
      void* n = vornix_realloc(next, static_cast<size_t>(grown) * sizeof(int));
      if (!n) return 0;
      next = static_cast<int*>(n);
      // Raised once both arrays have grown; if the second fails, the old capacity still fits both.
      capacity = grown;
    }
    const int entry = ++used;
    values[entry - 1] = value;
    next[entry - 1] = heads[owner - 1];
    heads[owner - 1] = entry;
    return entry;
  }
};

incidence vertex_edges(ovrin_legacy_mesh& m) {
  return {m.vertex_edge_used, m.vertex_edge_capacity, m.vertex_edge_heads, m.vertex_edge_values, m.vertex_edge_next};
}
incidence edge_triangles(ovrin_legacy_mesh& m) {
  return {m.edge_triangle_used, m.edge_triangle_capacity, m.edge_triangle_heads, m.edge_triangle_values,
          m.edge_triangle_next};
}

}  // namespace

// ---- Lookups ----

int ovrin_legacy_find_edge(const ovrin_kernel& kernel, const int* vertices) { return edges(kernel.mesh).find(vertices); }

int ovrin_legacy_find_edge_by_ids(const ovrin_kernel& kernel, int a, int b) {
  const int ends[2] = {a, b};
  return ovrin_legacy_find_edge(kernel, ends);
}

// Unlike find and remove, insertion does not test for the hash, so it must exist.
void ovrin_legacy_edge_hash_insert(ovrin_kernel& kernel, int edge) { edges(kernel.mesh).insert(edge); }
void ovrin_legacy_edge_hash_remove(ovrin_kernel& kernel, int edge) { edges(kernel.mesh).remove(edge); }
bool ovrin_legacy_has_edge_hash(const ovrin_kernel& kernel) { return edges(kernel.mesh).exists(); }

int ovrin_legacy_find_triangle(const ovrin_kernel& kernel, const int* vertices) {
  return triangles(kernel.mesh).find(vertices);
}

void ovrin_legacy_triangle_hash_insert(ovrin_kernel& kernel, int triangle) { triangles(kernel.mesh).insert(triangle); }
void ovrin_legacy_triangle_hash_remove(ovrin_kernel& kernel, int triangle) { triangles(kernel.mesh).remove(triangle); }
bool ovrin_legacy_has_triangle_hash(const ovrin_kernel& kernel) { return triangles(kernel.mesh).exists(); }

int ovrin_legacy_find_surface_triangle(const ovrin_kernel& kernel, int a, int b, int c) {
  const ovrin_legacy_mesh& m = kernel.mesh;
  if (!is_surface_vertex(m, a) || !is_surface_vertex(m, b) || !is_surface_vertex(m, c)) return 0;
  const int corners[3] = {a, b, c};
  return triangles(m).find(corners);
}

int ovrin_legacy_tetra_face_triangle(const ovrin_kernel& kernel, int tetra, int face) {
  const int* v = kernel.mesh.tetra_vertices + 4L * (tetra - 1);
  // The table holds local corner numbers from 1, hence the - 1 below. Their order does not matter
  // to the lookup.
  const int* local = kFaceTableF[face - 1];
  return ovrin_legacy_find_surface_triangle(kernel, v[local[0] - 1], v[local[1] - 1], v[local[2] - 1]);
}

// Freeing the edge hash is also what allows the next ovrin_legacy_merge_duplicates to run.
void ovrin_legacy_free_entity_hashes(ovrin_kernel& kernel) {
  edges(kernel.mesh).free();
  triangles(kernel.mesh).free();
}

// ---- Merge ----

int ovrin_legacy_merge_duplicates(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  // An existing edge hash means the merge has been done, and the call is a no-op.
  if (edges(m).exists()) return 0;
  // With 100 triangles and 40 edges this gives 322 triangle buckets and 502 edge buckets; the edge
  // count allows for implicit edges still to come.
  triangles(m).allocate(2 * m.triangle_count + 122, m.triangle_capacity);
  edges(m).allocate(3 * (m.triangle_count + 37) + 2 * m.edge_count + 11, m.edge_capacity);
  const int duplicate_edges = merge_duplicate_edges(kernel);
  const int duplicate_triangles = merge_duplicate_triangles(kernel);
  ovrin::kernel::Messenger::Info(kernel, 1, "Merged ", duplicate_edges, " duplicate edges and ", duplicate_triangles,
                                 " duplicate faces");
  // Triangles come first, so the sides of the new ones get their edges in the next step.
  const int implicit_triangles = add_implicit_triangles(kernel);
  const int implicit_edges = add_implicit_edges(kernel);
  ovrin::kernel::Messenger::Info(kernel, 1, "Implicit ", implicit_edges, " edges and ", implicit_triangles,
                                 " faces created");
  return 0;
}

void ovrin_legacy_rebuild_entity_hashes(ovrin_kernel& kernel) {
  // Merging changes which ids are live, so the lists are dropped beforehand and those that existed
  // are rebuilt from the result.
  const bool had_vertex_edges = ovrin_legacy_has_vertex_edge_incidence(kernel);
  const bool had_edge_triangles = ovrin_legacy_has_edge_triangle_incidence(kernel);
  ovrin_legacy_free_vertex_edge_incidence(kernel);
  ovrin_legacy_free_edge_triangle_incidence(kernel);
  ovrin_legacy_free_entity_hashes(kernel);
  ovrin_legacy_merge_duplicates(kernel);
  if (had_vertex_edges && ovrin_legacy_build_vertex_edge_incidence(kernel) != 0) return;
  if (had_edge_triangles) ovrin_legacy_build_edge_triangle_incidence(kernel);
}

// ---- Incidence ----

int ovrin_legacy_build_vertex_edge_incidence(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  incidence lists = vertex_edges(m);
  if (lists.exists()) return 0;
  lists.free();
  if (m.vertex_count == 0) return 0;
  // Each edge adds two entries, so the pool is just a starting size that add enlarges.
  if (lists.allocate(m.vertex_capacity, m.vertex_count + 11) != 0) return -5;
  for (int e = 1; e <= m.edge_count; ++e) {
    if (m.edge_flags[e - 1] & kEdgeDeleted) continue;
    if (lists.add(edge_of(m, e)[0], e) == 0 || lists.add(edge_of(m, e)[1], e) == 0) return -5;
  }
  return 0;
}

int ovrin_legacy_vertex_edge_add(ovrin_kernel& kernel, int vertex, int edge) {
  return vertex_edges(kernel.mesh).add(vertex, edge);
}

void ovrin_legacy_free_vertex_edge_incidence(ovrin_kernel& kernel) { vertex_edges(kernel.mesh).free(); }

bool ovrin_legacy_has_vertex_edge_incidence(const ovrin_kernel& kernel) {
  return kernel.mesh.vertex_edge_heads != nullptr;
}

int ovrin_legacy_build_edge_triangle_incidence(ovrin_kernel& kernel) {
  ovrin_legacy_mesh& m = kernel.mesh;
  incidence lists = edge_triangles(m);
  if (lists.exists()) return 0;
  lists.free();
  if (m.edge_count == 0) return 0;
  if (lists.allocate(m.edge_capacity, m.edge_count + 11) != 0) return -5;
  constexpr int sides[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  for (int t = 1; t <= m.triangle_count; ++t) {
    if (m.triangle_flags[t - 1] & kTriangleDeleted) continue;
    for (const auto& side : sides) {
      const int a = triangle_of(m, t)[side[0]], b = triangle_of(m, t)[side[1]];
      if (!is_surface_vertex(m, a) || !is_surface_vertex(m, b)) continue;
      // Needs the edge hash: without it the lookup answers 0 and the triangle is listed nowhere.
      const int e = ovrin_legacy_find_edge_by_ids(kernel, a, b);
      if (e != 0 && lists.add(e, t) == 0) return -5;
    }
  }
  return 0;
}

int ovrin_legacy_edge_triangle_add(ovrin_kernel& kernel, int edge, int triangle) {
  return edge_triangles(kernel.mesh).add(edge, triangle);
}

void ovrin_legacy_free_edge_triangle_incidence(ovrin_kernel& kernel) { edge_triangles(kernel.mesh).free(); }

bool ovrin_legacy_has_edge_triangle_incidence(const ovrin_kernel& kernel) {
  return kernel.mesh.edge_triangle_heads != nullptr;
}
