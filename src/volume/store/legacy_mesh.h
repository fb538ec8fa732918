// The procedural mesh store of one kernel process: vertices, edges, triangles and tetrahedra in parallel arrays
// addressed by 1-based ids (0 is none), with the side tables that other routines build on demand.
//
// Most per-entity arrays store entity id in slot id - 1; the mark arrays and the hash chains store it in slot id and
// have capacity + 1 slots. A null array is an absent table: every routine that touches an optional table tests it.
// Counts are the highest id in use: deleted entities keep their slot, flagged, until a compression. Arrays grow by
// 10 % and never shrink; they move when they grow, so routines hold ids, never pointers into them.
//
// Every array comes from the family's allocator (vornix_malloc and its kin), so that an exhausted allocator shows
// here as -5 or as a creation that answers 0.
#pragma once

#include <cstdint>

#include "volume/store/containers.h"

struct ovrin_legacy_mesh {
  // Settings, written by the kernel's initialisation; lengths in kernel units.
  int import_bool;
  double surface_gradation;
  double volume_min_size, volume_max_size;
  int size_dimension;  // 1 isotropic, 6 anisotropic
  int resilient_insertion;

  uint32_t random_state;  // advanced only by the insertion passes

  // Vertices.
  double* vertex_xyz;  // 3 per vertex
  int vertex_count, vertex_capacity;
  int deleted_vertex_count;
  double* vertex_metric;  // size_dimension per vertex
  double* vertex_size;
  uint8_t* vertex_flags;
  int* vertex_valence;
  int max_valence;

  // Edges.
  int* edge_vertices;  // 2 per edge, unordered
  uint8_t* edge_flags;
  int edge_count, edge_capacity;
  int deleted_edge_count;

  // Triangles.
  int* triangle_vertices;  // 3 per triangle; the order gives the orientation
  uint8_t* triangle_flags;
  int triangle_count, triangle_capacity;
  int deleted_triangle_count;
  int* triangle_front_domain;  // in BREP mode only
  int* triangle_back_domain;

  // Tetrahedra.
  int* tetra_vertices;  // 4 per tetrahedron; a first vertex of 0 is an empty slot
  int* tetra_domain;    // in TETRA mode only, capacity + 1 entries
  int* tetra_neighbours;  // 4 per tetrahedron, across each local face
  int* vertex_seed_tetra;  // per vertex: a live tetrahedron using it
  int tetra_count, tetra_capacity;
  int deleted_tetra_count;
  uint8_t* tetra_flags;
  double* tetra_circumcentre;  // 3 per tetrahedron
  double* tetra_radius_sq;     // -1.0 when not cached
  int domain_mode;             // ovrin::store::domain_mode
  int domains_consolidated;

  // Surface complex: the input surface elements beside the kernel's own triangles.
  uint8_t* surface_complex_types;
  int* surface_complex_node_start;
  int* surface_complex_nodes;
  int* surface_complex_triangle_start;
  int* surface_complex_triangles;
  int* triangle_surface_complex;
  int surface_complex_count, surface_complex_capacity, surface_complex_deleted;
  int surface_complex_node_count, surface_complex_node_capacity, surface_complex_node_freed;
  int surface_complex_triangle_count, surface_complex_triangle_capacity, surface_complex_triangle_freed;

  // Entity hashes (slot id chains) and incidence lists (entries listed newest first).
  int edge_hash_buckets;
  int* edge_hash_heads;
  int* edge_hash_next;
  int triangle_hash_buckets;
  int* triangle_hash_heads;
  int* triangle_hash_next;
  int vertex_edge_used, vertex_edge_capacity;
  int* vertex_edge_heads;  // per vertex, slot id-1
  int* vertex_edge_values;
  int* vertex_edge_next;
  int edge_triangle_used, edge_triangle_capacity;
  int* edge_triangle_heads;  // per edge, slot id-1
  int* edge_triangle_values;
  int* edge_triangle_next;

  // Normalisation: kernel coordinate = world coordinate x scale + offset, one power of two on every axis.
  double normalisation_offset[3];
  double normalisation_scale[3];
  double normalised_cube_origin[3];
  double normalised_cube_size[3];
  double bounding_box_min[3];
  double bounding_box_max[3];

  // Marks: an entity is marked in the current visit when its slot equals the family's counter.
  int vertex_mark_counter;
  int* vertex_marks;
  int edge_mark_counter;
  int* edge_marks;
  int triangle_mark_counter;
  int* triangle_marks;
  int tetra_mark_counter;
  int* tetra_marks;

  // Settings, second group.
  double volume_max_edge_length, volume_max_edge_length_sq;
  double volume_min_edge_length, volume_min_edge_length_sq;
  double numerical_resolution;
  int enforce_numerical_resolution;
};

namespace ovrin::kernel {
class SingleKernel;

// The two measures by which the kernel judges tetrahedra, held in the kernel (see volume/store/geometry.h).
using TetraVolumeCallback = double (*)(const SingleKernel& kernel, int a, int b, int c, int d);
using TetraQualityCallback = double (*)(const SingleKernel& kernel, int a, int b, int c, int d, double volume);
}  // namespace ovrin::kernel
using ovrin_kernel = ovrin::kernel::SingleKernel;

// First capacities of the four families.
constexpr int kOvrinFirstVertexCapacity = 11000;
constexpr int kOvrinFirstEdgeCapacity = 100;
constexpr int kOvrinFirstTriangleCapacity = 300;
constexpr int kOvrinFirstTetraCapacity = 7000;

// Zero-fills the block, with the three scales 1.0 and size_dimension 1.
void ovrin_legacy_mesh_init(ovrin_legacy_mesh& mesh);
// Frees every array and hash record the block holds.
void ovrin_legacy_mesh_free(ovrin_legacy_mesh& mesh);

// Room for n more entities: 0 or -5.
int ovrin_legacy_reserve_vertices(ovrin_kernel& kernel, int n);
int ovrin_legacy_reserve_edges(ovrin_kernel& kernel, int n);
int ovrin_legacy_reserve_triangles(ovrin_kernel& kernel, int n);
int ovrin_legacy_reserve_tetras(ovrin_kernel& kernel, int n);

// The id of a new vertex of the given kind, or of a new tetrahedron slot (first vertex 0); 0 when memory runs out.
int ovrin_legacy_new_vertex(ovrin_kernel& kernel, int kind);
int ovrin_legacy_new_tetra(ovrin_kernel& kernel);

// Resizes the arrays of each family whose new capacity is not 0: 0 or -5.
int ovrin_legacy_reallocate(ovrin_kernel& kernel, int vertices, int edges, int triangles, int tetras);

// Forgets the cached circumsphere of a tetrahedron.
void ovrin_legacy_reset_tetra_caches(ovrin_kernel& kernel, int tetra);
