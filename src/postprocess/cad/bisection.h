// The search, along any path between two points, for the one that divides their distance in a given ratio.
#pragma once

#include "postprocess/cad/placement.h"
#include "util/cad_access.h"

// The last point that a bisection tried.
struct kelvra_mpp_bisection {
  double fraction = 0;  // along the path
  vec3 xyz;
  double ratio = 0;
  bool on_target = false;
  bool degenerate = false;  // the point has no ratio: it is both ends at once, or it is not finite
};

// `point_at(fraction, xyz)` evaluates the path, which runs from a to b unless `reversed`; its failure is passed on. The
// search ends on target, or when the interval is no longer than `resolution`.
template <class Path>
vx_status kelvra_mpp_bisect(const Path& point_at, vec3 a, vec3 b, kelvra_mpp_target target, double resolution,
                            bool reversed, kelvra_mpp_bisection& found) {
  found = {};
  double low = 0, high = 1;
  do {
    found.fraction = (low + high) / 2;
    VX_TRY(point_at(found.fraction, found.xyz));
    const double to_a = distance(found.xyz, a), total = to_a + distance(found.xyz, b);
    found.degenerate = !(total > 0 && total < vx_infinity);
    if (found.degenerate) break;

    found.ratio = to_a / total;
    const bool too_near_a = found.ratio < (1 - target.tolerance) * target.ratio;
    found.on_target = !too_near_a && found.ratio <= (1 + target.tolerance) * target.ratio;
    (too_near_a != reversed ? low : high) = found.fraction;
  } while (!found.on_target && high - low > resolution);
  return VX_OK;
}

// A straight segment in the parameter space of a face, and the points in space that its ends stand for.
struct kelvra_mpp_uv_segment {
  vornix_cad_face* face = nullptr;
  std::array<vec2, 2> uv;
  std::array<vec3, 2> xyz;

  vec2 uv_at(double fraction) const { return lerp(uv[0], uv[1], fraction); }
  vx_status point_at(double fraction, vec3& point) const { return vx_surface_point(face, uv_at(fraction), point); }

  vx_status bisect(kelvra_mpp_target target, kelvra_mpp_bisection& found) const {
    constexpr double kResolution = 1e-5;
    const auto path = [this](double fraction, vec3& point) { return point_at(fraction, point); };
    return kelvra_mpp_bisect(path, xyz[0], xyz[1], target, kResolution, false, found);
  }
};

// On the face of the second location; the points in space are the caller's to fill. VX_ERROR without a face.
inline vx_status kelvra_mpp_read_uv_segment(const kelvra_mpp& store, kelvra_mpp_face_span span,
                                            kelvra_mpp_uv_segment& segment) {
  if (vx_contains(span, kelvra_mpp_no_location)) return VX_ERROR;
  segment.face = store.vertex_locations[span[1]].face();
  segment.uv = {store.uv(span[0]), store.uv(span[1])};
  return segment.face ? VX_OK : VX_ERROR;
}
