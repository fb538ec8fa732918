// Boundary layers as a size field. Near an edge with layers the metric runs along the edge, and its size across
// is the height of the layer that holds the point.
#pragma once

#include "process/cad_model.h"
#include "process/sizing/cell_tree.h"

struct kelvra_edge_size_tree {
  struct segment {
    vec3 start, end;
    int layers;  // index in the array below
    // Its axes and size along, which every metric of the segment shares; nothing when it has no direction.
    std::optional<kelvra_metric> frame;
  };

  struct layer {
    double height, top;  // the top is the sum of the heights up to this layer's
  };

  vx_vector<kelvra_boundary_layer> layers;  // their thickness counts one layer more than was asked for
  vx_vector<vx_vector<layer>> stacks;       // of those layers, from the first; empty when there are too many
  vx_vector<segment> segments;              // of the support polylines
  kelvra_cell_tree index;                   // of the segments, inflated by that thickness
};

// Builds the parameter block's tree, once, if the run turns boundary layers into metrics.
vx_status kelvra_edge_size_tree_build(kelvra_cad_model& model);

// True, with their metric, when the layers of the nearest edge reach `point`. May be called from worker threads.
bool kelvra_edge_size_tree_query(const kelvra_params& params, const vec3& point, kelvra_metric& metric);
