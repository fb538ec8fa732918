/*
 * Manages the memory of the mesh store: set-up, growth, creation of vertices and tetrahedra, and
 * release. The four reserve functions share one path that chooses a new capacity and passes it to
 * ovrin_legacy_reallocate, which resizes the arrays of the chosen family together. A creation
 * reserves room first, then takes the next id and resets the slot's side tables. Optional tables
 * are resized or reset when present and skipped when null. A block must pass through
 * ovrin_legacy_mesh_init before anything else uses it, since growth starts from its null arrays
 * and zero capacities.
 */
#include "volume/store/legacy_mesh.h"

#include <cstring>

#include "volume/kernel/messenger.h"
#include "volume/kernel/single_kernel.h"
#include "volume/store/flags.h"
#include "vornix/base.h"

namespace {

// Growth of a family of `count` entities and `capacity` slots by `n` more.
struct growth {
  // needed is the bare minimum; generous, at least as large, leaves room so that single additions
  // do not reallocate each time.
  int needed;
  int generous;
};

// For a full family of 11000, one more gives needed 11001 and generous 12100; 5000 more gives
// 16000 for both, as the request exceeds the 10 % step. A capacity of 0 starts from first_capacity
// instead.
growth growth_for(int count, int capacity, int n, int first_capacity) {
  const int needed = count + n;
  const int larger = capacity == 0 ? first_capacity : static_cast<int>(capacity * 1.1);
  return {needed, needed > larger ? needed : larger};
}

// The order must match kFirstCapacities, which is indexed by these values.
enum family { kVertices, kEdges, kTriangles, kTetras };

int reallocate_family(ovrin_kernel& kernel, family which, int capacity) {
  switch (which) {
    case kVertices: return ovrin_legacy_reallocate(kernel, capacity, 0, 0, 0);
    case kEdges: return ovrin_legacy_reallocate(kernel, 0, capacity, 0, 0);
    case kTriangles: return ovrin_legacy_reallocate(kernel, 0, 0, capacity, 0);
    case kTetras: return ovrin_legacy_reallocate(kernel, 0, 0, 0, capacity);
  }
  return -1;
}

const int kFirstCapacities[] = {kOvrinFirstVertexCapacity, kOvrinFirstEdgeCapacity, kOvrinFirstTriangleCapacity,
                                kOvrinFirstTetraCapacity};

// A generous growth first; when it fails, exactly what is needed.
int reserve(ovrin_kernel& kernel, family which, int count, int capacity, int n) {
  if (n < 1) return 0;
  const growth g = growth_for(count, capacity, n, kFirstCapacities[which]);
  // Returns before any array moves when the room is already there.
  if (g.needed <= capacity) return 0;
  if (reallocate_family(kernel, which, g.generous) == 0) return 0;
  return reallocate_family(kernel, which, g.needed);
}

// Resizes an array of `per_slot` values per slot to `slots` slots: false on failure, the old array kept.
template <class T>
bool resize(T*& array, long slots, int per_slot = 1) {
  // The size is computed in size_t, so large meshes do not overflow int. The caller's pointer is
  // replaced after success, because a failed call leaves the old block in use.
  void* block = vornix_realloc(array, static_cast<size_t>(slots) * per_slot * sizeof(T));
  if (!block) return false;
  array = static_cast<T*>(block);
  return true;
}

// Resizes an optional array only when it exists.
template <class T>
bool resize_present(T*& array, long slots, int per_slot = 1) {
  // An absent table counts as success, so it does not stop the && chains below.
  return !array || resize(array, slots, per_slot);
}

// The chain stops at the first failure, leaving earlier arrays larger than the recorded capacity,
// which is harmless. A new per-vertex table must be added here, or it will be overrun after the
// next growth. Marks take n + 1 slots because they are indexed by id.
bool grow_vertices(ovrin_legacy_mesh& m, int n) {
  return resize(m.vertex_xyz, n, 3) && resize(m.vertex_flags, n) && resize(m.vertex_size, n) &&
         resize_present(m.vertex_metric, n, m.size_dimension) && resize_present(m.vertex_valence, n) &&
         resize_present(m.vertex_seed_tetra, n) && resize_present(m.vertex_marks, n + 1L) &&
         resize_present(m.vertex_edge_heads, n);
}

// The hash links grow with the edges, but the bucket heads do not: their number is fixed when the
// hash is allocated.
bool grow_edges(ovrin_legacy_mesh& m, int n) {
  return resize(m.edge_vertices, n, 2) && resize(m.edge_flags, n) && resize_present(m.edge_hash_next, n + 1L) &&
         resize_present(m.edge_triangle_heads, n) && resize_present(m.edge_marks, n + 1L);
}

bool grow_triangles(ovrin_legacy_mesh& m, int n) {
  return resize(m.triangle_vertices, n, 3) && resize(m.triangle_flags, n) &&
         resize_present(m.triangle_hash_next, n + 1L) && resize_present(m.triangle_marks, n + 1L) &&
         resize_present(m.triangle_surface_complex, n) && resize_present(m.triangle_front_domain, n) &&
         resize_present(m.triangle_back_domain, n);
}

bool grow_tetras(ovrin_legacy_mesh& m, int n) {
  return resize(m.tetra_vertices, n, 4) && resize_present(m.tetra_flags, n) && resize_present(m.tetra_domain, n + 1L) &&
         resize_present(m.tetra_neighbours, n, 4) && resize_present(m.tetra_circumcentre, n, 3) &&
         resize_present(m.tetra_radius_sq, n) && resize_present(m.tetra_marks, n + 1L);
}

template <class T>
void release(T*& array) {
  vornix_free(array);
  array = nullptr;
}

}  // namespace

// Overwrites pointers without freeing them, so arrays of a block in use must be released first.
// Scale 1.0 with offset 0 makes world and kernel coordinates equal.
void ovrin_legacy_mesh_init(ovrin_legacy_mesh& mesh) {
  std::memset(&mesh, 0, sizeof(mesh));
  for (double& scale : mesh.normalisation_scale) scale = 1.0;
  mesh.size_dimension = 1;
}

// Counts and capacities keep their values. Run ovrin_legacy_mesh_init before using the block
// again, or the reserve functions would report room in arrays that are gone. A new array in the
// struct needs its release here.
void ovrin_legacy_mesh_free(ovrin_legacy_mesh& m) {
  release(m.vertex_xyz), release(m.vertex_metric), release(m.vertex_size), release(m.vertex_flags);
  release(m.vertex_valence), release(m.edge_vertices), release(m.edge_flags), release(m.triangle_vertices);
  release(m.triangle_flags), release(m.triangle_front_domain), release(m.triangle_back_domain);
  release(m.tetra_vertices), release(m.tetra_domain), release(m.tetra_neighbours), release(m.vertex_seed_tetra);
  release(m.tetra_flags), release(m.tetra_circumcentre), release(m.tetra_radius_sq);
  release(m.surface_complex_types), release(m.surface_complex_node_start), release(m.surface_complex_nodes);
  release(m.surface_complex_triangle_start), release(m.surface_complex_triangles);
  release(m.triangle_surface_complex);
  release(m.edge_hash_heads), release(m.edge_hash_next), release(m.triangle_hash_heads);
  release(m.triangle_hash_next);
  release(m.vertex_edge_heads), release(m.vertex_edge_values), release(m.vertex_edge_next);
  release(m.edge_triangle_heads), release(m.edge_triangle_values), release(m.edge_triangle_next);
  release(m.vertex_marks), release(m.edge_marks), release(m.triangle_marks), release(m.tetra_marks);
}

int ovrin_legacy_reserve_vertices(ovrin_kernel& kernel, int n) {
  const ovrin_legacy_mesh& m = kernel.mesh;
  return reserve(kernel, kVertices, m.vertex_count, m.vertex_capacity, n);
}

int ovrin_legacy_reserve_edges(ovrin_kernel& kernel, int n) {
  const ovrin_legacy_mesh& m = kernel.mesh;
  return reserve(kernel, kEdges, m.edge_count, m.edge_capacity, n);
}

int ovrin_legacy_reserve_triangles(ovrin_kernel& kernel, int n) {
  const ovrin_legacy_mesh& m = kernel.mesh;
  return reserve(kernel, kTriangles, m.triangle_count, m.triangle_capacity, n);
}

int ovrin_legacy_reserve_tetras(ovrin_kernel& kernel, int n) {
  const ovrin_legacy_mesh& m = kernel.mesh;
  return reserve(kernel, kTetras, m.tetra_count, m.tetra_capacity, n);
}

// Bits of kind outside the vertex kind mask are dropped. The coordinates are not set, so the
// caller must write them.
int ovrin_legacy_new_vertex(ovrin_kernel& kernel, int kind) {
  if (ovrin_legacy_reserve_vertices(kernel, 1) != 0) return 0;
  ovrin_legacy_mesh& m = kernel.mesh;
  const int id = ++m.vertex_count;
  const int slot = id - 1;
  m.vertex_flags[slot] = static_cast<uint8_t>(kind & ovrin::store::kVertexKindMask);
  // The topology table is not extended here; an entry is reset if the table already reaches this
  // id.
  if (id <= static_cast<int>(kernel.vertex_topo_vertex.size())) kernel.vertex_topo_vertex[slot] = 0;
  if (m.vertex_valence) m.vertex_valence[slot] = 0;
  if (m.vertex_metric)
    for (int k = 0; k < m.size_dimension; ++k) m.vertex_metric[static_cast<long>(slot) * m.size_dimension + k] = 0.0;
  m.vertex_size[slot] = 0.0;
  // Indexed by id, where the tables around it use the slot.
  if (m.vertex_marks) m.vertex_marks[id] = 0;
  if (m.vertex_seed_tetra) m.vertex_seed_tetra[slot] = 0;
  if (m.vertex_edge_heads) m.vertex_edge_heads[slot] = 0;
  return id;
}

int ovrin_legacy_new_tetra(ovrin_kernel& kernel) {
  if (ovrin_legacy_reserve_tetras(kernel, 1) != 0) return 0;
  ovrin_legacy_mesh& m = kernel.mesh;
  const int id = ++m.tetra_count;
  const int slot = id - 1;
  // Keeps the slot marked as empty until the caller stores the vertices. The other three vertices
  // and the neighbours are left for the caller to fill.
  m.tetra_vertices[4L * slot] = 0;
  if (m.tetra_flags) m.tetra_flags[slot] &= static_cast<uint8_t>(~ovrin::store::kTetraLocked);
  if (m.tetra_marks) m.tetra_marks[id] = 0;
  if (m.tetra_domain) m.tetra_domain[slot] = 0;
  // A squared radius cannot be negative, so -1.0 cannot be mistaken for a cached value.
  if (m.tetra_radius_sq) m.tetra_radius_sq[slot] = -1.0;
  if (m.tetra_circumcentre)
    for (int k = 0; k < 3; ++k) m.tetra_circumcentre[3L * slot + k] = 0.0;
  return id;
}

// The arguments are new total capacities, not increments, and 0 leaves a family alone. Families
// are handled in turn, so a failure keeps the growth of those before it.
int ovrin_legacy_reallocate(ovrin_kernel& kernel, int vertices, int edges, int triangles, int tetras) {
  ovrin_legacy_mesh& m = kernel.mesh;
  ovrin::kernel::Messenger::Info(kernel, 2, "Reallocating memory for ", vertices, " vertices ", edges, " edges ",
                                 triangles, " faces and ", tetras, " tetrahedra (", m.vertex_capacity, " ",
                                 m.triangle_capacity, " ", m.tetra_capacity, ")");
  if (vertices != 0) {
    if (!grow_vertices(m, vertices)) return -5;
    // Recorded after the whole family has grown, so on failure the old capacity still holds for
    // each array.
    m.vertex_capacity = vertices;
  }
  if (edges != 0) {
    if (!grow_edges(m, edges)) return -5;
    m.edge_capacity = edges;
  }
  if (triangles != 0) {
    if (!grow_triangles(m, triangles)) return -5;
    m.triangle_capacity = triangles;
  }
  if (tetras != 0) {
    if (!grow_tetras(m, tetras)) return -5;
    m.tetra_capacity = tetras;
  }
  return 0;
}

// Call this when a tetrahedron's vertices or their positions change, since the cached values
// depend on both.
void ovrin_legacy_reset_tetra_caches(ovrin_kernel& kernel, int tetra) {
  ovrin_legacy_mesh& m = kernel.mesh;
  const int slot = tetra - 1;
  if (m.tetra_radius_sq) m.tetra_radius_sq[slot] = -1.0;
  if (m.tetra_circumcentre)
    for (int k = 0; k < 3; ++k) m.tetra_circumcentre[3L * slot + k] = 0.0;
}
