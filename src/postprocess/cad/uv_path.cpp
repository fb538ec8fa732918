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

// Both in lengths of the side.
constexpr double kPoleTolerance = 1e-6;
constexpr double kFarthestFromMeridian = 0.1;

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

// Fills the ends in space, and tells whether a derivative of the surface vanishes at one.
vx_status evaluate_ends(const kelvra_mpp_face_info& info, kelvra_mpp_uv_segment& segment, bool& singular) {
  singular = false;
  for (const int end : {0, 1}) {
    vec3 su, sv;
    VX_TRY(vx_surface_point(segment.face, segment.uv[end], segment.xyz[end], su, sv));
    singular |= info.xyz_to_uv_scale > std::min(sum_of_magnitudes(su), sum_of_magnitudes(sv));
  }
  return VX_OK;
}

// When an end is a pole, where one parameter is arbitrary: the segment on which it has the value of the other end.
std::optional<kelvra_mpp_uv_segment> meridian_of(const kelvra_mpp_uv_segment& segment) {
  const double tolerance = kPoleTolerance * distance(segment.xyz[0], segment.xyz[1]);
  for (const int end : {0, 1}) {
    for (const int axis : {0, 1}) {
      kelvra_mpp_uv_segment meridian = segment;
      meridian.uv[end][axis] = segment.uv[1 - end][axis];
      if (meridian.uv == segment.uv) continue;
      vec3 pole;
      if (meridian.point_at(end, pole) == VX_OK && distance(pole, segment.xyz[end]) <= tolerance) return meridian;
    }
  }
  return std::nullopt;
}

// The lattices scale with the (u, v) segment, which at a pole may span half a turn however short the side is. They can
// then be too coarse to find its middle.
vx_status keep_near_meridian(const kelvra_mpp_uv_segment& segment, kelvra_mpp_target target, vec2& uv, vec3& xyz) {
  const std::optional<kelvra_mpp_uv_segment> meridian = meridian_of(segment);
  if (!meridian) return VX_OK;
  kelvra_mpp_bisection found;
  VX_TRY(meridian->bisect(target, found));
  if (found.on_target && distance(xyz, found.xyz) > kFarthestFromMeridian * distance(segment.xyz[0], segment.xyz[1])) {
    uv = meridian->uv_at(found.fraction);
    xyz = found.xyz;
  }
  return VX_OK;
}

// What both placements learn of the straight segment before they look for a shorter path.
struct straight_attempt {
  kelvra_mpp_uv_segment segment;
  const kelvra_mpp_face_info* info = nullptr;
  kelvra_mpp_target target;
  bool singular = false;
  kelvra_mpp_bisection found;
};

vx_status try_straight(const kelvra_mpp& store, kelvra_mpp_face_span span, kelvra_mpp_target target,
                       straight_attempt& attempt) {
  attempt.target = target;
  VX_TRY(read_segment(store, span, attempt.segment, attempt.info));
  VX_TRY(evaluate_ends(*attempt.info, attempt.segment, attempt.singular));
  return attempt.segment.bisect(target, attempt.found);
}

// At the middle of `path` when there is one and it is no longer than the segment; else where the bisection ended.
vx_status place_on_shorter_path(kelvra_mpp& store, const straight_attempt& straight,
                                const std::optional<kelvra_uvpath>& path, int chords, bool& placed) {
  const kelvra_mpp_uv_segment& segment = straight.segment;
  vec2 uv = segment.uv_at(straight.found.fraction);
  vec3 xyz = straight.found.xyz;
  if (path) {
    vec3 middle;
    if (vx_surface_point(segment.face, path->middle, middle) != VX_OK) return VX_OK;
    double straight_length = 0;
    VX_TRY(measure_straight_path(segment, uv, chords, straight_length));
    if (path->length <= straight_length) uv = path->middle, xyz = middle;
  }
  if (straight.singular) VX_TRY(keep_near_meridian(segment, straight.target, uv, xyz));
  kelvra_mpp_vertex_add_face_location(store, kelvra_mpp_add_vertex(store, xyz), segment.face, uv);
  placed = true;
  return VX_OK;
}

}  // namespace

vx_status kelvra_uvpath_bisect_point(kelvra_mpp& store, kelvra_mpp_face_span span, kelvra_mpp_target target,
                                     bool& placed) {
  placed = false;
  straight_attempt attempt;
  VX_TRY(try_straight(store, span, target, attempt));
  if (attempt.found.degenerate) return VX_OK;

  std::optional<kelvra_uvpath> path;
  if (attempt.singular) path = kelvra_uvpath_box_grid_point(attempt.segment, attempt.info->uv_box, kBoxResolution);
  return place_on_shorter_path(store, attempt, path, kBoxChords, placed);
}

vx_status kelvra_uvpath_grid_point(kelvra_mpp& store, kelvra_mpp_face_span span, kelvra_mpp_target target,
                                   bool& placed) {
  placed = false;
  straight_attempt attempt;
  VX_TRY(try_straight(store, span, target, attempt));
  if (attempt.found.degenerate) return VX_OK;

  bool straight = true;
  VX_TRY(test_straightness(attempt.segment, attempt.found, straight));
  const auto path = straight ? std::nullopt : kelvra_uvpath_strip_grid_point(attempt.segment, attempt.info->uv_box);
  return place_on_shorter_path(store, attempt, path, kStripChords, placed);
}
