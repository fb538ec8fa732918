// Cuts an invalid quadrangle along a diagonal, whose node the centre becomes.
#include "postprocess/quadratic/quadratic.h"
#include "postprocess/store/jacobian.h"
#include "postprocess/store/measures.h"

namespace {

// A triangle, by the quadrangle's corners and nodes.
struct half {
  std::array<int, 3> corners;
  std::array<int, 3> nodes;
};
using cut = std::array<half, 2>;

constexpr int kCentre = 4;
constexpr cut kCutFromCorner0 = {{{{0, 1, 2}, {0, 1, kCentre}}, {{3, 0, 2}, {3, kCentre, 2}}}};
constexpr cut kCutFromCorner1 = {{{{0, 1, 3}, {0, kCentre, 3}}, {{2, 3, 1}, {2, kCentre, 1}}}};

int node_of(const kelvra_mpp_element& quadrangle, int slot) {
  return slot == kCentre ? quadrangle.centre : quadrangle.mid[slot];
}

struct half_points {
  std::array<vec3, 3> corners, nodes;
};

half_points points_of(const kelvra_mpp& store, const kelvra_mpp_element& quadrangle, const half& triangle) {
  half_points points;
  for (int k = 0; k < 3; ++k) {
    points.corners[k] = store.xyz(quadrangle.v[triangle.corners[k]]);
    points.nodes[k] = store.xyz(node_of(quadrangle, triangle.nodes[k]));
  }
  return points;
}

// The sum of the measures of the invalid halves: 0 for a valid cut. Infinite when a half is degenerate, or would be
// worse than the quadrangle: folded where the quadrangle is not, or further from valid.
double score(const kelvra_mpp& store, int t, const cut& halves) {
  const kelvra_mpp_jacobian_margin whole = kelvra_mpp_element_least_jacobian(store, t);
  double sum = 0;
  for (const half& triangle : halves) {
    const auto [corners, nodes] = points_of(store, store.element(t), triangle);
    const kelvra_mpp_jacobian verdict = kelvra_mpp_triangle_jacobian(store, corners, nodes);
    if (verdict.code == kelvra_mpp_jacobian::degenerate) return vx_infinity;
    if (verdict.is_valid()) continue;
    if (kelvra_mpp_is_worse_jacobian(store, whole, kelvra_mpp_triangle_least_jacobian(store, corners, nodes))) {
      return vx_infinity;
    }
    sum += verdict.value;
  }
  return sum;
}

// Null when cutting cannot help.
const cut* choose_cut(const kelvra_mpp& store, int t) {
  const double from_0 = score(store, t, kCutFromCorner0), from_1 = score(store, t, kCutFromCorner1);
  if (from_0 == from_1 && (from_0 == 0 || from_0 == vx_infinity)) return nullptr;
  // Measures have either sign, so their order alone would not tell a valid cut from an invalid one.
  if (from_0 == 0 || from_1 == 0) return from_0 == 0 ? &kCutFromCorner0 : &kCutFromCorner1;
  if (from_0 == vx_infinity || from_1 == vx_infinity) return from_0 == vx_infinity ? &kCutFromCorner1 : &kCutFromCorner0;
  return from_1 > from_0 ? &kCutFromCorner0 : &kCutFromCorner1;
}

// Element t has the locations of the quadrangle, or copies. It keeps the first, and those that were merged into it.
void reshape(kelvra_mpp& store, int t, const kelvra_mpp_element& quadrangle, const std::array<int, 4>& corner_locations,
             const half& triangle) {
  kelvra_mpp_element& element = store.element(t);
  element.v = element.mid = {};
  element.centre = 0;
  element.vertex_count = 3;
  for (int k = 0; k < 3; ++k) {
    element.v[k] = quadrangle.v[triangle.corners[k]];
    element.mid[k] = node_of(quadrangle, triangle.nodes[k]);
    store.element_location(t).corner_locations[k] = corner_locations[triangle.corners[k]];
  }
  store.element_location(t).side_deviations = {};
  for (; element.built_location_count > 1; --element.built_location_count) element.locations.erase(1);

  element.stamp = store.stamp;
  kelvra_mpp_update_element_quality(store, t);
  kelvra_mpp_update_element_normal(store, t);
}

void split(kelvra_mpp& store, int t, const cut& halves) {
  const kelvra_mpp_element quadrangle = store.element(t);
  std::array<int, 4> corner_locations;
  for (int k = 0; k < 4; ++k) corner_locations[k] = kelvra_mpp_corner_location(store, t, quadrangle.v[k]);

  store.elements.push_back(quadrangle);
  const int second = store.element_count();
  kelvra_mpp_element_copy_locations(store, second, t);
  reshape(store, t, quadrangle, corner_locations, halves[0]);
  reshape(store, second, quadrangle, corner_locations, halves[1]);

  store.ball_hash.remove(store.element(second).v[0], t);
  kelvra_mpp_link_element(store, second);
  ++store.quad_split_count;
}

}  // namespace

void kelvra_mpp_quadratic_quad_step(kelvra_mpp& store, int t) {
  if (kelvra_mpp_element_jacobian(store, t).is_valid()) return;
  if (const cut* const halves = choose_cut(store, t)) split(store, t, *halves);
}
