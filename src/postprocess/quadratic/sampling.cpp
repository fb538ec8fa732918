/*
 * Spreads sample points over CAD faces, so that the one nearest to a target position can be
 * picked. Each element location yields a barycentric grid in (u, v); on request, rectangular bands
 * are added beyond the sides from which the CAD edge bulges. The depth of a band is the side
 * deviation stored in the location, so the deviations must be measured before bands are sampled: a
 * zero one yields no band. Grids without bands can also be had through a cache that holds them per
 * location and step counts.
 */
#include "postprocess/quadratic/sampling.h"

#include "util/cad_access.h"
#include "util/geometry.h"

namespace {

// What the cache may hold: about a hundred megabytes.
constexpr size_t kMaxCachedSamples = size_t{1} << 20;

// An element location in (u, v), seen from one of its sides.
struct uv_triangle {
  // Side 1 gives corners 1 and 2 as its ends and corner 0 as the opposite one; side 0 keeps the
  // corners in their own order.
  uv_triangle(const kelvra_mpp& store, const kelvra_mpp_element_location& location, int side)
      : a(store.uv(location.corner_locations[side])),
        b(store.uv(location.corner_locations[(side + 1) % 3])),
        opposite(store.uv(location.corner_locations[(side + 2) % 3])) {}

  vec2 a, b, opposite;
};

// Points that cannot be evaluated are dropped here, so a grid may hold fewer samples than its
// steps suggest, or none.
void add_sample(const vornix_cad_face* face, vec2 uv, std::optional<vec3> weights, kelvra_mpp_samples& samples) {
  vec3 xyz;
  const vx_status status = vx_surface_point(face, uv, xyz);
  vx_tolerate(status);
  if (status == VX_OK && is_finite(xyz)) samples.push_back({uv, xyz, weights});
}

void sample_triangle(const kelvra_mpp& store, const kelvra_mpp_element_location& location, kelvra_mpp_sample_grid grid,
                     kelvra_mpp_samples& samples) {
  const auto [uv0, uv1, uv2] = uv_triangle(store, location, 0);
  // Both step counts divide 1 and must be positive.
  const double first_step = 1.0 / grid.first, second_step = 1.0 / grid.second;
  for (int i = 0; i <= grid.first; ++i) {
    for (int j = 0; j <= grid.second; ++j) {
      const double a = i * first_step, b = j * second_step, c = 1 - a - b;
      // b grows with j, so the rest of this row lies outside the triangle too. With 4 by 4 steps,
      // row i = 3 keeps b = 0 and 0.25 and stops at 0.5; the whole grid has 5 + 4 + 3 + 2 + 1 = 15
      // points.
      if (a + b > 1) break;
      add_sample(location.face_info->face, a * uv0 + b * uv1 + c * uv2, vec3{a, b, c}, samples);
    }
  }
}

int edge_on_side(const kelvra_mpp& store, const kelvra_mpp_element_location& location, int side) {
  const auto [a, b] = kelvra_mpp_side_owners(store, location, side);
  return kelvra_mpp_find_edge(store, a, b);
}

// The first band that fails ends the work, and what was appended before it stays in `samples`.
vx_status sample_bands(const kelvra_mpp& store, int id, int resolution, kelvra_mpp_samples& samples) {
  const kelvra_mpp_element_location& location = store.element_locations[id];
  for (int side = 0; side < 3; ++side) {
    if (location.side_deviations[side] == 0 || edge_on_side(store, location, side) == 0) continue;
    VX_TRY(kelvra_mpp_sample_edge_band(store, id, side, resolution, samples));
  }
  return VX_OK;
}

// How far the support points under an edge location lie beyond the side; nothing when its CAD edge has none.
std::optional<double> support_deviation(const kelvra_mpp& store, const kelvra_mpp_edge_location& location,
                                        const uv_triangle& triangle) {
  int32_t count = 0;
  const double *t = nullptr, *uv = nullptr;
  const vx_status status = vornix_cad_edge_get_support_vertices(location.cad_edge(), &count, &t, &uv, nullptr);
  // No value, rather than 0, so that the caller's search for the least deviation passes over this
  // use.
  if (status != VX_OK || count == 0 || !t || !uv) return std::nullopt;

  // On an edge location, x holds the parameter along the CAD edge. The two ends may come in either
  // order.
  const auto [low, high] = std::minmax({store.uv(location.loc0).x, store.uv(location.loc1).x});
  double largest2 = 0;
  // Both bounds are strict, so support points at the ends of the side are left out: with t = 0, 1,
  // 2, 3 between 1 and 3, only 2 is looked at. The search relies on ascending t.
  for (auto i = std::upper_bound(t, t + count, low) - t; i < count && t[i] < high; ++i) {
    const vec2 support = vec2::load(uv + 2 * i);
    double along = 0;
    const double gap2 = vx_point_segment_dist2(support, triangle.a, triangle.b, along);
    const vec2 foot = lerp(triangle.a, triangle.b, along);
    // A support point counts when it is at least as far from the opposite corner as its foot on
    // the side. For a side from (0, 0) to (2, 0) and the opposite corner (1, 2), the point (1,
    // -0.5) counts with a gap of 0.5, while (1, 0.5) lies inwards and is ignored.
    const bool is_beyond = distance2(triangle.opposite, foot) <= distance2(triangle.opposite, support);
    if (is_beyond) largest2 = std::max(largest2, gap2);
  }
  return std::sqrt(largest2);
}

// A seam lies twice on its face, and the use that is a period away says nothing about this side.
double side_deviation(const kelvra_mpp& store, const kelvra_mpp_element_location& location, int side, int e) {
  const uv_triangle triangle(store, location, side);
  std::optional<double> least;
  for (const int id : store.edge(e).locations) {
    const kelvra_mpp_edge_location& use = store.edge_locations[id];
    // Uses on other faces are skipped, because their (u, v) cannot be compared with this
    // triangle's.
    if (!use.is_on_edge() || vx_get(vornix_cad_edge_get_face, use.cad_edge()) != location.face_info->face) continue;
    const std::optional<double> deviation = support_deviation(store, use, triangle);
    // The use nearest to this side wins: deviations of 0.02 and 6.3 give 0.02.
    if (deviation && (!least || *deviation < *least)) least = deviation;
  }
  return least.value_or(0);
}

}  // namespace

void kelvra_mpp_sample_element_faces(const kelvra_mpp& store, std::span<const int> locations,
                                     kelvra_mpp_sample_grid grid, kelvra_mpp_samples& samples) {
  samples.clear();
  for (const int id : locations) {
    sample_triangle(store, store.element_locations[id], grid, samples);
    const vx_status status = grid.with_bands ? sample_bands(store, id, grid.band_resolution(), samples) : VX_OK;
    vx_tolerate(status);
    // The locations that remain are not sampled, and the points gathered so far are kept.
    if (status != VX_OK) return;
  }
}

const kelvra_mpp_samples& kelvra_mpp_sample_cache::samples(const kelvra_mpp& store, int location,
                                                           kelvra_mpp_sample_grid grid) {
  const kelvra_mpp_element_location& record = store.element_locations[location];
  std::array<vec2, 3> corners;
  for (int k = 0; k < 3; ++k) corners[k] = store.uv(record.corner_locations[k]);

  const std::tuple key = {location, grid.first, grid.second};
  // The corners must match exactly; a location that has moved falls through and has its entry
  // refilled.
  if (const auto found = entries_.find(key); found != entries_.end() && found->second.corners == corners) {
    return found->second.samples;
  }
  // Checked before the entry is fetched, since clearing would destroy it. The total may therefore
  // pass the limit by the last grid added.
  if (sample_count_ > kMaxCachedSamples) {
    entries_.clear();
    sample_count_ = 0;
  }
  entry& made = entries_[key];
  // A stale entry still holds its old points, which must leave the total before the new ones are
  // added; a new entry takes off 0.
  sample_count_ -= made.samples.size();
  made.corners = corners;
  // Bands depend on the side deviations, which neither the key nor the corners reflect.
  grid.with_bands = false;
  kelvra_mpp_sample_element_faces(store, {&location, 1}, grid, made.samples);
  sample_count_ += made.samples.size();
  return made.samples;
}

vx_status kelvra_mpp_sample_edge_band(const kelvra_mpp& store, int location, int side, int resolution,
                                      kelvra_mpp_samples& samples) {
  const kelvra_mpp_element_location& record = store.element_locations[location];
  const auto [a, b, opposite] = uv_triangle(store, record, side);
  const double length = distance(a, b), depth = record.side_deviations[side];
  if (length == 0) return VX_ERROR;

  // The rectangle starts one depth before a. For a = (0, 0), b = (2, 0), depth 0.5 and resolution
  // 2, it starts at x = -0.5 and steps by 1.5 to 1 and 2.5, in rows 0, 0.25 and 0.5 away from the
  // side.
  const vec2 along = (b - a) / length, start = a - depth * along;
  vec2 outwards = -left_normal(along);
  // The normal may point either way; it is turned when the step against it leads farther from the
  // opposite corner.
  if (distance2(start - outwards, opposite) > distance2(start + outwards, opposite)) outwards = -outwards;

  const double outward_step = depth / resolution, step_along = (2 * depth + length) / resolution;
  for (int i = 0; i <= resolution; ++i) {
    for (int j = 0; j <= resolution; ++j) {
      const vec2 uv = start + i * outward_step * outwards + j * step_along * along;
      int32_t outside = 0;
      VX_TRY(vornix_cad_face_check_uv(record.face_info->face, uv.data(), 0, &outside));
      if (!outside) add_sample(record.face_info->face, uv, std::nullopt, samples);
    }
  }
  return VX_OK;
}

const kelvra_mpp_sample* kelvra_mpp_nearest_candidate(const kelvra_mpp_samples& samples, vec3 target) {
  const auto gap2 = [&](const kelvra_mpp_sample& sample) { return distance2(sample.xyz, target); };
  // Squared distances order the samples as distances would. The pointer leads into `samples` and
  // ends with its contents.
  return samples.empty() ? nullptr : &*std::ranges::min_element(samples, {}, gap2);
}

void kelvra_mpp_quadratic_edge_deviation(kelvra_mpp& store) {
  for (const kelvra_mpp_element& element : store.elements) {
    if (element.is_deleted()) continue;
    for (const int id : kelvra_mpp_own_locations(element)) {
      kelvra_mpp_element_location& location = store.element_locations[id];
      for (int side = 0; side < 3 && location.is_on_face(); ++side) {
        const int e = edge_on_side(store, location, side);
        // A side without an edge keeps its stored value, which `sample_bands` does not use, as it
        // asks for the edge too.
        if (e != 0) location.side_deviations[side] = side_deviation(store, location, side, e);
      }
    }
  }
}
