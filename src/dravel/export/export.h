// The repaired model, turned back into core-library objects for the mesher.
#pragma once

#include "dravel/model/model.h"

// Both are attached to the model's context, and outlive the model.
struct dravel_exported {
  vx_owned<vornix_dcad> dcad;  // null unless asked for
  vx_owned<vornix_cad> cad;
};

// Faces take their numbers as ids; edges, wires and points take the ids of their global entries. Ids may have gaps.
// `result` is untouched on failure.
vx_status dravel_export_cad(dravel_model& model, bool with_dcad, dravel_exported& result);

// Copies the input's polygonal faces under the exported ids. Their edges and points that the model does not know get
// new ids, which are entered in its maps.
vx_status dravel_export_polygonal_faces(dravel_model& model, vornix_cad* cad);
