// Keeps the second-order nodes of periodic elements in step.
#pragma once

#include <optional>

#include "postprocess/quadratic/sampling.h"
#include "postprocess/store.h"

// A new place for the node on one side of an element.
struct kelvra_mpp_node_move {
  int element = 0;
  int side = 0;
  vec2 uv;
  vec3 xyz;
};

// The image of a point under the affine map that lays the first three corners of t on their counterparts in `twin`.
// Nothing when a counterpart is missing or either triangle is degenerate.
std::optional<vec3> kelvra_mpp_periodic_image_point(const kelvra_mpp& store, int t, int twin, vec3 point);

// Lists `move`, whose place was found on `grid` in element `host`, and the matching moves of the node's periodic twins.
// The list is empty when a twin cannot follow and stay valid, or when the host lacks a twin on the face of one.
vx_status kelvra_mpp_quadratic_relocate_twins(const kelvra_mpp& store, const kelvra_mpp_node_move& move, int host,
                                              kelvra_mpp_sample_grid grid, vx_vector<kelvra_mpp_node_move>& moves);
