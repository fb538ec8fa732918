#pragma once

#include "dravel/model/model.h"

// Repairs a face's parametric domain until its boundary forms closed loops within one period, and removes the face
// when nothing succeeds.
vx_status dravel_face_process_uv_topology(dravel_face& face);
