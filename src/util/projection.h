// Projection of a point onto a CAD face by a damped Gauss-Newton iteration. The derivatives are evaluated once and then
// kept up to date by Broyden's rule, so an iteration costs one or two plain evaluations.
#pragma once

#include "util/cad_access.h"

struct vx_projection_search {
  box2 bounds;  // no trial leaves them
  double tolerance2 = 0;
  int max_iterations = 10;
  double abandon_ratio = vx_infinity;    // stop when a trial multiplies the squared distance by this or more
  double max_derivative2 = vx_infinity;  // from here on the derivatives are not trusted, and x and y stand in for them
};

struct vx_projection {
  vec2 uv;
  vec3 xyz;
  double distance2 = vx_infinity;
  double gain = 0;  // by how much the squared distance fell
};

// The surface's parametric range, slightly widened.
box2 vx_projection_bounds(const vornix_cad_face* face);

// The best point met from `start`. A start outside the bounds is a miss: it comes back at an infinite distance, with
// `result.xyz` untouched. Only the evaluation can fail, and `result` is then untouched.
vx_status vx_project_on_surface(const vornix_cad_face* face, vec3 target, vec2 start,
                                const vx_projection_search& search, vx_projection& result);

// Broyden's rank-one update of the derivatives, after `step` in uv moved the surface point by `change`.
inline void vx_broyden_update(vec3& su, vec3& sv, vec2 step, vec3 change) {
  const vec3 error = change - (step.x * su + step.y * sv);
  const double length2 = norm2(step) != 0 ? norm2(step) : 1;
  su += step.x * error / length2;
  sv += step.y * error / length2;
}

// The mesher's projection. `uv` is the start and then the result; `improvement` may be null.
vx_status kelvra_geom_project_on_face(const vornix_cad_face* face, vec3 target, vec2& uv, vec3& xyz,
                                      double tolerance2 = 0, double* improvement = nullptr);
