// The current surface mesh of a model as a core-library mesh: the triangles of the face meshes and of the polygonal
// faces, the segments of the wires and, on request, of the tagged CAD edges. Vertices are the model's, numbered from 1.
#pragma once

#include "process/cad_model.h"
#include "vornix/mesh.h"

// Untagged triangles and the wires' segments. -1 for a face without a mesh.
vx_status vx_prox_build_volume_input_mesh(const kelvra_cad_model& model, vornix_mesh* mesh);

// Triangles tagged by the CAD tag of their face, or the id of their polygonal face; the wires' segments untagged,
// then the segments of each CAD edge with a CAD tag, tagged by the edge's id. -1 for a face without a mesh.
vx_status vx_prox_build_surface_input_mesh(const kelvra_cad_model& model, vornix_mesh* mesh);
