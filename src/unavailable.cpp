// Stand-ins for what the library cannot do. A run that asks for one of these fails with a message.

#include "api/messages.h"
#include "api/run/run.h"
#include "api/session.h"
#include "dravel/export/map_transfer.h"
#include "dravel/model/model.h"
#include "dravel/periodicity/periodicity.h"
#include "dravel/preprocess.h"
#include "process/gradation/neighbours.h"
#include "process/process.h"
#include "util/cad_access.h"

// ---- CADs from meshes and from discrete definitions ----

vx_status dravel_mesh2cad_create_cad(dravel_session& session) {
  return dravel_error(session, "Error : meshing from an input mesh is not available\n");
}

vx_status dravel_hybrid_create_cad(dravel_session& session) {
  return dravel_error(session, "Error : meshing a CAD with discrete definitions is not available\n");
}

vx_owned<vornix_sizemap> dravel_mesh2cad_transfer_sizemap(const dravel_session& session, const vornix_sizemap*) {
  dravel_error(session, "Error : size maps on mesh vertices or tags are not available\n");
  return nullptr;
}

vx_status dravel_hybrid_transfer_sizemap(const dravel_session& session, const vornix_sizemap*&) {
  return dravel_error(session, "Error : size maps on discrete definitions are not available\n");
}

vx_status dravel_hybrid_transfer_element_generation_map(const dravel_session& session,
                                                        const vornix_element_generation_map*&) {
  return dravel_error(session, "Error : element-generation maps on discrete definitions are not available\n");
}

// ---- Periodicity by transformation ----

vx_status dravel_periodicity_transcribe(dravel_model& model, vornix_cad*) {
  return dravel_error(*model.session, "Error : periodicities declared by transformation are not available\n");
}

vx_status dravel_periodicity_recover(dravel_model& model) {
  return dravel_error(*model.session, "Error : periodicities declared by transformation are not available\n");
}

vx_status dravel_face_project_xyz_to_uv(const dravel_face& face, vec3, vx_projection&) {
  return dravel_periodicity_recover(*face.model);
}

vx_status dravel_periodicity_set_up(dravel_model& model) {
  const bool declared = vx_get(vornix_cad_get_face_multiple_periodicity_count, model.cad) > 0 ||
                        vx_get(vornix_cad_get_edge_multiple_periodicity_count, model.cad) > 0;
  return declared ? dravel_periodicity_recover(model) : VX_OK;
}

// ---- Volume gradation ----

vx_status kelvra_gradation_volume_edges(kelvra_cad_model& model, vx_vector<vx_pair>&) {
  return kelvra_say_on_failure(*model.process, VX_ERROR, "Error : volume gradation is not available\n");
}

// ---- Hyperpatches ----

vx_status kelvra_hyperpatch_process(kelvra_session& session) {
  kelvra_say(session, "Error : patch-independent meshing is not available\n");
  return VX_ERROR;
}
