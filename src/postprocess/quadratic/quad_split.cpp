// Cuts an invalid quadrangle along a diagonal, whose node the centre becomes.
//
// A quadrangle may be invalid though both cuts are valid: it folds by its own shape alone, between its corner
// triangles, as at a straight corner, where both its sides leave the corner along one line. It is then cut along the
// flatter diagonal, the one through that corner, since the other leaves a half without area.
//
// The centre lies in the middle of a diagonal only in a parallelogram. Where no cut is valid with the centre where it
// is, the diagonal's node is tried in the middle of the diagonal on the face, where the node of a side is made, for a
// cut whose halves turn no further than a quadrangle may fold. A quadrangle with a straight corner needs that too when
// the search for a valid place left its centre near that corner: as the node of the diagonal through it, the centre
// then folds each half at it.

#include <cmath>

#include "postprocess/cad/placement.h"
#include "postprocess/quadratic/quadratic.h"
#include "postprocess/store/jacobian.h"
#include "postprocess/store/measures.h"

namespace {

constexpr kelvra_mpp_target kDiagonalMiddle = {.ratio = 0.5, .tolerance = 0.02};

// A triangle, by the quadrangle's corners and nodes.
struct half {
  std::array<int, 3> corners;
  std::array<int, 3> nodes;
};
using cut = std::array<half, 2>;

constexpr int kCentre = 4;
constexpr cut kCutFromCorner0 = {{{{0, 1, 2}, {0, 1, kCentre}}, {{3, 0, 2}, {3, kCentre, 2}}}};
constexpr cut kCutFromCorner1 = {{{{0, 1, 3}, {0, kCentre, 3}}, {{2, 3, 1}, {2, kCentre, 1}}}};

// Along the diagonal from corner `start`, 0 or 1.
const cut& cut_from(int start) { return start == 0 ? kCutFromCorner0 : kCutFromCorner1; }

int node_of(const kelvra_mpp_element& quadrangle, int slot) {
  return slot == kCentre ? quadrangle.centre : quadrangle.mid[slot];
}

struct half_points {
  std::array<vec3, 3> corners, nodes;
};

// With the node of the diagonal at `diagonal_node`.
half_points points_of(const kelvra_mpp& store, const kelvra_mpp_element& quadrangle, const half& triangle,
                      vec3 diagonal_node) {
  half_points points;
  for (int k = 0; k < 3; ++k) {
    points.corners[k] = store.xyz(quadrangle.v[triangle.corners[k]]);
    points.nodes[k] = triangle.nodes[k] == kCentre ? diagonal_node : store.xyz(quadrangle.mid[triangle.nodes[k]]);
  }
  return points;
}

// The sum of the measures of the invalid halves: 0 for a valid cut. Infinite when a half is degenerate, or would be
// worse than the quadrangle: folded where the quadrangle is not, or further from valid.
double score(const kelvra_mpp& store, int t, const cut& halves, vec3 diagonal_node) {
  const kelvra_mpp_jacobian_margin whole = kelvra_mpp_element_least_jacobian(store, t);
  double sum = 0;
  for (const half& triangle : halves) {
    const auto [corners, nodes] = points_of(store, store.element(t), triangle, diagonal_node);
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

// Whether the straight halves of the cut from corner `start` have area and turn no further than a quadrangle may fold:
// lying nearly on each other, they would cross where the quadrangle did not.
bool folds_within_bound(const kelvra_mpp& store, int t, int start) {
  const std::optional<double> turn = kelvra_mpp_diagonal_turn(store, t, start);
  return turn && *turn >= std::cos(store.planarity_threshold);
}

// A cut, and how far its halves are from valid.
struct scored_cut {
  const cut* halves = nullptr;  // null when cutting cannot help
  double score = vx_infinity;

  bool is_valid() const { return score == 0; }
};

// With the centre where it is. Of two valid cuts, that along the flatter diagonal, if it folds within the bound.
scored_cut choose_cut(const kelvra_mpp& store, int t) {
  const vec3 centre = store.xyz(store.element(t).centre);
  const double from_0 = score(store, t, kCutFromCorner0, centre), from_1 = score(store, t, kCutFromCorner1, centre);
  if (from_0 == 0 && from_1 == 0) {
    const int start = kelvra_mpp_flatter_diagonal(store, t);
    return {folds_within_bound(store, t, start) ? &cut_from(start) : nullptr, 0};
  }
  if (from_0 == vx_infinity && from_1 == vx_infinity) return {};
  // Measures have either sign, so their order alone would not tell a valid cut from an invalid one.
  if (from_0 == 0 || from_1 == 0)
    return from_0 == 0 ? scored_cut{&kCutFromCorner0, 0} : scored_cut{&kCutFromCorner1, 0};
  if (from_0 == vx_infinity || from_1 == vx_infinity) {
    return from_0 == vx_infinity ? scored_cut{&kCutFromCorner1, from_1} : scored_cut{&kCutFromCorner0, from_0};
  }
  return from_1 > from_0 ? scored_cut{&kCutFromCorner0, from_0} : scored_cut{&kCutFromCorner1, from_1};
}

// Makes the store's newest vertex in the middle of the diagonal of the cut on the face of t. Leaves `placed` false and
// the store as it was where the quadrangle lies on no face or the face has no point there.
vx_status place_diagonal_middle(kelvra_mpp& store, int t, const cut& halves, bool& placed) {
  placed = false;
  const kelvra_mpp_element& quadrangle = store.element(t);
  if (!store.face_info(t)) return VX_OK;
  // The second half has the diagonal from its second corner to its third.
  const int a = quadrangle.v[halves[1].corners[1]], b = quadrangle.v[halves[1].corners[2]];
  const kelvra_mpp_face_span span = {kelvra_mpp_corner_location(store, t, a), kelvra_mpp_corner_location(store, t, b)};
  if (vx_contains(span, kelvra_mpp_no_location)) return VX_OK;
  return kelvra_mpp_cad_place_new_vertex(store, a, b, span, kDiagonalMiddle,
                                         {.use_uv_path = true, .skip_cad_edge = true}, placed);
}

// The first cut, from corner 0 then from corner 1, that is valid with its node in the middle of its diagonal and
// folds within the bound. That node is then the store's newest vertex.
vx_status choose_cut_through_middle(kelvra_mpp& store, int t, const cut*& chosen) {
  chosen = nullptr;
  for (const int start : {0, 1}) {
    if (!folds_within_bound(store, t, start)) continue;
    const cut* const halves = &cut_from(start);
    bool placed = false;
    VX_TRY(place_diagonal_middle(store, t, *halves, placed));
    if (!placed) continue;
    if (score(store, t, *halves, store.xyz(store.vertex_count())) == 0) {
      chosen = halves;
      return VX_OK;
    }
    kelvra_mpp_withdraw_vertex(store);
  }
  return VX_OK;
}

// Element t has the locations of the quadrangle, or copies. It keeps the first, and those that were merged into it.
void reshape(kelvra_mpp& store, int t, const kelvra_mpp_element& quadrangle, const std::array<int, 4>& corner_locations,
             const half& triangle) {
  kelvra_mpp_element& element = store.element(t);
  element.v = element.mid = {};
  element.centre = 0;
  element.vertex_count = 3;
  element.flags.set(kelvra_mpp_element_flag::cut_for_jacobian);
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

vx_status kelvra_mpp_quadratic_quad_step(kelvra_mpp& store, int t) {
  if (kelvra_mpp_element_mending_verdict(store, t).is_valid()) return VX_OK;
  // Whether a half has area is measured against the model.
  if (!store.has(kelvra_mpp_state::box_computed)) kelvra_mpp_compute_box(store);
  const scored_cut with_centre = choose_cut(store, t);
  // A centre with periodic twins stays, so that it stays their image.
  if (!with_centre.is_valid() && store.vertex(store.element(t).centre).periodic_id == 0) {
    const cut* through_middle = nullptr;
    VX_TRY(choose_cut_through_middle(store, t, through_middle));
    if (through_middle) {
      kelvra_mpp_cad_adopt_newest_vertex(store, store.element(t).centre);
      split(store, t, *through_middle);
      return VX_OK;
    }
  }
  if (with_centre.halves) split(store, t, *with_centre.halves);
  return VX_OK;
}
