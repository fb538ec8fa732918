// Stand-ins for what the library cannot do yet. An optional improvement does nothing here; a capability that the host
// asked for fails with a message.

#include "dravel/model/model.h"
#include "dravel/periodicity/periodicity.h"
#include "dravel/preprocess.h"
#include "generate/generate.h"
#include "generate/periodic/image.h"
#include "process/background/meshflow.h"
#include "process/gradation/gradation.h"
#include "process/process.h"

// ---- CADs from meshes and from discrete definitions ----

vx_status dravel_mesh2cad_create_cad(dravel_session& session) {
  return dravel_error(session, "Error : meshing from an input mesh is not available\n");
}

vx_status dravel_hybrid_create_cad(dravel_session& session) {
  return dravel_error(session, "Error : meshing a CAD with discrete definitions is not available\n");
}

// ---- Periodicity by transformation ----

vx_status dravel_periodicity_recover(dravel_model& model) {
  return dravel_error(*model.session, "Error : periodicities declared by transformation are not available\n");
}

vx_status dravel_periodicity_set_up(dravel_model& model) {
  const bool declared = vx_get(vornix_cad_get_face_multiple_periodicity_count, model.cad) > 0 ||
                        vx_get(vornix_cad_get_edge_multiple_periodicity_count, model.cad) > 0;
  return declared ? dravel_periodicity_recover(model) : VX_OK;
}

// ---- Gradation and meshflow ----

vx_status kelvra_gradation_run(kelvra_cad_model& model) {
  return kelvra_say_on_failure(*model.process, VX_ERROR, "Error : gradation is not available\n");
}

vx_status kelvra_meshflow_compute(kelvra_face& face) {
  return kelvra_say_on_failure(*face.model->process, VX_ERROR, "Error : meshflow optimisation is not available\n");
}

// ---- Updates ----

vx_status kelvra_run_update(kelvra_process& process) {
  return kelvra_say_on_failure(process, VX_ERROR, "Error : updating a mesh is not available\n");
}

// ---- Periodic images ----

vx_status kelvra_periodic_mesh_face(kelvra_face& image, kelvra_face&) {
  return kelvra_say_on_failure(*image.model->process, VX_ERROR, "Error : periodic meshing is not available\n");
}
