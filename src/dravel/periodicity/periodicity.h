// The periodicities that the host declared by transformation.
#pragma once

#include "util/containers.h"
#include "util/status.h"
#include "vornix/cad.h"

struct dravel_model;

struct dravel_periodicity {
  vx_int_set face_ids, edge_ids;  // every CAD entity that a declaration names
  int failure_count = 0;          // correspondences that could not be respected

  // The entities that correspond to each other, by the ids that the export gives them.
  vx_vector<vx_int_array> face_classes, edge_classes;
};

// Gives the model its periodicity record when the CAD declares any, and links the faces that correspond.
vx_status dravel_periodicity_set_up(dravel_model& model);

// Finds the correspondences again on the repaired model. Only for a model with a periodicity record.
vx_status dravel_periodicity_recover(dravel_model& model);

// Adds the correspondences to the exported CAD, as pairs. Only for a model with a periodicity record.
vx_status dravel_periodicity_transcribe(dravel_model& model, vornix_cad* cad);
