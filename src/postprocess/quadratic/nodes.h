// Operations on single second-order nodes.
#pragma once

#include <array>

#include "postprocess/store.h"
#include "postprocess/store/jacobian.h"

// A side of an element, from a to b, with its node.
struct kelvra_mpp_curved_side {
  int a = 0, b = 0;
  int node = 0;  // 0 while it has none
};

inline kelvra_mpp_curved_side kelvra_mpp_side(const kelvra_mpp_element& element, int k) {
  return {element.v[k], element.v[element.next(k)], element.mid[k]};
}

// A copy of the points of an element, on which to try other places for its nodes.
struct kelvra_mpp_curved_shape {
  // The sides must have their nodes; the centre may be missing.
  kelvra_mpp_curved_shape(const kelvra_mpp& store, int t);

  kelvra_mpp_jacobian verdict(const kelvra_mpp_settings& settings) const;
  kelvra_mpp_jacobian_margin least_jacobian(const kelvra_mpp_settings& settings) const;

  bool is_triangle;
  std::array<vec3, 4> corners;
  std::array<vec3, 4> nodes;
  vec3 centre;
};

// A node that was pulled this often has reached the straight side.
inline constexpr int kelvra_mpp_max_node_retries = 50;

// Whether the periodic ids at the ends of one side are those of the other, in either order.
bool kelvra_mpp_sides_correspond(const kelvra_mpp& store, kelvra_mpp_curved_side first, kelvra_mpp_curved_side second);

// The side, then those of its periodic images that have another node.
vx_vector<kelvra_mpp_curved_side> kelvra_mpp_quadratic_periodic_edges(const kelvra_mpp& store,
                                                                      kelvra_mpp_curved_side side);

// Takes the node of the side and those of its periodic images off the CAD, towards the middles of the straight sides:
// all the way with `at_once`, else by a share that grows with each call. Answers the sides that it changed.
vx_vector<kelvra_mpp_curved_side> kelvra_mpp_quadratic_straighten_node(kelvra_mpp& store, kelvra_mpp_curved_side side,
                                                                       bool at_once);

// Where the centre of quadrangle t would lie if its sides were blended across it from their nodes.
vec3 kelvra_mpp_quadratic_blended_centre(const kelvra_mpp& store, int t);
// Takes the centre of quadrangle t off the CAD towards its blended place, as the side nodes are taken. False when it
// is there already, or has periodic twins, whose images it would no longer be.
bool kelvra_mpp_quadratic_straighten_centre(kelvra_mpp& store, int t, bool at_once);

// Answers a new vertex halfway between a and b, off the CAD. The nodes of periodic images are straightened to match.
int kelvra_mpp_quadratic_linear_node(kelvra_mpp& store, int a, int b);

// Makes a vertex near the middle of the side a-b of element t: on the CAD where it can, else on the straight side.
vx_status kelvra_mpp_quadratic_place_edge_node(kelvra_mpp& store, int t, int a, int b, int& node);

// Moves a node within its face. VX_ERROR for one that lies on a curve.
vx_status kelvra_mpp_quadratic_set_node(kelvra_mpp& store, int node, vec2 uv, vec3 xyz);
