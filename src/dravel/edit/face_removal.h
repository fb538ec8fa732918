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

// Sends a numbered message once for each of the host's faces that this one stands for, with that id as its datum and
// as the format's argument. Nothing is sent at step verbosity 0.
void dravel_face_report(const dravel_face& face, int code, const char* format);
