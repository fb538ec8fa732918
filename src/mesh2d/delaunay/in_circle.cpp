/*
 * Tests whether a point falls within the circle through a triangle's corners, by Euclidean length
 * or by a metric. The Euclidean circle is worked out on first use and kept in the triangle. The
 * metric test first has the corner metrics computed, then hands over to a function that only reads
 * the mesh.
 */
#include "mesh2d/delaunay/in_circle.h"

#include "mesh2d/sizing.h"

const kelvra_mesh2d_circle& kelvra_mesh2d_circumcircle(kelvra_mesh2d& mesh, int t) {
  kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
  // A negative radius2 marks a circle not computed yet; an infinite one counts as cached.
  if (triangle.circle.radius2 >= 0) return triangle.circle;

  const vec2 a = mesh.uv(triangle.vertices[0]);
  const vec2 b = mesh.uv(triangle.vertices[1]) - a, c = mesh.uv(triangle.vertices[2]) - a;
  const double d = 2 * cross(b, c);
  if (d == 0) return triangle.circle = {a, vx_infinity};
  // For corners (0,0), (2,0) and (0,2), d is 8 and the bracket is (8,-8), turned left to (8,8):
  // centre (1,1), radius2 2.
  const vec2 centre = a + left_normal(norm2(c) * b - norm2(b) * c) / d;
  return triangle.circle = {centre, distance2(centre, a)};
}

bool kelvra_mesh2d_in_metric_circle(const kelvra_mesh2d& mesh, int a, int b, int c, const vec2& point,
                                    const kelvra_mesh2d_metric& metric) {
  const kelvra_mesh2d_metric &ma = mesh.vertex_metrics[a], &mb = mesh.vertex_metrics[b], &mc = mesh.vertex_metrics[c];
  // The point's metric weighs as much as the three corners together. The sum need not be halved,
  // as a common factor scales both lengths compared below.
  const double m11 = (ma.a + mb.a + mc.a) / 3.0 + metric.a;
  const double m12 = (ma.b + mb.b + mc.b) / 3.0 + metric.b;
  const double m22 = (ma.c + mb.c + mc.c) / 3.0 + metric.c;
  const auto times_metric = [&](const vec2& p) { return vec2{m11 * p.x + m12 * p.y, m12 * p.x + m22 * p.y}; };

  // From vertex a, so that small triangles far from the origin keep their digits.
  const vec2 ab = mesh.uv(b) - mesh.uv(a), ac = mesh.uv(c) - mesh.uv(a);
  const vec2 normal_b = times_metric(ab), normal_c = times_metric(ac);
  const double d = 2 * cross(normal_b, normal_c);
  if (d == 0) return false;
  const vec2 centre = left_normal(dot(ac, normal_c) * normal_b - dot(ab, normal_b) * normal_c) / d;

  const vec2 offset = point - mesh.uv(a) - centre;
  const double radius2 = dot(centre, times_metric(centre)), offset2 = dot(offset, times_metric(offset));
  return radius2 > 0 && offset2 > 0 && std::sqrt(offset2) < std::sqrt(radius2);
}

bool kelvra_mesh2d_in_circle_aniso(kelvra_mesh2d& mesh, const vec2& point, const kelvra_mesh2d_metric& metric, int t) {
  const auto [a, b, c] = mesh.triangles[t].vertices;
  for (const int v : {a, b, c}) {
    if (!mesh2d_succeeded(kelvra_mesh2d_vertex_metric(mesh, v))) return false;
  }
  return kelvra_mesh2d_in_metric_circle(mesh, a, b, c, point, metric);
}
