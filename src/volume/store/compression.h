// Deleted entities are dropped and the survivors renumbered into 1..n, with every table that names them repaired.
// A compression invalidates the ids of its family held outside the store.
#pragma once

#include "volume/store/legacy_mesh.h"

int ovrin_legacy_compress_edges(ovrin_kernel& kernel);
int ovrin_legacy_compress_triangles(ovrin_kernel& kernel);
int ovrin_legacy_compress_tetras(ovrin_kernel& kernel);
// Only when at least 25,001 tetrahedra are deleted and they are more than a twenty-fifth of the count.
int ovrin_legacy_compress_tetras_if_needed(ovrin_kernel& kernel);
int ovrin_legacy_compress_vertices(ovrin_kernel& kernel);

// Copy every per-entity value of slot `from` into slot `to`, which is free or deleted.
int ovrin_legacy_move_vertex(ovrin_kernel& kernel, int from, int to);
int ovrin_legacy_move_edge(ovrin_kernel& kernel, int from, int to);
int ovrin_legacy_move_triangle(ovrin_kernel& kernel, int from, int to);
int ovrin_legacy_move_tetra(ovrin_kernel& kernel, int from, int to);
