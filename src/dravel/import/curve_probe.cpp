/*
 * Finds a point of an edge at a given parameter in two ways: through the uv curve and the surface,
 * or by projecting the 3D curve's point onto the surface. Both report the squared gap between the
 * surface and the 3D curve. Each also records the status of its latest call, which callers can
 * read after a failure.
 */
#include "dravel/import/curve_probe.h"

namespace {

constexpr double kUntrustedDerivative2 = 1e6;

}  // namespace

vx_status dravel_curve_point_on_face(const vornix_cad_face* face, vec3 target, vec2 start,
                                     const dravel_face_search& search, vx_projection& result) {
  // Bounds given by the caller are used as they are; only the face's own bounds are widened by the
  // box to include.
  box2 bounds = search.bounds ? *search.bounds : vx_projection_bounds(face);
  if (!search.bounds) bounds.add(search.include);
  return vx_project_on_surface(face, target, start,
                               {.bounds = bounds,
                                .tolerance2 = search.tolerance2,
                                .max_iterations = search.max_iterations,
                                .abandon_ratio = search.stop_without_gain ? 1 : vx_infinity,
                                .max_derivative2 = kUntrustedDerivative2},
                               result);
}

dravel_curve_probe::dravel_curve_probe(const dravel_curve& curve)
    : face_(curve.face->cad_face.get()),
      edge_(curve.cad_edge.get()),
      has_curve3d_(vx_get(vornix_cad_edge_has_curve3d, edge_) != 0),
      trusts_uv_curve_(vx_get(vornix_cad_edge_get_wdef, edge_) != VORNIX_WDEF_CURVE3D) {}

dravel_probed_point dravel_curve_probe::evaluate(double t) {
  dravel_probed_point point{{t}};
  point.found = succeeds(vornix_cad_edge_curve(edge_, t, point.uv.data(), nullptr, nullptr)) &&
                succeeds(vx_surface_point(face_, point.uv, point.xyz));
  if (!point.found) return point;
  vec3 on_curve = point.xyz;
  // If the 3D curve fails, the point still counts as found but its gap stays infinite, so no
  // finite tolerance accepts it.
  if (has_curve3d_ && !succeeds(vornix_cad_edge_curve3d(edge_, t, on_curve.data()))) return point;
  // Measured before xyz moves to the 3D curve. Without such a curve both points are the same and
  // the gap is 0.
  point.gap2 = distance2(point.xyz, on_curve);
  point.xyz = on_curve;
  return point;
}

dravel_probed_point dravel_curve_probe::project(double t, vec2 start, const dravel_face_search& search) {
  vec3 target;
  vx_projection projection;
  // An edge without a 3D curve returns before any call, so the recorded status is then still that
  // of an earlier one.
  if (!has_curve3d_ || !succeeds(vornix_cad_edge_curve3d(edge_, t, target.data())) ||
      !succeeds(dravel_curve_point_on_face(face_, target, start, search, projection))) {
    return {};
  }
  return {{t, projection.uv, target}, true, projection.distance2};
}
