// The one test of what a host's evaluator answers.
#pragma once

#include "util/status.h"
#include "util/vec.h"
#include "vornix/cad.h"

// The status of an evaluation that wrote `point`, null when it was not wanted. A point that is not finite is a failure
// whatever the host says: it would pass every later test of distance, and reach the mesh.
template <class Point>
vx_status vx_checked_point(vx_status status, const double* point) {
  return status == VX_OK && point && !is_finite(Point::load(point)) ? VX_ERROR : status;
}

// For callers that hold a surface as a bare function.
inline vx_status vx_surface_point(vornix_surface_fn surface, void* data, vec2 uv, vec3& xyz) {
  const vx_status status = surface(uv.data(), xyz.data(), nullptr, nullptr, nullptr, nullptr, nullptr, data);
  return vx_checked_point<vec3>(status, xyz.data());
}
