#pragma once

#include "mesh2d/mesh2d.h"
#include "vornix/mesh.h"

// Replaces the domain of a mesh that has been through the boundary stage by the elements of `input`, whose vertices
// are raw (u,v) and begin with the boundary's, in order.
vx_status kelvra_mesh2d_import_mesh(kelvra_mesh2d& mesh, const vornix_mesh* input);
