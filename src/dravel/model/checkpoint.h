// A copy of the model as a repair found it, to which the model returns when the repair is not kept.
#pragma once

#include "dravel/model/model.h"

// Holds the faces with their curves, the global topology, the proximity grid and the counters: what the sewing of
// faces changes. Wires and the records of the input are shared with the model, which the sewing of faces leaves alone.
class dravel_model_checkpoint {
 public:
  explicit dravel_model_checkpoint(const dravel_model& model);

  // Puts the copy back in place of what the model became. The uv triangulations stay with the faces: the sewing of
  // faces does not make them. The checkpoint is empty afterwards.
  void restore(dravel_model& model);

 private:
  vx_vector<vx_unique<dravel_face>> faces_;
  dravel_class_table<dravel_global_curve> global_curves_;
  vx_vector<dravel_global_curve_owner> global_curve_lists_;
  dravel_class_table<dravel_global_point> global_points_;
  std::optional<dravel_proximity_grid> proximity_grid_;
  dravel_statistics statistics_;
};
