#pragma once

// Layers of thin elements that the host asks for along one CAD edge.
struct kelvra_boundary_layer {
  int edge_id = 0;
  int layer_count = 0;
  double size_along = 0.0;
  double first_height = 0.0;
  double growth = 0.0;     // of each layer's height over the one below
  double thickness = 0.0;  // of all the layers
};
