// Proposing the new points of a front. A failed evaluation is not an error here: the front just gets no candidate.
#pragma once

#include "mesh2d/front/front.h"

// Gives the front the apex of a triangle whose two new edges have unit length along the surface; false when it cannot.
bool kelvra_mesh2d_place_apex(kelvra_mesh2d& mesh, kelvra_mesh2d_front& front);

// Give the front its two candidates, at unit length above its ends: square to the front, or along the axes of the
// metric. `first` tells the fronts that a generation starts from. False when they cannot.
bool kelvra_mesh2d_place_quad_candidates(kelvra_mesh2d& mesh, kelvra_mesh2d_front& front, bool first);
bool kelvra_mesh2d_place_quad_candidates_aligned(kelvra_mesh2d& mesh, kelvra_mesh2d_front& front, bool first);

// The lengths of the edges from a front's ends to its apex.
struct mesh2d_apex_lengths {
  double from = 0, to = 0;

  bool within(double tolerance) const { return std::abs(from - 1) <= tolerance && std::abs(to - 1) <= tolerance; }
  double error() const { return std::abs(from - 1) + std::abs(to - 1); }
};

// Places the apex again, by lengths in space alone. `lengths` are those of the result.
vx_status kelvra_mesh2d_place_apex_tight(kelvra_mesh2d& mesh, kelvra_mesh2d_front& front, bool& found,
                                         mesh2d_apex_lengths& lengths);

// What the placements share.

// Samples the paths from the front's ends to its apex into `splitter_a` and `splitter_b`.
vx_status kelvra_mesh2d_measure_apex(kelvra_mesh2d& mesh, const kelvra_mesh2d_front& front,
                                     kelvra_mesh2d_split_mode mode);

// In (u,v); positive for a point on the working side of the front.
inline double kelvra_mesh2d_apex_area(const kelvra_mesh2d& mesh, const kelvra_mesh2d_front& front, vec2 apex) {
  return mesh2d_area(mesh.uv(front.edge_from), mesh.uv(front.edge_to), apex);
}

enum class mesh2d_measure { parametric, surface };

// The point of the sampled path at that length from its start; beyond its end when the path is shorter.
vec2 kelvra_mesh2d_splitter_point_at(const kelvra_mesh2d_edge_splitter& splitter, mesh2d_measure measure,
                                     double length);

// Halfway between the points at unit length on the two measured paths: a better place for the apex.
vec2 kelvra_mesh2d_corrected_apex(const kelvra_mesh2d& mesh, mesh2d_measure measure);

// In double precision: the products of a stretched metric all but cancel.
inline double mesh2d_determinant(const kelvra_mesh2d_metric& metric) {
  return static_cast<double>(metric.a) * metric.c - vx_square(metric.b);
}

// The step in (u,v) along a unit direction that has length 1 in the metric; 0 when the metric gives it no length.
double kelvra_mesh2d_unit_step(const kelvra_mesh2d_metric& metric, vec2 direction);

// The apex of the triangle on the front that is equilateral in the mean of its ends' metrics, which must be computed.
vec2 kelvra_mesh2d_apex_aniso(const kelvra_mesh2d& mesh, const kelvra_mesh2d_front& front);
