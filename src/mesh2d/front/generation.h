// Interior points of a face, by a front that advances over its Delaunay triangulation.
#pragma once

#include "util/status.h"

struct kelvra_mesh2d;

// Fills the domain of a mesh whose boundary is recovered and whose triangles carry their region, then compacts it.
// Fails with VX_ERROR when the boundary has no edge or no length, else with the status of the first failing stage;
// the vertices made until then stay in the mesh.
vx_status kelvra_mesh2d_generate(kelvra_mesh2d& mesh);
