// The host's size maps and element-generation map, carried over to the exported CAD. A carried map asks the host's
// function about each input entity that an exported one stands for, and combines the answers. It refers to that
// function and its data, but not to the host's map or to the model, and may be called from several threads. The host is
// asked with its own t and uv.
#pragma once

#include "dravel/model/model.h"

// VX_ERROR for a map that is not given on CAD entities.
vx_status dravel_remap_sizemap(const dravel_model& model, const vornix_sizemap* host_map, vornix_cad* cad,
                               vx_owned<vornix_sizemap>& result);

// The calls of the host's function that a map carried by dravel_transfer_sizemap straight from the host's left out
// because they failed, since the last time they were taken. 0 for any other map.
int64_t dravel_take_carried_map_failures(const vornix_sizemap* map);

vx_status dravel_remap_element_generation_map(const dravel_model& model, const vornix_element_generation_map* host_map,
                                              vornix_cad* cad, vx_owned<vornix_element_generation_map>& result);

// Onto the session's output CAD, whatever its input was. VX_ERROR when there is none, as after a conversion without
// topology processing, or when the map cannot be carried over: the translation from a hybrid CAD takes fewer types than
// the remapping does.
vx_status dravel_transfer_sizemap(const dravel_session& session, const vornix_sizemap* host_map,
                                  vx_owned<vornix_sizemap>& map);
vx_status dravel_transfer_element_generation_map(const dravel_session& session,
                                                 const vornix_element_generation_map* host_map,
                                                 vx_owned<vornix_element_generation_map>& map);

// ---- Inputs that were converted first ----

// Replace a map on the host's hybrid CAD by one on the CAD built from it, which stays attached to the context.
vx_status dravel_hybrid_transfer_sizemap(const dravel_session& session, const vornix_sizemap*& map);
vx_status dravel_hybrid_transfer_element_generation_map(const dravel_session& session,
                                                        const vornix_element_generation_map*& map);

// From the vertices or the tags of the input mesh to the output CAD. Sizes and metrics at the vertices are read here: a
// map that fails at a vertex, or gives a metric that is not positive definite, is refused with VX_ERROR and a message
// that names the vertex.
vx_status dravel_mesh2cad_transfer_sizemap(const dravel_session& session, const vornix_sizemap* host_map,
                                           vx_owned<vornix_sizemap>& result);
