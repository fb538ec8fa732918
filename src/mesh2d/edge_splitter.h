#pragma once

#include "util/memory.h"
#include "util/vec.h"

// A segment of the (u,v) plane, sampled finely enough to be measured along the surface; see kelvra_mesh2d_split_edge.
struct kelvra_mesh2d_edge_splitter {
  struct sample {
    vec2 uv;          // scaled
    float length;     // from the start: chords in space, in units of the size
    float uv_length;  // from the start: in the 2D metric; 0 when that was not asked for
  };
  vx_vector<sample> samples;  // the first is the start point, the last the end point

  float length() const { return samples.back().length; }
  float uv_length() const { return samples.back().uv_length; }
};
