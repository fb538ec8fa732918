// The clean-up and optimisation passes that kelvra_mpp_run chains. A refused local operation is no failure.
#pragma once

#include "postprocess/store.h"

// Whether an operation must stay inside one CAD face.
enum class kelvra_mpp_scope : int { within_faces = 0, across_faces = 1 };

// Separate the elements of a side that more than two share. The second also treats sides on CAD edges.
vx_status kelvra_mpp_remove_pinches(kelvra_mpp& store);
vx_status kelvra_mpp_remove_pinches_manifold(kelvra_mpp& store);

// Inserts a vertex in each of two elements that have the same corners.
vx_status kelvra_mpp_remove_duplicate_elements(kelvra_mpp& store);

// Swaps the sides of the triangles stamped since the last sweep, until no swap improves the mesh.
vx_status kelvra_mpp_swap_pass(kelvra_mpp& store, kelvra_mpp_scope scope);
// Collapses the shortest side of every element of poor quality.
vx_status kelvra_mpp_collapse_bad_elements(kelvra_mpp& store, kelvra_mpp_scope scope);

// Split what breaks the forced chordal error or the forced maximum size.
vx_status kelvra_mpp_refine_chordal_error(kelvra_mpp& store);
vx_status kelvra_mpp_split_long_edges(kelvra_mpp& store);

// Split the sides that join two tagged CAD edges, and the triangles with several sides on tagged CAD edges.
vx_status kelvra_mpp_split_overconstrained_edges(kelvra_mpp& store);
vx_status kelvra_mpp_split_overconstrained_elements(kelvra_mpp& store);

// Collapses a ghost vertex along its imposed discretisation. `aggressive` lets it swallow the vertices in its way.
vx_status kelvra_mpp_remove_ghost_vertex(kelvra_mpp& store, int v, bool aggressive, bool& removed);

// Collapses tiny edges and slivers. `repeat` tells that some slivers resisted, so that a second run may help.
vx_status kelvra_mpp_suppress_slivers(kelvra_mpp& store, bool first_run, bool& repeat);
// The element sides and wire edges shorter than the tiny edge length.
int kelvra_mpp_count_tiny_edges(const kelvra_mpp& store);

// Evens out the edges along the CAD edges that a hyperpatch kept. Once second-order nodes exist it may only remove
// vertices: a split would make elements without nodes.
vx_status kelvra_mpp_short_edge_pass(kelvra_mpp& store, double tolerance, double straightness_limit);

// The last look at a finished mesh, after every pass and projection: sides run the same way by their two elements
// where the faces are oriented, sides that more elements share than their CAD edge has faces, elements without area,
// and quadrangles folded past the planarity threshold along their flatter diagonal. Each kind is reported once, with
// its count and first element. A folded quadrangle whose halves do not lie on each other is cut into them, which mends
// it; what stays gives VX_WARNING.
vx_status kelvra_mpp_check_result(kelvra_mpp& store);
