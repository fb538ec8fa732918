// The stages that turn a face's triangles into quadrilaterals, and the two that make them directly.
#pragma once

#include "util/handles.h"
#include "util/status.h"

struct kelvra_face_mesher;
struct kelvra_mesh2d;
struct kelvra_mesh2d_flip_params;
struct kelvra_mesh2d_quad_limits;

// Tries to map a grid onto the session's boundary. `mapped` stays null when the boundary does not lend itself to that;
// otherwise it is fit for kelvra_mesh2d_import_mesh. Sets the working mesh's `mapped_grid` for a regular polygon.
vx_status kelvra_face_mesher_quadmap(kelvra_face_mesher& session, vx_owned<vornix_mesh>& mapped);

// Holds back every other boundary vertex, before the boundary is triangulated.
vx_status kelvra_mesh2d_full_quad_prepare(kelvra_mesh2d& mesh);
// Subdivides every element into quadrilaterals, which brings those vertices back.
vx_status kelvra_mesh2d_full_quad_convert(kelvra_mesh2d& mesh);

// Pairs the triangles and improves the pairs.
vx_status kelvra_mesh2d_optimise_quads(kelvra_mesh2d& mesh);
// Smooths a mesh of quadrilaterals. Sets `recombination_incomplete` when an imported one is not good enough.
vx_status kelvra_mesh2d_relocate_quads(kelvra_mesh2d& mesh);
// Splits the quadrilaterals that `limits` refuses. The mesh must have its caches; `stamp` may be null.
vx_status kelvra_mesh2d_dissolve_invalid_quads(kelvra_mesh2d& mesh, const int* stamp,
                                               const kelvra_mesh2d_quad_limits& limits,
                                               const kelvra_mesh2d_flip_params& params);

// Grows the layers of `layer_specs` from the boundary.
vx_status kelvra_mesh2d_boundary_layers(kelvra_mesh2d& mesh, bool after_import);
