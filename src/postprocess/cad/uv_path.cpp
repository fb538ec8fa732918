#include "postprocess/cad/uv_path.h"

#include "postprocess/cad/bisection.h"
#include "postprocess/cad/uv_grids.h"

namespace {

constexpr int kBoxResolution = 30;
// Chords per half of the segment, when its length is compared with that of a path on each kind of grid.
constexpr int kBoxChords = 10, kStripChords = 16;

constexpr double kDifferenceStep = 1e-4;
constexpr double kNegligibleProduct = 0.001;
// A geodesic bends along the normal of the surface. Down to this cosine a curve passes for one.
constexpr double kGeodesicCosine = 0.3;

vx_status read_segment(const kelvra_mpp& store, kelvra_mpp_face_span span, kelvra_mpp_uv_segment& segment,
                       const kelvra_mpp_face_info*& info) {
  VX_TRY(kelvra_mpp_read_uv_segment(store, span, segment));
  info = kelvra_mpp_find_face_info(store, segment.face);
  return info ? VX_OK : VX_ERROR;
}

double sum_of_magnitudes(vec3 v) { return std::abs(v.x) + std::abs(v.y) + std::abs(v.z); }

// The length of the segment's image, by so many chords on either side of `middle`.
vx_status measure_straight_path(const kelvra_mpp_uv_segment& segment, vec2 middle, int chords, double& length) {
  length = 0;
  vec3 previous = segment.xyz[0];
  for (const auto& [from, to] : {std::pair(segment.uv[0], middle), std::pair(middle, segment.uv[1])}) {
    for (int i = 1; i <= chords; ++i) {
      vec3 point;
      VX_TRY(vx_surface_point(segment.face, lerp(from, to, static_cast<double>(i) / chords), point));
      length += distance(std::exchange(previous, point), point);
    }
  }
  return VX_OK;
}

vx_status test_straightness(const kelvra_mpp_uv_segment& segment, const kelvra_mpp_bisection& at, bool& straight) {
  constexpr double h = kDifferenceStep;
  if (at.fraction - h < 0 || at.fraction + h > 1) return VX_ERROR;
  vec3 before, after, point, su, sv;
  VX_TRY(segment.point_at(at.fraction - h, before));
  VX_TRY(segment.point_at(at.fraction + h, after));
  VX_TRY(vx_surface_point(segment.face, segment.uv_at(at.fraction), point, su, sv));

  const vec3 tangent = (after - before) / (2 * h);
  const vec3 binormal = cross(tangent, (after - 2 * at.xyz + before) / (h * h));
  const vec3 normal = cross(su, sv);
  straight = !(norm(binormal) > kNegligibleProduct && norm(normal) > kNegligibleProduct) ||
             std::abs(dot(normalized(cross(binormal, tangent)), normalized(normal))) > kGeodesicCosine;
  return VX_OK;
}

// At the middle of `path` when there is one and it is no longer than the segment; else where the bisection ended.
vx_status place_on_shorter_path(kelvra_mpp& store, const kelvra_mpp_uv_segment& segment,
                                const kelvra_mpp_bisection& straight, const std::optional<kelvra_uvpath>& path,
                                int chords, bool& placed) {
  vec2 uv = segment.uv_at(straight.fraction);
  vec3 xyz = straight.xyz;
  if (path) {
    vec3 middle;
    if (vx_surface_point(segment.face, path->middle, middle) != VX_OK) return VX_OK;
    double straight_length = 0;
    VX_TRY(measure_straight_path(segment, uv, chords, straight_length));
    if (path->length <= straight_length) uv = path->middle, xyz = middle;
  }
  kelvra_mpp_vertex_add_face_location(store, kelvra_mpp_add_vertex(store, xyz), segment.face, uv);
  placed = true;
  return VX_OK;
}

}  // namespace

vx_status kelvra_uvpath_bisect_point(kelvra_mpp& store, kelvra_mpp_face_span span, kelvra_mpp_target target,
                                     bool& placed) {
  placed = false;
  kelvra_mpp_uv_segment segment;
  const kelvra_mpp_face_info* info = nullptr;
  VX_TRY(read_segment(store, span, segment, info));

  bool singular = false;
  for (const int end : {0, 1}) {
    vec3 su, sv;
    VX_TRY(vx_surface_point(segment.face, segment.uv[end], segment.xyz[end], su, sv));
    singular |= info->xyz_to_uv_scale > std::min(sum_of_magnitudes(su), sum_of_magnitudes(sv));
  }
  kelvra_mpp_bisection found;
  VX_TRY(segment.bisect(target, found));
  if (found.degenerate) return VX_OK;

  const auto path = singular ? kelvra_uvpath_box_grid_point(segment, info->uv_box, kBoxResolution) : std::nullopt;
  return place_on_shorter_path(store, segment, found, path, kBoxChords, placed);
}

vx_status kelvra_uvpath_grid_point(kelvra_mpp& store, kelvra_mpp_face_span span, kelvra_mpp_target target,
                                   bool& placed) {
  placed = false;
  kelvra_mpp_uv_segment segment;
  const kelvra_mpp_face_info* info = nullptr;
  VX_TRY(read_segment(store, span, segment, info));

  for (const int end : {0, 1}) VX_TRY(vx_surface_point(segment.face, segment.uv[end], segment.xyz[end]));
  kelvra_mpp_bisection found;
  VX_TRY(segment.bisect(target, found));
  if (found.degenerate) return VX_OK;

  bool straight = true;
  VX_TRY(test_straightness(segment, found, straight));
  const auto path = straight ? std::nullopt : kelvra_uvpath_strip_grid_point(segment, info->uv_box);
  return place_on_shorter_path(store, segment, found, path, kStripChords, placed);
}
