// The stages that turn a face's triangles into quadrilaterals, and the two that make them directly.
#pragma once

#include "util/handles.h"
#include "util/status.h"

struct kelvra_face_mesher;
struct kelvra_mesh2d;

// Tries to map a grid onto the session's boundary. `mapped` stays null when the boundary does not lend itself to that;
// otherwise it is fit for kelvra_mesh2d_import_mesh. Sets the working mesh's `mapped_grid` for a regular polygon.
vx_status kelvra_face_mesher_quadmap(kelvra_face_mesher& session, vx_owned<vornix_mesh>& mapped);

// Holds back every other boundary vertex, before the boundary is triangulated. VX_ERROR when a CAD edge that is not
// degenerate has an odd number of edges, or when the rest would enclose nothing.
vx_status kelvra_mesh2d_full_quad_prepare(kelvra_mesh2d& mesh);
// Subdivides every element into quadrilaterals, which brings those vertices back.
vx_status kelvra_mesh2d_full_quad_convert(kelvra_mesh2d& mesh);

// Pairs the triangles and improves the pairs. An evaluation that fails only ends this early.
void kelvra_mesh2d_optimise_quads(kelvra_mesh2d& mesh);
// The same holds for the smoothing of a mesh of quadrilaterals. An imported one that is not seen to be good enough gets
// `recombination_incomplete`.
void kelvra_mesh2d_relocate_quads(kelvra_mesh2d& mesh);
// Moves vertices until no quadrilateral is folded, or concave or flat in space, as far as the boundary allows. A mesh
// without such quadrilaterals stays as it is.
vx_status kelvra_mesh2d_untangle_quads(kelvra_mesh2d& mesh);
// Whether every quadrilateral faces the way the surface does, in (u,v) and in space: one that is turned over, split
// along either diagonal, has a half lying on the other. The quadrilaterals of a boundary layer are not asked.
vx_status kelvra_mesh2d_check_quads(kelvra_mesh2d& mesh, bool& sound);
// For a mesh that is not optimised: splits the quadrilaterals that are not convex.
vx_status kelvra_mesh2d_dissolve_concave_quads(kelvra_mesh2d& mesh);

// Grows the layers of `layer_specs` from the boundary.
vx_status kelvra_mesh2d_boundary_layers(kelvra_mesh2d& mesh, bool after_import);
