// The input surface elements kept beside the kernel's own triangles: each element has its nodes and the list of
// kernel triangles that stand for it, in three flat pools addressed by 1-based start positions.
#pragma once

#include <vector>

#include "volume/store/legacy_mesh.h"

int ovrin_legacy_alloc_surface_complex(ovrin_kernel& kernel);
int ovrin_legacy_reserve_surface_complex(ovrin_kernel& kernel, int n);
int ovrin_legacy_add_surface_complex_element(ovrin_kernel& kernel, int type, const int* nodes, int count);
int ovrin_legacy_surface_complex_type(const ovrin_kernel& kernel, int element);
int ovrin_legacy_surface_complex_nodes(const ovrin_kernel& kernel, int element, ovrin_legacy_int_list* list);
int ovrin_legacy_surface_complex_is_degenerate(const ovrin_kernel& kernel, int element);
void ovrin_legacy_surface_complex_renumber(ovrin_kernel& kernel, int element, const int* map);
int ovrin_legacy_surface_complex_set_triangles(ovrin_kernel& kernel, int element, const int* triangles, int count);
int ovrin_legacy_compact_triangle_storage(ovrin_kernel& kernel, double threshold);
void ovrin_legacy_surface_complex_delete(ovrin_kernel& kernel, int element);
int ovrin_legacy_triangle_surface_complex(const ovrin_kernel& kernel, int triangle);
int ovrin_legacy_surface_complex_first_triangle(const ovrin_kernel& kernel, int triangle);

// After a triangle compression: every listed id goes through the map; a dropped triangle (0) or an id beyond the
// triangle count leaves the list, which shortens.
void ovrin_legacy_surface_complex_renumber_triangles(ovrin_kernel& kernel, const std::vector<int>& new_id);
// After a vertex compression: the nodes of every live element go through the map. Answers the deleted elements.
int ovrin_legacy_surface_complex_renumber_nodes(ovrin_kernel& kernel, const int* map);
