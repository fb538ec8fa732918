// Robust evaluation of the host's surfaces and curves. Everything here may be called from worker threads.
#pragma once

#include <array>
#include <optional>

#include "process/cad_model.h"

struct kelvra_surface_derivatives {
  vec3 su, sv;
  vec3 suu, suv, svv;
};

// Principal curvatures, the smaller first, and their unnormalised directions in the parametric plane.
struct kelvra_curvatures {
  std::array<double, 2> values{};
  std::array<vec2, 2> directions{vec2{1.0, 0.0}, vec2{0.0, 1.0}};  // computed in anisotropic runs only
};

// Evaluates the surface; on failure, once more with `uv` pulled into the face's range. Outputs may be null.
vx_status kelvra_eval_face_surface_robust(vornix_cad_face* face, const vec2& uv, vec3* xyz,
                                          kelvra_surface_derivatives* derivatives);

inline vx_status kelvra_eval_face_point_robust(vornix_cad_face* face, const vec2& uv, vec3& xyz) {
  return kelvra_eval_face_surface_robust(face, uv, &xyz, nullptr);
}

// The point of an edge in its face's parametric plane.
vx_status kelvra_eval_edge_uv(const kelvra_edge& edge, double t, vec2& uv);

// True when a derivative is out of proportion with the rest of the face.
bool kelvra_eval_second_derivatives_irregular(const kelvra_surface_derivatives& derivatives, const kelvra_face& face);

// The derivatives at `uv` or, where these are degenerate or irregular, at a point nearby. `regular` is false
// when only degenerate ones were found.
vx_status kelvra_eval_regular_derivatives(const kelvra_face& face, const vec2& uv,
                                          kelvra_surface_derivatives& derivatives, bool& regular);

kelvra_curvatures kelvra_eval_curvatures(const kelvra_surface_derivatives& derivatives, bool with_directions);

// The curvatures from the regular derivatives; the run's curvature step where there are none.
vx_status kelvra_eval_principal_curvatures(const kelvra_face& face, const vec2& uv,
                                           kelvra_surface_derivatives& derivatives, kelvra_curvatures& curvatures);

// The smaller principal radius, at most the inverse of the run's curvature step.
double kelvra_eval_smallest_radius(const kelvra_params& params, const kelvra_curvatures& curvatures);
vx_status kelvra_eval_face_curvature_radius(const kelvra_face& face, const vec2& uv, double& radius);

// The curvature of a curve in space from its first two derivatives; none where the first vanishes.
std::optional<double> kelvra_eval_curve_curvature(const vec3& first, const vec3& second);

// The radius of the edge's curve in space at `t`, which lies at `uv` on its face.
vx_status kelvra_eval_edge_curvature_radius(const kelvra_edge& edge, double t, const vec2& uv, double& radius);

// The parameter on `target` at the same fraction of arc length as `t` on `source`, another use of one curve.
// `cursor` starts at 0 and only moves forward: reset it unless `t` increases from call to call.
vx_status kelvra_eval_map_edge_parameter(const kelvra_edge& source, const kelvra_edge& target, double t, int& cursor,
                                         double& mapped);

// The unit direction of a support polyline at a parameter, or at an arc length. Fails if it is one point.
vx_status kelvra_eval_curve_tangent(const kelvra_support& support, double t, vec3& tangent);
vx_status kelvra_eval_curve_tangent_at_length(const kelvra_support& support, double length, vec3& tangent);

// Sets the axes of `metric`: the first along the curve at `t`. A degenerate edge gets the default axes.
vx_status kelvra_metric_edge_axes(const kelvra_edge& edge, double t, kelvra_metric& metric);
vx_status kelvra_metric_edge_axes(const kelvra_wire& wire, double t, kelvra_metric& metric);
