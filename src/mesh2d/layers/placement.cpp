// The place of a ray's top: on the bisector, in space, of the two edges at its origin.
#include "mesh2d/front/front.h"
#include "mesh2d/layers/steps.h"
#include "mesh2d/sizing.h"
#include "util/geometry.h"

namespace {

// Below this cosine of the angle in (u,v), the offsets of the two edges meet too flatly to be intersected.
constexpr double kNearlyStraight = -0.9;
constexpr double kDistanceTolerance = 0.005;
constexpr int kMaxCorrections = 40;
constexpr double kFirstSlide = 0.13;
constexpr double kLeastSlide = 0.001;

struct place {
  vec2 uv;
  vec3 xyz;
};

// A point that the surface cannot evaluate only means that the top cannot go there.
std::optional<place> place_at(const kelvra_mesh2d& mesh, const vec2& uv) {
  vec3 xyz;
  if (!mesh2d_succeeded(kelvra_mesh2d_surface_point(mesh, uv, xyz))) return std::nullopt;
  return place{uv, xyz};
}

std::optional<place> place_in_face(const kelvra_mesh2d& mesh, const vec2& uv) {
  return kelvra_mesh2d_uv_in_boxes(mesh, uv) ? place_at(mesh, uv) : std::nullopt;
}

// The boundary runs from a through the origin to b, with the sector on its left.
struct corner {
  place a, origin, b;
  double half_angle_cosine = 0;
};

// At a free end the edge is prolonged to make a straight corner.
std::optional<corner> corner_of(const kelvra_mesh2d& mesh, const kelvra_layer_ray& ray) {
  const place origin{mesh.uv(ray.origin), mesh.xyz(ray.origin)};
  const auto end = [&](int vertex, int opposite) {
    return vertex != 0 ? place{mesh.uv(vertex), mesh.xyz(vertex)} : place_at(mesh, 2 * origin.uv - mesh.uv(opposite));
  };
  const std::optional<place> a = end(ray.vertex_after, ray.vertex_before), b = end(ray.vertex_before, ray.vertex_after);
  if (!a || !b) return std::nullopt;
  if (ray.vertex_before == 0 || ray.vertex_after == 0) return corner{*a, origin, *b};
  // A reflex angle would only change the cosine's sign, which nothing reads.
  return corner{*a, origin, *b, std::cos(kelvra_mesh2d_layer_angle(a->xyz, origin.xyz, b->xyz) / 2)};
}

// The point along the unit `direction` that is about `length` away in space.
std::optional<vec2> offset(const kelvra_mesh2d& mesh, const place& from, const vec2& direction, double length) {
  const std::optional<place> probe = place_at(mesh, from.uv + direction);
  const double stretch = probe ? distance(probe->xyz, from.xyz) : 0;
  if (!(stretch > 0)) return std::nullopt;
  return from.uv + direction * (length / stretch);
}

// The step in (u,v), of unit length in space, that leaves `along` at a right angle in space, to its left. The normal in
// (u,v) would lean wherever the parameters are stretched or sheared, by far more than the correction can slide.
vec2 inward_step(const vec3& su, const vec3& sv, const vec2& along) {
  const vec3 tangent = along.x * su + along.y * sv;
  const vec2 step = left_normal({dot(su, tangent), dot(sv, tangent)});
  return step / norm(step.x * su + step.y * sv);
}

std::optional<vec2> first_guess(const kelvra_mesh2d& mesh, const corner& at, double thickness) {
  kelvra_mesh2d_surface_eval eval = mesh.surface_eval;
  eval.move_to(mesh.to_raw(at.origin.uv));
  vec3 su, sv;
  if (!mesh2d_succeeded(kelvra_mesh2d_surface_eval_derivatives(eval, su, sv))) return std::nullopt;

  const vec2 along_a = at.origin.uv - at.a.uv, along_b = at.b.uv - at.origin.uv;
  const vec2 inward_a = inward_step(su, sv, along_a), inward_b = inward_step(su, sv, along_b);
  if (!is_finite(inward_a + inward_b)) return std::nullopt;
  const double turn = cross(along_a, along_b);
  if (dot(normalized(-along_a), normalized(along_b)) < kNearlyStraight || turn == 0) {
    return offset(mesh, at.origin, normalized(inward_a + inward_b), thickness);
  }
  const std::optional<vec2> a = offset(mesh, at.a, normalized(inward_a), thickness);
  const std::optional<vec2> b = offset(mesh, at.b, normalized(inward_b), thickness);
  if (!a || !b) return std::nullopt;
  return *a + along_a * (cross(*b - *a, along_b) / turn);
}

// Slides the top along the boundary until it makes equal angles with both edges. Where the boundary is straight it also
// brings it to the right distance; at a corner the first guess has seen to that.
std::optional<vec2> correct(const kelvra_mesh2d& mesh, const corner& at, vec2 uv, double thickness, double tolerance) {
  const bool is_straight = at.half_angle_cosine < tolerance;
  const vec2 forward = at.origin.uv - at.a.uv;
  const double least_slide = kLeastSlide / norm(forward);
  double slide = kFirstSlide;
  int last_way = 0;
  for (int corrections = 0; corrections <= kMaxCorrections; ++corrections) {
    const std::optional<place> top = place_in_face(mesh, uv);
    if (!top) break;
    const double height = distance(top->xyz, at.origin.xyz);
    const double lean =
        vx_angle_cosine(top->xyz, at.origin.xyz, at.a.xyz) - vx_angle_cosine(top->xyz, at.origin.xyz, at.b.xyz);
    const bool leans = std::abs(lean) > tolerance;
    const bool misses = is_straight && std::abs(height - thickness) > kDistanceTolerance * thickness;
    if (!leans && !misses) return uv;
    if (misses && height == 0) break;

    const vec2 scaled = misses ? lerp(at.origin.uv, uv, thickness / height) : uv;
    if (!leans) {
      uv = scaled;
      continue;
    }
    const int way = lean > 0 ? 1 : -1;
    if (std::exchange(last_way, way) == -way) slide /= 2;
    if (slide < least_slide) break;
    uv = midpoint(uv + way * slide * normalized(forward), scaled);
  }
  return std::nullopt;
}

}  // namespace

double kelvra_mesh2d_layer_angle(const vec3& p, const vec3& apex, const vec3& q) {
  return p == apex || q == apex ? -1 : std::acos(vx_angle_cosine(p, apex, q));
}

std::optional<vec2> kelvra_mesh2d_layer_place_top(const kelvra_mesh2d& mesh, const kelvra_layer_ray& ray,
                                                  double thickness, double tolerance) {
  const std::optional<corner> at = corner_of(mesh, ray);
  const std::optional<vec2> guess = at ? first_guess(mesh, *at, thickness) : std::nullopt;
  return guess ? correct(mesh, *at, *guess, thickness, tolerance) : std::nullopt;
}
