// Between two meshing passes: bounds how fast sizes grow, and finds what must be meshed again.
#pragma once

#include <array>
#include <span>

#include "process/cad_model.h"

// Grades the sizes of the vertex table along the edges of the current mesh, then marks the faces, edges and wires
// that the next pass must mesh again.
vx_status kelvra_gradation_run(kelvra_cad_model& model);

// Compares the sizes of the vertex table with `before`. Marks the faces, edges and wires on which they differ, the
// surroundings of the missing faces, and the periodic images of all these. Replaces `model.changed_vertices`.
void kelvra_gradation_mark_changes(kelvra_cad_model& model, std::span<const kelvra_vertex_size> before);

// Whether the host's discretisation of an edge leaves out its start, and its end. Neither, when it has none.
vx_status kelvra_gradation_query_free_ends(const kelvra_edge& edge, std::array<bool, 2>& free_ends);
