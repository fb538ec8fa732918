#pragma once

#include "dravel/model/model.h"

enum class dravel_removal_reason {
  optimized_out = 0,
  unrecoverable_definition = 1,
  unrecoverable_curves = 2,
  sliver_patch = 3,
};

// Removes a face with its curves and reports it to the host. The face is removed even when keeping its tessellation
// fails, which is what the status tells.
vx_status dravel_face_remove(dravel_face& face, dravel_removal_reason reason);
