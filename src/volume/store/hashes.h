// Edges and triangles found by their vertices (the keys are the entity arrays themselves: a hash costs one link per
// entity), the merge of duplicates with the implicit entities it creates, and the incidence lists.
#pragma once

#include "volume/store/legacy_mesh.h"

int ovrin_legacy_find_edge(const ovrin_kernel& kernel, const int* vertices);
int ovrin_legacy_find_edge_by_ids(const ovrin_kernel& kernel, int a, int b);
void ovrin_legacy_edge_hash_insert(ovrin_kernel& kernel, int edge);
void ovrin_legacy_edge_hash_remove(ovrin_kernel& kernel, int edge);
bool ovrin_legacy_has_edge_hash(const ovrin_kernel& kernel);

int ovrin_legacy_find_triangle(const ovrin_kernel& kernel, const int* vertices);
void ovrin_legacy_triangle_hash_insert(ovrin_kernel& kernel, int triangle);
void ovrin_legacy_triangle_hash_remove(ovrin_kernel& kernel, int triangle);
bool ovrin_legacy_has_triangle_hash(const ovrin_kernel& kernel);

// The triangle on three surface vertices, 0 when a vertex is not a surface vertex or there is none.
int ovrin_legacy_find_surface_triangle(const ovrin_kernel& kernel, int a, int b, int c);
// The surface triangle on local face f (1..4) of a tetrahedron, 0 when none.
int ovrin_legacy_tetra_face_triangle(const ovrin_kernel& kernel, int tetra, int face);

void ovrin_legacy_free_entity_hashes(ovrin_kernel& kernel);
// Merges duplicate edges and triangles and creates the implicit ones; throws std::bad_alloc.
int ovrin_legacy_merge_duplicates(ovrin_kernel& kernel);
void ovrin_legacy_rebuild_entity_hashes(ovrin_kernel& kernel);

int ovrin_legacy_build_vertex_edge_incidence(ovrin_kernel& kernel);
int ovrin_legacy_vertex_edge_add(ovrin_kernel& kernel, int vertex, int edge);
void ovrin_legacy_free_vertex_edge_incidence(ovrin_kernel& kernel);
inline void ovrin_legacy_release_vertex_edge_incidence(ovrin_kernel& kernel) {
  ovrin_legacy_free_vertex_edge_incidence(kernel);
}
bool ovrin_legacy_has_vertex_edge_incidence(const ovrin_kernel& kernel);

int ovrin_legacy_build_edge_triangle_incidence(ovrin_kernel& kernel);
int ovrin_legacy_edge_triangle_add(ovrin_kernel& kernel, int edge, int triangle);
void ovrin_legacy_free_edge_triangle_incidence(ovrin_kernel& kernel);
inline void ovrin_legacy_release_edge_triangle_incidence(ovrin_kernel& kernel) {
  ovrin_legacy_free_edge_triangle_incidence(kernel);
}
bool ovrin_legacy_has_edge_triangle_incidence(const ovrin_kernel& kernel);

// Walks the incidence list of an owner: f(value) for each entry, newest first.
template <class F>
void ovrin_legacy_for_each_incident(const int* heads, const int* values, const int* next, int owner, F f) {
  if (!heads) return;
  for (int entry = heads[owner - 1]; entry != 0; entry = next[entry - 1]) f(values[entry - 1]);
}
