// Fills a store from the meshes of the faces, edges and wires of a model. These share their vertices through the
// model's vertex table, so nothing is merged: vertex i of the table is vertex i + 1 of the store.
#pragma once

#include "postprocess/store.h"
#include "process/cad_model.h"
#include "util/containers.h"
#include "util/status.h"

// The store must be empty and hold its settings. It receives every entity with its locations, tags and statuses, and a
// tag system, but no relations yet. A face that could not be meshed contributes its vertices alone.
vx_status kelvra_mpp_build_from_patches(kelvra_cad_model& model, kelvra_mpp& store);

inline int kelvra_mpp_vertex_of_table(int index) { return index + 1; }

// The stages of the build, in their order. `tags` gathers the tags of the vertices and of the CAD edges.

vx_status kelvra_mpp_assemble_vertices(const kelvra_cad_model& model, kelvra_mpp& store, vx_int_set& tags);
// Answers, for each face, the location of its first vertex; those of the others follow it.
vx_vector<int> kelvra_mpp_assemble_face_locations(const kelvra_cad_model& model, kelvra_mpp& store);
vx_status kelvra_mpp_assemble_edges(const kelvra_cad_model& model, kelvra_mpp& store, vx_int_set& tags);
vx_status kelvra_mpp_assemble_elements(const kelvra_cad_model& model, const vx_vector<int>& first_face_locations,
                                       kelvra_mpp& store);
