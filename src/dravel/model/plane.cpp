/*
 * Fits a plane through three far-apart points of a face's live curves and stores the largest
 * distance from it in the face. The first curve point found is the origin, the second lies
 * farthest from it, and the third spans the largest triangle with both. Distances are taken over
 * the curve points first, then over samples of the surface, since a curved face can have a flat
 * boundary.
 */
#include "dravel/model/plane.h"

#include "dravel/model/model.h"
#include "util/geometry.h"

namespace {

// The surface is sampled from 0.15 to 0.85 of the face's uv extents.
constexpr int kFirstSample = 3, kLastSample = 17;
constexpr double kSampleStep = 0.05;

struct farthest_point {
  vec3 point;
  double measure = -vx_infinity;

  bool found() const { return measure > -vx_infinity; }
};

// The first point of the face's curves with the largest measure.
template <class Measure>
farthest_point find_farthest(const dravel_face& face, Measure measure) {
  farthest_point best;
  for (const dravel_curve& curve : face.live_curves_in_space()) {
    for (const dravel_curve_point& point : curve.live_points()) {
      if (const double value = measure(point.xyz); value > best.measure) best = {point.xyz, value};
    }
  }
  return best;
}

// Points that span no triangle are not an error for the caller: the status stays VX_OK and only
// the deviation tells that nothing was measured.
vx_status abandon(dravel_face& face, const char* trace) {
  dravel_trace(face, trace, face.number);
  face.plane.deviation = dravel_face_plane::kUnknown;
  return VX_OK;
}

// The 15 x 15 samples only raise the deviation, so it must already hold the maximum over the
// curves.
vx_status include_interior_samples(dravel_face& face, vec3 origin, vec3 normal) {
  for (int i = kFirstSample; i <= kLastSample; ++i) {
    for (int j = kFirstSample; j <= kLastSample; ++j) {
      const vec2 offset{i * kSampleStep * face.uv_extent.x, j * kSampleStep * face.uv_extent.y};
      vec3 xyz;
      if (const vx_status status = face.surface(face.uv_box.min + offset, xyz); status != VX_OK) {
        dravel_error(dravel_session_of(face), "The surface of the CAD face with id %ld cannot be evaluated\n",
                     vx_get(vornix_cad_face_get_id, face.cad_face.get()));
        // Infinity replaces what was measured so far, so no finite limit can take the face for
        // flat.
        face.plane.deviation = vx_infinity;
        return status;
      }
      face.plane.deviation = std::max(face.plane.deviation, std::abs(dot(xyz - origin, normal)));
    }
  }
  return VX_OK;
}

}  // namespace

vx_status dravel_face_analyse_plane(dravel_face& face) {
  // A constant measure picks the first live point, since later equal ones do not replace it.
  const farthest_point first = find_farthest(face, [](vec3) { return 0.0; });
  if (!first.found()) return abandon(face, "Plane analysis aborted1 @ %ld\n");

  const vec3 origin = first.point;
  const farthest_point second = find_farthest(face, [&](vec3 p) { return distance2(p, origin); });
  const farthest_point third =
      find_farthest(face, [&](vec3 p) { return vx_triangle_area_3d(origin, second.point, p); });
  const vec3 normal = kelvra_geom_triangle_normal(origin, second.point, third.point);
  if (!second.found() || !third.found() || normal == vec3{}) return abandon(face, "Plane analysis aborted2 @ %ld\n");

  const farthest_point worst = find_farthest(face, [&](vec3 p) { return std::abs(dot(p - origin, normal)); });
  if (!worst.found()) return abandon(face, "Plane analysis aborted3 @ %ld\n");
  face.plane.deviation = worst.measure;
  return include_interior_samples(face, origin, normal);
}
