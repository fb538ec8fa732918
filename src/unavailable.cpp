// Stand-ins for what the library cannot do. A run that asks for one of these fails with a message.

#include "api/messages.h"
#include "api/run/run.h"
#include "api/session.h"
#include "dravel/export/map_transfer.h"
#include "dravel/mesh2cad/mesh2cad.h"
#include "dravel/model/model.h"
#include "dravel/preprocess.h"
#include "process/gradation/neighbours.h"
#include "process/process.h"
#include "util/cad_access.h"

// ---- CADs from meshes and from discrete definitions ----

namespace {

// Each entry point here does no work: it reports what is missing and returns a failure, leaving
// its output parameters unwritten. The CAD functions report through their session, and the
// proximity ones through the model's process. This helper serves the two functions that hold only
// a pointer to a session; when that is null there is nowhere to report to, and the bare VX_ERROR
// is the answer.
vx_status mesh2cad_unavailable(const dravel_session* session, const char* what) {
  return session ? dravel_error(*session, "Error : %s is not available\n", what) : VX_ERROR;
}

}  // namespace

// ---- CADs from meshes: hybrid CADs ----

vx_status dravel_mesh2cad_hybrid_associate_edge(dravel_mesh2cad& context, vornix_cad_edge*, std::span<const int>,
                                                int) {
  return mesh2cad_unavailable(context.session, "meshing a CAD with discrete definitions");
}

vx_status dravel_mesh2cad_hybrid_associate_wire(dravel_mesh2cad& context, vornix_cad_wire*,
                                                const dravel_mesh2cad_line&) {
  return mesh2cad_unavailable(context.session, "meshing a CAD with discrete definitions");
}


vx_status dravel_hybrid_create_cad(dravel_session& session) {
  return dravel_error(session, "Error : meshing a CAD with discrete definitions is not available\n");
}

// The map reference is never assigned, so a caller must test the status before using it.
vx_status dravel_hybrid_transfer_sizemap(const dravel_session& session, const vornix_sizemap*&) {
  return dravel_error(session, "Error : size maps on discrete definitions are not available\n");
}

vx_status dravel_hybrid_transfer_element_generation_map(const dravel_session& session,
                                                        const vornix_element_generation_map*&) {
  return dravel_error(session, "Error : element-generation maps on discrete definitions are not available\n");
}

// ---- Proximity and volume gradation ----

vx_status vx_prox_apply_volume_proximity(kelvra_cad_model& model) {
  // The process is dereferenced untested, so it must be set. This function has the same signature
  // as the one in src/proximity/volume.cpp, so a program can link only one of them.
  return kelvra_say_on_failure(*model.process, VX_ERROR, "Error : volume proximity is not available\n");
}

vx_status vx_prox_apply_surface_proximity(kelvra_cad_model& model) {
  return kelvra_say_on_failure(*model.process, VX_ERROR, "Error : surface proximity is not available\n");
}


