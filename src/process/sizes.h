// The wanted size, or metric, at any point of a face, edge or wire: the smaller of a geometric part, which
// follows the curvature, and a physical part, which the host prescribes.
#pragma once

#include "process/cad_model.h"
#include "process/evaluation.h"

struct kelvra_wanted_size {
  float size = 0.0f;
  bool curved = false;  // the geometric part lies noticeably below the maximal size
};

struct kelvra_wanted_metric {
  kelvra_metric metric{};
  bool curved = false;   // as above, in some direction
  bool imposed = false;  // by a boundary layer; faces only
};

// The combined sizes. `xyz` and `uv` pointers may be null; they only spare an evaluation.

vx_status kelvra_size_face_iso_at(const kelvra_face& face, const vec2& uv, const vec3* xyz, kelvra_wanted_size& wanted);
vx_status kelvra_size_face_metric_at(const kelvra_face& face, const vec2& uv, const vec3* xyz,
                                     kelvra_wanted_metric& wanted);
vx_status kelvra_size_edge_iso_at(const kelvra_edge& edge, double t, const vec2* uv, kelvra_wanted_size& wanted);
vx_status kelvra_size_edge_metric_at(const kelvra_edge& edge, double t, const vec2* uv, kelvra_wanted_metric& wanted);
vx_status kelvra_size_wire_iso_at(const kelvra_wire& wire, double t, const vec3& xyz, kelvra_wanted_size& wanted);
vx_status kelvra_size_wire_metric_at(const kelvra_wire& wire, double t, const vec3& xyz, kelvra_wanted_metric& wanted);

// The size or the metric, whichever the run uses, and the `curved` flag. The other flags of `size` are kept.
vx_status kelvra_size_face_at(const kelvra_face& face, const vec2& uv, const vec3* xyz, kelvra_vertex_size& size);
vx_status kelvra_size_wire_at(const kelvra_wire& wire, double t, const vec3& xyz, kelvra_vertex_size& size);

// The metric of an edge at a point where its face wants `wanted`: the edge's own metric is merged into it,
// unless a boundary layer imposes it.
vx_status kelvra_size_merge_edge_metric(const kelvra_edge& edge, double t, const vec2& uv,
                                        kelvra_wanted_metric& wanted);

// The metric at vertex `i` of a line meshed again, between two samples of its backmap at the given distances:
// what the curve and its faces want there, bounded by the samples grown by the gradation.
vx_status kelvra_size_edge_vertex_metric(const kelvra_edge& edge, int i, const kelvra_vertex_size& previous,
                                         double to_previous, const kelvra_vertex_size& next, double to_next,
                                         kelvra_metric& metric);
vx_status kelvra_size_wire_vertex_metric(const kelvra_wire& wire, int i, const kelvra_vertex_size& previous,
                                         double to_previous, const kelvra_vertex_size& next, double to_next,
                                         kelvra_metric& metric);

// The parts of a face's size, for callers that already hold the curvatures or the point.

// False when the geometric part is the maximal size all over the face, so that no curvature is needed.
bool kelvra_size_follows_curvature(const kelvra_face& face);

// The geometric size where the smallest curvature radius is `radius`. The face must follow its curvature.
float kelvra_size_from_radius(const kelvra_face& face, double radius);

inline constexpr double kelvra_noticeable_curvature = 0.001;

// The clamped geometric metric, of geometric priority where the curvature reaches `noticeable_curvature`.
// The face must follow its curvature.
kelvra_metric kelvra_size_metric_from_curvatures(const kelvra_face& face, const kelvra_surface_derivatives& derivatives,
                                                 const kelvra_curvatures& curvatures, double noticeable_curvature);

// The physical size; the maximal one when the run has none.
vx_status kelvra_size_face_physical_at(const kelvra_face& face, const vec2& uv, const vec3* xyz, float& size);

// True when the physical part depends on the position in space, and so would evaluate a null `xyz`.
bool kelvra_size_needs_point(const kelvra_cad_model& model);

// Completes `wanted`, which holds the geometric metric if the run has one, with the physical metric.
vx_status kelvra_size_merge_physical_metric(const kelvra_face& face, const vec2& uv, const vec3* xyz,
                                            kelvra_wanted_metric& wanted);

// Metrics under the limits of a run.

// The intersection on the axes of `first`, within the run's anisotropic ratio.
kelvra_metric kelvra_size_intersect(const kelvra_params& params, const kelvra_metric& first,
                                    const kelvra_metric& second);

// The same on the axes of the metric of higher priority, `preferred` on a tie.
kelvra_metric kelvra_size_combine(const kelvra_params& params, const kelvra_metric& preferred,
                                  const kelvra_metric& other);

// `metric` with every size increased by `growth`.
kelvra_metric kelvra_size_grown(const kelvra_metric& metric, double growth);

// Brings the sizes within the run's minimal and maximal sizes, then within its anisotropic ratio.
void kelvra_metric_clamp_global(const kelvra_params& params, kelvra_metric& metric);

// The longest chord that stays within `error` of a circle.
double kelvra_size_chord_for_error(const kelvra_params& params, double radius, double error);

// The length, in sizes, of a unit segment along which the size goes linearly from `h0` to `h1`.
double kelvra_metric_length_factor(float h0, float h1);
