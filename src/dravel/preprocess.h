#pragma once

#include "dravel/session.h"

// Runs the engine once on the session's input: builds the model and repairs it.
// VX_WARNING when faces were lost to an unrecoverable definition, periodicities could not be respected, or the cleaning
// of an input mesh left it open or non-manifold, or the sewing gave a third face to edges that two faces shared.
vx_status dravel_preprocess(dravel_session& session);

// Gives each absolute tolerance that is not set its value for a model of that size.
void dravel_settle_tolerances(dravel_options& options, double size);

// Replace the session's CAD and DCAD by those built from its discrete definitions, or from its input mesh.
vx_status dravel_hybrid_create_cad(dravel_session& session);
vx_status dravel_mesh2cad_create_cad(dravel_session& session);
