// Writes a store into a mesh of the core library.
#pragma once

#include "postprocess/store.h"
#include "util/handles.h"
#include "util/status.h"

// Writes the live vertices and elements, and the edges that have a status or a tag, each kind numbered in the order of
// its ids; the store keeps the numbering. Reports the nodes off the geometry and the invalid elements. The mesh is
// attached to the store's context, and `mesh` is null after a failure.
vx_status kelvra_mpp_export_mesh(kelvra_mpp& store, vx_owned<vornix_mesh>& mesh);

// The second-order node that the elements along an edge give it, or 0.
int kelvra_mpp_edge_mid_vertex(const kelvra_mpp& store, const kelvra_mpp_edge& edge);
