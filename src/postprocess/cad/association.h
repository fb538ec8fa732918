// Ties a store to the CAD that was meshed, and through it to the host's original geometry.
#pragma once

#include "postprocess/store.h"

// Completes the face records and rebuilds the topology of a freshly filled store. With `move_vertices`, the vertices on
// CAD points and on 3D curves are put exactly there first.
vx_status kelvra_mpp_attach_cad_geometry(kelvra_mpp& store, bool move_vertices);

// Fills the original entity and parameters in the locations of every live vertex that is not on the original geometry
// yet. No vertex moves and no flag changes.
vx_status kelvra_mpp_cad_attach_original_geometry(kelvra_mpp& store);

// The host's ids of the CAD edges whose imposed discretisation still holds a ghost vertex, with repeats.
vx_vector<int> kelvra_mpp_cad_check_required_discretization(const kelvra_mpp& store);
