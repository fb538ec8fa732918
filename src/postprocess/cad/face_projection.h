// Two quasi-Newton searches for the (u, v) of a point that lies near a CAD face. A singular step gives VX_ERROR, and a
// failure of the surface is passed on.
#pragma once

#include <array>

#include "util/projection.h"

// Descends from `start`, and restarts in eight directions, by the size of the `reference` triangle, while it is not
// within the squared tolerance. `best` is written whatever the status, at an infinite distance when not even the start
// could be evaluated; its gain is not set.
vx_status kelvra_mpp_project_on_face_newton(const vornix_cad_face* face, const std::array<vec2, 3>& reference,
                                            vec2 start, vec3 target, double tolerance2, vx_projection& best);

// The squared distance from the centroid of a triangle to the face, searched from the centre of its (u, v) corners. The
// search ends as soon as it is within the squared tolerance.
double kelvra_mpp_centroid_deviation2(const vornix_cad_face* face, const std::array<vec2, 3>& uv,
                                      const std::array<vec3, 3>& xyz, double tolerance2);

// Takes undamped steps within the parametric range, for at most 20 evaluations, and leaves the last point in `uv`.
// `su` and `sv` are the derivatives at the start. `evaluations` may be null.
vx_status kelvra_mpp_project_on_face_from_uv(const vornix_cad_face* face, vec3 target, vec3 su, vec3 sv,
                                             double tolerance, vec2& uv, int* evaluations = nullptr);
