// The upkeep of the store's element grid, of the (u, v) grids of its faces, and of the element normals.
//
// The grids only grow: a changed element is entered again and its old entries stay. Whoever reads a grid meets items
// twice, deleted ones, and some that have moved away.
#pragma once

#include "postprocess/store.h"

box3 kelvra_mpp_intersection_element_box(const kelvra_mpp& store, const kelvra_mpp_element& element);
box3 kelvra_mpp_intersection_edge_box(const kelvra_mpp& store, int e);

kelvra_mpp_cell_block kelvra_mpp_intersection_element_cells(const kelvra_mpp& store, int t);

// Whether the edge has a single location, and that on a wire. Only such edges are in the grid.
bool kelvra_mpp_is_wire_edge(const kelvra_mpp& store, int e);

// Replaces the element grid by a filled one of about `cell_count` cells, or a tenth of that when memory is short, and
// computes the normals of the triangles. With `logged`, the store keeps the grid's insertions while they are all that
// it holds. When the host asks to stop, the grid and the normals are left incomplete, for nothing but the end of the run.
void kelvra_mpp_intersection_build_grid(kelvra_mpp& store, int cell_count, bool logged = false);
// The same, with the number of cells that suits the number of elements.
void kelvra_mpp_intersection_build_grid(kelvra_mpp& store);

// Whether changes to the mesh are to be tested against the element grid, which holds no quadrangles.
inline bool kelvra_mpp_guards_against_intersections(const kelvra_mpp& store) {
  return store.has(kelvra_mpp_option::correct_surface_intersections) && !store.has(kelvra_mpp_state::has_quadrangles) &&
         store.element_count() != 0;
}

// Builds the element grid if it is missing and the host wants swaps and collapses tested against it.
inline void kelvra_mpp_ensure_collapse_grid(kelvra_mpp& store) {
  if (!store.element_grid && store.has(kelvra_mpp_option::tiny_edge_avoid_surface_intersections) &&
      kelvra_mpp_guards_against_intersections(store)) {
    kelvra_mpp_intersection_build_grid(store);
  }
}

// Keeps, of the entries that a cell has for one triangle, only the newest, and every entry of a wire edge, numbered
// afresh cell by cell so that the entries of a cell lie together in memory. The queries of the prevention, which test
// a triangle once however often they meet it, and every edge each time, meet the same items in the same order; a
// checked move counts every entry that it meets, and must not be given a compacted grid.
void kelvra_mpp_intersection_compact_grid(kelvra_mpp& store);

// Enters every live triangle, then every live wire edge, into the element grid; or some of them, when the host asks
// to stop.
void kelvra_mpp_intersection_fill_grid(kelvra_mpp& store);
// Of every live triangle, or of some when the host asks to stop. For a single element, see
// kelvra_mpp_update_element_normal.
void kelvra_mpp_intersection_update_normals(kelvra_mpp& store);

// After a change: renews the normal and enters the element into the element grid and into the (u, v) grid of its face,
// where those exist.
void kelvra_mpp_intersection_update_element(kelvra_mpp& store, int t);
// The same for the elements around a vertex that are not frozen. With `mark` they get the flag `ball_mark`.
void kelvra_mpp_intersection_update_vertex_ball(kelvra_mpp& store, int v, bool mark = false);
void kelvra_mpp_intersection_update_wire_edge(kelvra_mpp& store, int e);

// Whether `uv` lies outside the face of element t, or nothing when the CAD cannot tell. The CAD walks the whole border of
// the face for each point, and the corrections ask about the same points again and again: its answers are kept.
std::optional<bool> kelvra_mpp_intersection_uv_is_outside(const kelvra_mpp& store, int t, vec2 uv);

// Sides and corners belong to the triangle, whichever way it turns.
bool kelvra_mpp_intersection_point_in_uv_triangle(const kelvra_mpp& store, vec2 uv, int t);
// The triangle that holds `uv` on the face of element t, or 0. The first call for a face makes its (u, v) grid.
int kelvra_mpp_intersection_locate_uv(kelvra_mpp& store, int t, vec2 uv);
