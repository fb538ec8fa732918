// Face periodicities that an input mesh declares between surface tags, carried over to the CAD built from it.
#pragma once

#include "dravel/session.h"
#include "vornix/cad.h"
#include "vornix/mesh.h"

// Every periodicity whose tags each name exactly one face of `cad` becomes a periodicity of those faces, with the same
// transformation; the others are reported (message 8005) and dropped. `expected_tags` sizes the tag index.
vx_status dravel_mesh2cad_carry_face_periodicities(const vornix_mesh* mesh, vornix_cad* cad,
                                                   const dravel_session& session, int expected_tags);
