// The growth of flat patches in the sub-meshes that the planes leave: what the sub-mesh jobs share with the ridge
// extension and the components.
#pragma once

#include "dravel/mesh2cad/mesh2cad.h"

// Cuts the mesh along the edge: marks it as a particular ridge, continues it as far as it runs straight, and
// branches it. `changed` is false when the edge was a ridge already and nothing new was marked.
vx_status dravel_mesh2cad_mesh_insert_ridge(dravel_mesh2cad_mesh& mesh, vx_pair edge, bool& changed);

// The three steps of one job, in their order: import of the sub-mesh with its ridges, growth of its flat classes,
// and their hand-over to the faces of the main mesh.
vx_status dravel_mesh2cad_job_import(dravel_mesh2cad_job_context& job);
vx_status dravel_mesh2cad_job_classify(dravel_mesh2cad_job_context& job);
vx_status dravel_mesh2cad_job_write_back(dravel_mesh2cad_job_context& job, const vx_int_array& vertex_map,
                                         const vx_int_array& face_map, dravel_mesh2cad_mesh& main);
