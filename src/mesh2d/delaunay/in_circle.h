// The Delaunay criterion, Euclidean and in a metric.
#pragma once

#include "mesh2d/mesh2d.h"

// In scaled (u,v); cached in the triangle. That of a flat triangle is infinite.
const kelvra_mesh2d_circle& kelvra_mesh2d_circumcircle(kelvra_mesh2d& mesh, int t);

// Whether the point is in or on the circumcircle of t.
inline bool kelvra_mesh2d_in_circle_iso(kelvra_mesh2d& mesh, const vec2& point, int t) {
  const kelvra_mesh2d_circle& circle = kelvra_mesh2d_circumcircle(mesh, t);
  return circle.radius2 >= distance2(point, circle.centre);
}

// Whether the point is strictly inside the ellipse through vertices a, b and c that is a circle for the mean of their
// metrics plus the point's. The three metrics must have been computed.
bool kelvra_mesh2d_in_metric_circle(const kelvra_mesh2d& mesh, int a, int b, int c, const vec2& point,
                                    const kelvra_mesh2d_metric& metric);

// The same for the vertices of t, computing their metrics; false when that fails.
bool kelvra_mesh2d_in_circle_aniso(kelvra_mesh2d& mesh, const vec2& point, const kelvra_mesh2d_metric& metric, int t);
