// The model written out, for debugging.
#pragma once

#include "dravel/model/model.h"

// Writes each face in space and in its parameter plane, each wire, and the whole model, to files named after `base`.
// A file that cannot be written is skipped.
void dravel_model_write_meshes(const dravel_model& model, const vx_string& base);

// Traces the identities and the end points of every edge.
void dravel_model_print_dcad(const dravel_model& model);
