/*
 * Evaluates second-order elements from their corners and extra nodes. Normals are differences of
 * points, and the shape measure samples those normals over a grid and compares them with the
 * normal of the straight element.
 */
#include "support/curved_elements.h"

#include <algorithm>
#include <cmath>

vec3 point_of(const mesh_snapshot& mesh, const mesh_element& element, double s, double t) {
  const auto c = [&](int k) { return mesh.vertex(element.corners[k]); };
  const auto n = [&](int k) { return mesh.vertex(element.extra.at(k)); };
  if (element.corners.size() == 3) {
    const double r = 1 - s - t;
    // Each weight is 1 at its own node and 0 at the others: at s = 0.5, t = 0 only n(0) is left,
    // with 4 * 0.5 * 0.5 = 1. So n(0), n(1) and n(2) lie on sides 0-1, 1-2 and 2-0.
    return r * (2 * r - 1) * c(0) + s * (2 * s - 1) * c(1) + t * (2 * t - 1) * c(2) +
           4 * (r * s * n(0) + s * t * n(1) + t * r * n(2));
  }
  const auto parabola = [](vec3 a, vec3 middle, vec3 b, double x) {
    return (1 - x) * (1 - 2 * x) * a + 4 * x * (1 - x) * middle + x * (2 * x - 1) * b;
  };
  // Three parabolas in s, at t = 0, 1/2 and 1, give the nodes of one in t; n(4) is the centre.
  return parabola(parabola(c(0), n(0), c(1), s), parabola(n(3), n(4), n(1), s), parabola(c(3), n(2), c(2), s), t);
}

// Central differences are exact for parabolas.
vec3 normal_of(const mesh_snapshot& mesh, const mesh_element& element, double s, double t) {
  // The samples may fall outside the element, where the polynomials still hold. They lie 1 apart,
  // so the differences need no division.
  const auto p = [&](double ds, double dt) { return point_of(mesh, element, s + ds, t + dt); };
  return cross(p(0.5, 0) - p(-0.5, 0), p(0, 0.5) - p(0, -0.5));
}

double least_shape_jacobian(const mesh_snapshot& mesh, const mesh_element& element) {
  constexpr int kSteps = 24;
  const auto c = [&](int k) { return mesh.vertex(element.corners[k]); };
  const bool is_triangle = element.corners.size() == 3;
  const vec3 straight = is_triangle ? cross(c(1) - c(0), c(2) - c(0)) : cross(c(2) - c(0), c(3) - c(1));
  double least = vx_infinity, largest = 0;
  for (int i = 0; i <= kSteps; ++i) {
    for (int j = 0; j <= kSteps && (!is_triangle || i + j <= kSteps); ++j) {
      const double jacobian = dot(normal_of(mesh, element, 1.0 * i / kSteps, 1.0 * j / kSteps), straight);
      least = std::min(least, jacobian);
      largest = std::max(largest, std::abs(jacobian));
    }
  }
  // The length of straight cancels out, which leaves a value from -1 to 1; 0 when every sample
  // vanishes.
  return largest > 0 ? least / largest : 0;
}
