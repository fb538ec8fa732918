// The triangulation in which a flattening checks its unfolding. Every unfolded vertex is a vertex of it and every
// unfolded edge a constraint, so a trial that cannot be inserted or restored would fold or overlap the unfolding. A
// trial that fails must leave no trace: besides insertion and restoration, a constraint and a vertex can be taken out.
//
// The square's corners enclose every vertex of a flattening, so each vertex given here has a closed ring.
#pragma once

#include "dravel/triangulation/d2d.h"

// The vertex's triangles in turning order; empty for a vertex that has none.
void dravel_mesh2cad_d2d_vertex_ball(const dravel_d2d& d2d, int vertex, vx_int_array& ball);

// Forgets the constraint and clears its marks. A constraint that was never entered changes nothing.
void dravel_mesh2cad_d2d_remove_edge(dravel_d2d& d2d, vx_unordered_pair edge);

// Moves `v` onto its neighbour `w`, the two triangles of their side vanishing. Refuses, changing nothing, when a
// triangle of `ball` (the ball of v) would turn over.
bool dravel_mesh2cad_d2d_collapse_vertex(dravel_d2d& d2d, int v, int w, const vx_int_array& ball);

// Takes the vertex out: marks it removed and collapses it onto a neighbour, flipping its sides until one collapse is
// possible. Answers false when it gives up; the triangulation then still holds the vertex, maybe with flipped sides.
bool dravel_mesh2cad_d2d_remove_vertex(dravel_d2d& d2d, int v);
