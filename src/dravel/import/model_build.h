#pragma once

#include "dravel/model/model.h"

// Fills a model, whose session, context, CAD and DCAD are set, with discretised faces and wires, and measures it.
vx_status dravel_model_build(dravel_model& model);

// Makes a curve of each edge and of each isolated point of the face.
vx_status dravel_face_import_curves(dravel_face& face);
