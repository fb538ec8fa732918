// Places on a CAD face among which a second-order node may choose. Points where the surface fails are left out.
#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <span>
#include <tuple>

#include "postprocess/store.h"

struct kelvra_mpp_sample {
  vec2 uv;
  vec3 xyz;
  std::optional<vec3> weights;  // of the three corners; none in a band
};

using kelvra_mpp_samples = vx_vector<kelvra_mpp_sample>;

struct kelvra_mpp_sample_grid {
  int first = 0, second = 0;  // the steps in the weights of corners 0 and 1
  bool with_bands = false;    // also beyond the sides from which a CAD edge bulges

  int band_resolution() const { return std::max(first, second); }
};

// The locations that an element of a CAD face covers: one, or the two halves of a quadrangle.
inline std::span<const int> kelvra_mpp_own_locations(const kelvra_mpp_element& element) {
  return std::span<const int>(element.locations).first(element.built_location_count);
}

// Replaces `samples` by a barycentric grid over each of these element locations, borders included.
void kelvra_mpp_sample_element_faces(const kelvra_mpp& store, std::span<const int> locations,
                                     kelvra_mpp_sample_grid grid, kelvra_mpp_samples& samples);

// The grids sampled over single element locations, kept for the searches that come back to the same location with the
// same grid. A grid is sampled again when the location's corners have moved since.
class kelvra_mpp_sample_cache {
 public:
  // What `kelvra_mpp_sample_element_faces` gives for this location on this grid, without bands. The reference holds
  // until the next call.
  const kelvra_mpp_samples& samples(const kelvra_mpp& store, int location, kelvra_mpp_sample_grid grid);

 private:
  struct entry {
    std::array<vec2, 3> corners;
    kelvra_mpp_samples samples;
  };

  std::map<std::tuple<int, int, int>, entry> entries_;  // by location and the two steps of the grid
  size_t sample_count_ = 0;
};

// Appends the points of the face in a rectangle that stands outwards on a side of an element location, and reaches by
// the side's deviation beyond it and beyond its ends. Fails for a side without length, or with the face's inside test.
vx_status kelvra_mpp_sample_edge_band(const kelvra_mpp& store, int location, int side, int resolution,
                                      kelvra_mpp_samples& samples);

// The first of the samples nearest to `target`; null when there are none.
const kelvra_mpp_sample* kelvra_mpp_nearest_candidate(const kelvra_mpp_samples& samples, vec3 target);

// Fills the `side_deviations` of the element locations, for their sides on CAD edges.
void kelvra_mpp_quadratic_edge_deviation(kelvra_mpp& store);

// The vertices at the ends of a side of an element location.
inline vx_pair kelvra_mpp_side_owners(const kelvra_mpp& store, const kelvra_mpp_element_location& location, int side) {
  const auto owner = [&](int k) { return store.vertex_locations[location.corner_locations[k % 3]].vertex; };
  return {owner(side), owner(side + 1)};
}
