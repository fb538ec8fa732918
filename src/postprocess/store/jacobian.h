// Validity of second-order elements. A curved triangle is judged by the Jacobian of a ten-node tetrahedron erected on
// it: that cubic is positive throughout when all its Bernstein coefficients are.
#pragma once

#include <array>
#include <optional>

#include "postprocess/store.h"
#include "util/vec.h"

struct kelvra_mpp_jacobian {
  static constexpr int degenerate = -1;

  // 0 for a valid element; else the corner to correct, counted from 1, or `degenerate` when corners are collinear.
  int code = 0;
  // The control volume at that corner: the lower, the worse. Infinite for a valid element, 0 for a degenerate one.
  double value = vx_infinity;
  // Largest over smallest coefficient, 0 when invalid. For a quadrangle, that of the last corner triangle.
  double ratio = 0;

  bool is_valid() const { return code == 0; }
};

// The nodes are the four corners, then those of the sides 01, 12, 20, 03, 13, 23. Unless `raw`, the derivatives are
// normalised. Answers the largest over the smallest coefficient, or nothing when one is not above the threshold.
std::optional<double> kelvra_mpp_tetra10_jacobian(const std::array<vec3, 10>& nodes, bool raw, double threshold);

// Node k lies on the side from corner k to the next. The settings choose between the scaled and the absolute test.
kelvra_mpp_jacobian kelvra_mpp_triangle_jacobian(const kelvra_mpp_settings& settings,
                                                 const std::array<vec3, 3>& corners, const std::array<vec3, 3>& nodes);
kelvra_mpp_jacobian kelvra_mpp_quad_jacobian(const kelvra_mpp_settings& settings, const std::array<vec3, 4>& corners,
                                             const std::array<vec3, 4>& nodes, vec3 centre);
// The element must have its second-order nodes.
kelvra_mpp_jacobian kelvra_mpp_element_jacobian(const kelvra_mpp& store, int t);
// The verdict on element t with straight sides: every node at the middle of its side, the centre at the corners' mean.
kelvra_mpp_jacobian kelvra_mpp_straight_element_jacobian(const kelvra_mpp& store, int t);

// The smallest Bernstein coefficient of the Jacobian, scaled or absolute as the settings say: the element is valid when
// it is above the threshold. Minus infinity when corners are collinear.
double kelvra_mpp_triangle_least_jacobian(const kelvra_mpp_settings& settings, const std::array<vec3, 3>& corners,
                                          const std::array<vec3, 3>& nodes);
double kelvra_mpp_quad_least_jacobian(const kelvra_mpp_settings& settings, const std::array<vec3, 4>& corners,
                                      const std::array<vec3, 4>& nodes, vec3 centre);
double kelvra_mpp_element_least_jacobian(const kelvra_mpp& store, int t);
// Whether an element whose smallest coefficient went from `before` to `after` was made worse: made invalid, or left
// invalid and further from valid. A valid element may lose some of its margin.
bool kelvra_mpp_is_worse_jacobian(const kelvra_mpp_settings& settings, double before, double after);
// Whether moving the nodes of invalid element t may gain anything. Not when its corners alone fail the threshold, as a
// needle's do, or any element's under a threshold that no shape reaches, unless its Jacobian is not positive somewhere.
bool kelvra_mpp_nodes_may_mend(const kelvra_mpp& store, int t);
