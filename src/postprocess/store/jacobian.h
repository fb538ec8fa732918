// Validity of second-order elements. A curved triangle is judged by the Jacobian of a ten-node tetrahedron erected on
// it: that cubic is positive throughout when all its Bernstein coefficients are. An element must also, as it is written,
// by its own shape functions, fold nowhere between its nodes and rise above the threshold.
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
// Whether element t with straight sides, every node at the middle of its side and the centre at the corners' mean,
// folds nowhere.
bool kelvra_mpp_straight_element_unfolds(const kelvra_mpp& store, int t);
// Whether element t with straight sides is valid as it is written (below), which a straight triangle is unless its
// corners are collinear or the threshold is one that no element reaches.
bool kelvra_mpp_straight_element_is_valid_as_written(const kelvra_mpp& store, int t);
// Whether element t is invalid as it is written: its own shape Jacobian (below) folds, or, under the scaled test, does
// not rise above the scaled threshold, or under the absolute test, unscaled, above the absolute threshold. A straight
// element with its nodes in the middles of its sides never is, however thin: the tetrahedron erected on a sliver fails
// the scaled test by its corner angle alone, which no node changes.
bool kelvra_mpp_element_is_invalid_as_written(const kelvra_mpp& store, int t);
// The verdict on element t by which the second-order passes mend it and the run names it: valid where the element is
// valid as it is written, whatever the erected tetrahedron says.
kelvra_mpp_jacobian kelvra_mpp_element_mending_verdict(const kelvra_mpp& store, int t);

// The Jacobian of an element by its own shape functions, along the normal of its straight form (for a quadrangle, that of
// its diagonals), over the largest found: positive when the element folds nowhere. `at` is where the least lies, in
// reference coordinates: a triangle's corners at (0, 0), (1, 0), (0, 1); a quadrangle's at (0, 0), (1, 0), (1, 1),
// (0, 1). A quadrangle that comes too near to folding for its value to be told is given 0.
struct kelvra_mpp_shape_jacobian {
  double least = 0;
  vec2 at = {};
  double unscaled = 0;  // the least as found, before it is scaled
};
kelvra_mpp_shape_jacobian kelvra_mpp_triangle_shape_jacobian(const std::array<vec3, 3>& corners,
                                                              const std::array<vec3, 3>& nodes);
kelvra_mpp_shape_jacobian kelvra_mpp_quad_shape_jacobian(const std::array<vec3, 4>& corners,
                                                          const std::array<vec3, 4>& nodes, vec3 centre);

// How far an element is from invalid: the smallest Bernstein coefficient of its tetrahedra, scaled or absolute as the
// settings say (minus infinity when corners are collinear), to hold against the threshold; the least of its shape
// Jacobian over the largest, which must be positive; and that least as the settings hold it against the threshold,
// scaled or as it is.
struct kelvra_mpp_jacobian_margin {
  double erected = 0;
  double shape = 0;
  double written = 0;

  bool is_unfolded() const { return shape > 0; }
};
kelvra_mpp_jacobian_margin kelvra_mpp_triangle_least_jacobian(const kelvra_mpp_settings& settings,
                                                              const std::array<vec3, 3>& corners,
                                                              const std::array<vec3, 3>& nodes);
kelvra_mpp_jacobian_margin kelvra_mpp_quad_least_jacobian(const kelvra_mpp_settings& settings,
                                                          const std::array<vec3, 4>& corners,
                                                          const std::array<vec3, 4>& nodes, vec3 centre);
kelvra_mpp_jacobian_margin kelvra_mpp_element_least_jacobian(const kelvra_mpp& store, int t);
// Whether an element went from `before` to `after` for the worse: made to fold, folded further, or, unfolded, made
// invalid or left invalid and further from valid, by the erected tetrahedron or as it is written. A valid element may
// lose some of its margin.
bool kelvra_mpp_is_worse_jacobian(const kelvra_mpp_settings& settings, const kelvra_mpp_jacobian_margin& before,
                                  const kelvra_mpp_jacobian_margin& after);
// Whether moving the nodes of invalid element t may gain anything: not when its corners alone fail the threshold, as a
// needle's do in the erected tetrahedron, while its straight-sided form is invalid as it is written too, as any
// element's is under a threshold that no shape reaches, unless its Jacobian is not positive somewhere.
bool kelvra_mpp_nodes_may_mend(const kelvra_mpp& store, int t);
