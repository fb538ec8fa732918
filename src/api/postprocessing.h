#pragma once

#include "postprocess/settings.h"
#include "util/status.h"

struct kelvra_session;

// Turns the face meshes of the session's process record into its result mesh, and leaves the store in the session for
// the queries. VX_WARNING when second-order elements had to be rectified or stay invalid. After a failure the session has
// neither a store nor a new mesh.
vx_status kelvra_mpp_run_stage(kelvra_session& session);

// The settings that the session's options give a store. Needs the session's process record.
kelvra_mpp_settings kelvra_mpp_session_settings(kelvra_session& session);
