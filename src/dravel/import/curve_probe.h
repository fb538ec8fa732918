// The search for points that lie both on the uv curve of an edge and on its 3D curve.
#pragma once

#include "dravel/import/discretization.h"

// A point of an edge as one way of searching found it. Its xyz is on the 3D curve, when the edge has one.
struct dravel_probed_point : dravel_curve_point {
  bool found = false;
  double gap2 = vx_infinity;  // squared, between the surface at uv and the 3D curve

  bool is_within(double tolerance2) const { return found && gap2 <= tolerance2; }
};

class dravel_curve_probe {
 public:
  explicit dravel_curve_probe(const dravel_curve& curve);

  // The point at which the uv curve is.
  dravel_probed_point evaluate(double t);

  // The point of the surface under the 3D curve. Never found on an edge without one.
  dravel_probed_point project(double t, vec2 start, const dravel_face_search& search);

  bool trusts_uv_curve() const { return trusts_uv_curve_; }
  vx_status last_status() const { return status_; }

 private:
  bool succeeds(vx_status status) { return (status_ = status) == VX_OK; }

  const vornix_cad_face* face_;
  const vornix_cad_edge* edge_;
  bool has_curve3d_;
  bool trusts_uv_curve_;
  vx_status status_ = VX_OK;
};

// The point at one end of `range`, or as near to it as the two curves agree. Nothing when they do not, even at the most
// relaxed precision.
std::optional<dravel_curve_point> dravel_recover_end(const dravel_curve& curve, dravel_curve_probe& probe,
                                                     std::array<double, 2> range, int end);

// The squared gap between the two curves that is accepted between the ends.
inline double dravel_inner_tolerance2(const dravel_face& face) {
  constexpr double kShare = 1e-5;
  return vx_square(kShare * std::min(face.diagonal, face.model->size));
}
