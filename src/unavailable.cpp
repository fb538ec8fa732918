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

vx_status mesh2cad_unavailable(const dravel_session* session, const char* what) {
  return session ? dravel_error(*session, "Error : %s is not available\n", what) : VX_ERROR;
}

}  // namespace

// ---- CADs from meshes: nested runs ----

vx_status dravel_mesh2cad_segment_original_edge(dravel_mesh2cad& context, const dravel_mesh2cad_class&, vx_pair,
                                                vornix_cad_edge*& edge, double& ta, double& tb, bool& found) {
  edge = nullptr, ta = tb = 0, found = false;
  return mesh2cad_unavailable(context.session, "patch-independent meshing of a mesh");
}


// ---- Hyperpatches ----

vx_status kelvra_hyperpatch_process(kelvra_session& session) {
  kelvra_say(session, "Error : patch-independent meshing is not available\n");
  return VX_ERROR;
}
