// Side tables of the tetrahedra and vertices: marks, valences, seed tetrahedra, cached circumspheres, neighbours and
// the domain flood. Builders do nothing when their table exists, except the circumsphere cache, which recomputes.
#pragma once

#include "volume/store/legacy_mesh.h"

// Marks: a visit takes a fresh counter value; the arrays are reset when a counter would pass two billion.
int ovrin_legacy_acquire_vertex_marks(ovrin_kernel& kernel);
int ovrin_legacy_acquire_edge_marks(ovrin_kernel& kernel);
int ovrin_legacy_acquire_triangle_marks(ovrin_kernel& kernel);
int ovrin_legacy_acquire_tetra_marks(ovrin_kernel& kernel);
int ovrin_legacy_next_vertex_mark(ovrin_kernel& kernel);
int ovrin_legacy_next_tetra_mark(ovrin_kernel& kernel);

int ovrin_legacy_build_vertex_valence(ovrin_kernel& kernel);
int ovrin_legacy_count_vertex_valence(ovrin_kernel& kernel);
void ovrin_legacy_vertex_valence_add(ovrin_kernel& kernel, int vertex, int delta);
int ovrin_legacy_max_vertex_valence(const ovrin_kernel& kernel);

int ovrin_legacy_build_vertex_seed_tetra(ovrin_kernel& kernel);
void ovrin_legacy_free_vertex_seed_tetra(ovrin_kernel& kernel);
int ovrin_legacy_build_tetra_geometry_cache(ovrin_kernel& kernel);
void ovrin_legacy_free_tetra_geometry_cache(ovrin_kernel& kernel);
int ovrin_legacy_build_tetra_neighbours(ovrin_kernel& kernel);
void ovrin_legacy_free_tetra_neighbours(ovrin_kernel& kernel);

// Extends the list of seeds with every tetrahedron reached through faces that carry no surface triangle, within
// the first seed's domain.
int ovrin_legacy_flood_fill_domain(ovrin_kernel& kernel, ovrin_legacy_int_list* list);

int ovrin_legacy_alloc_vertex_sizes(ovrin_kernel& kernel);
int ovrin_legacy_alloc_vertex_metrics(ovrin_kernel& kernel);
int ovrin_legacy_alloc_tetra_flags(ovrin_kernel& kernel);
// The address of the vertex's size (isotropic) or of its six metric coefficients (anisotropic).
int ovrin_legacy_vertex_metric(ovrin_kernel& kernel, int vertex, double** out);

inline bool ovrin_legacy_tetra_is_live(const ovrin_legacy_mesh& m, int tetra) {
  return m.tetra_vertices[4L * (tetra - 1)] != 0;
}
