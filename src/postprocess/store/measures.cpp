/*
 * Measures elements from the positions of their corners: quality, extreme sides, flatness and
 * normals. The functions on bare points do the arithmetic, and the update functions store their
 * results in the elements. The box must be computed before the diagonals are compared, because the
 * area below which a triangle counts as degenerate grows with the box.
 */
#include "postprocess/store/measures.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "util/geometry.h"

namespace {

// Makes an equilateral triangle score 1: with side 1 the area is 0.433 and the scale 1 * 3, so
// 6.928 * 0.433 / 3 = 1.
constexpr double kFourRootThree = 6.928203230275509;
// (1 + sqrt(2)) / sqrt(3): the inverse of the quality of half a square.
constexpr double kSquareNormalisation = 1.3938468501173518;
// The cosine of 60 degrees, the angle that any two corner normals of a planar quadrangle must stay
// within.
constexpr double kPlanarCosine = 0.5;
// Twice an area, in squares of the model's diagonal.
constexpr double kNoArea = 1e-14;

// Squared lengths order the sides as lengths would. The order must be strict, so that a tie keeps
// the lowest side: lengths 2, 1, 1 give side 1 as the shortest.
template <class Order>
int extreme_side(const kelvra_mpp& store, int t, Order precedes) {
  const kelvra_mpp_element& element = store.element(t);
  const auto length2 = [&](int k) { return distance2(store.corner_xyz(t, k), store.corner_xyz(t, element.next(k))); };
  int best = 0;
  for (int k = 1; k < element.vertex_count; ++k) {
    if (precedes(length2(k), length2(best))) best = k;
  }
  return best;
}

}  // namespace

double kelvra_mpp_triangle_quality(vec3 a, vec3 b, vec3 c) {
  const double ab = distance(a, b), bc = distance(b, c), ca = distance(c, a);
  const double scale = std::max({ab, bc, ca}) * (ab + bc + ca);
  return scale == 0 ? 0 : kFourRootThree * vx_triangle_area_3d(a, b, c) / scale;
}

// Takes the worst of the four triangles cut by both diagonals, so one flat corner spoils the
// whole. In a square each scores 0.717, which the factor brings to 1.
double kelvra_mpp_quad_quality(vec3 a, vec3 b, vec3 c, vec3 d) {
  return kSquareNormalisation * std::min({kelvra_mpp_triangle_quality(b, c, d), kelvra_mpp_triangle_quality(a, b, c),
                                          kelvra_mpp_triangle_quality(c, d, a), kelvra_mpp_triangle_quality(d, a, b)});
}

// A deleted element keeps its last quality. The answer is read back from the float, so it equals
// what is stored.
double kelvra_mpp_update_element_quality(kelvra_mpp& store, int t) {
  kelvra_mpp_element& element = store.element(t);
  if (element.is_deleted()) return element.quality;

  const auto corner = [&](int k) { return store.xyz(element.v[k]); };
  if (element.is_triangle()) {
    element.quality = static_cast<float>(kelvra_mpp_triangle_quality(corner(0), corner(1), corner(2)));
  } else if (element.is_quadrangle()) {
    element.quality = static_cast<float>(kelvra_mpp_quad_quality(corner(0), corner(1), corner(2), corner(3)));
  }
  return element.quality;
}

void kelvra_mpp_compute_qualities(kelvra_mpp& store) {
  for (int t = 1; t <= store.element_count(); ++t) kelvra_mpp_update_element_quality(store, t);
  store.flags_a.set(kelvra_mpp_option::qualities_computed);
}

void kelvra_mpp_compute_box(kelvra_mpp& store) {
  store.box = {};
  for (const kelvra_mpp_vertex& vertex : store.vertices) {
    if (!vertex.is_deleted()) store.box.add(vertex.xyz);
  }
  store.flags_b.set(kelvra_mpp_state::box_computed);
}

int kelvra_mpp_shortest_side(const kelvra_mpp& store, int t) { return extreme_side(store, t, std::ranges::less()); }
int kelvra_mpp_longest_side(const kelvra_mpp& store, int t) { return extreme_side(store, t, std::ranges::greater()); }

// Compared with the norm of a cross product, hence twice an area: a box diagonal of 10 gives
// 1e-12.
double kelvra_mpp_no_area(const kelvra_mpp& store) { return kNoArea * vx_square(store.box.diagonal()); }

bool kelvra_mpp_triangle_normal(vec3 a, vec3 b, vec3 c, vec3& normal) {
  normal = cross(c - a, b - a);
  const double length = norm(normal);
  // Written as a negation so that a NaN length is refused too. The normal has been overwritten by
  // then, so callers must heed the result.
  if (!(length > 0)) return false;
  normal /= length;
  return true;
}

// The cosine between the halves on either side of the diagonal from corner `start` to the opposite
// one: 1 when flat, nothing when a half has no area.
std::optional<double> kelvra_mpp_diagonal_turn(const kelvra_mpp& store, int t, int start) {
  const auto corner = [&](int k) { return store.corner_xyz(t, (start + k) % 4); };
  const vec3 a = corner(0), b = corner(1), c = corner(2), d = corner(3);
  const double no_area = kelvra_mpp_no_area(store);
  const auto has_area = [&](vec3 p, vec3 q, vec3 r) { return norm(cross(r - p, q - p)) > no_area; };
  vec3 first, second;
  if (!has_area(a, b, c) || !has_area(c, d, a)) return std::nullopt;
  if (!kelvra_mpp_triangle_normal(a, b, c, first) || !kelvra_mpp_triangle_normal(c, d, a, second)) return std::nullopt;
  return std::clamp(dot(first, second), -1.0, 1.0);
}

int kelvra_mpp_flatter_diagonal(const kelvra_mpp& store, int t) {
  const std::optional<double> along_02 = kelvra_mpp_diagonal_turn(store, t, 0),
                              along_13 = kelvra_mpp_diagonal_turn(store, t, 1);
  // Cosines of 0.9 and 0.7 give 0. A tie gives 1, and 0 is also the answer when neither diagonal
  // can be judged.
  return !along_13 || (along_02 && *along_02 > *along_13) ? 0 : 1;
}

namespace {

// All four triangles run the same way round, so in a flat convex quadrangle the normals agree,
// while a reflex corner turns one against the rest.
std::array<vec3, 4> corner_normals(vec3 a, vec3 b, vec3 c, vec3 d) {
  return {kelvra_geom_triangle_normal(a, b, c), kelvra_geom_triangle_normal(a, c, d),
          kelvra_geom_triangle_normal(a, b, d), kelvra_geom_triangle_normal(c, d, b)};
}

double least_agreement(const std::array<vec3, 4>& normals) {
  double least = 1;
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      const double cosine = dot(normals[i], normals[j]);
      // A NaN cosine counts as complete disagreement, which keeps such a quadrangle from passing
      // as planar.
      if (!(cosine >= least)) least = std::isnan(cosine) ? -1 : cosine;
    }
  }
  return least;
}

}  // namespace

double kelvra_mpp_quad_planarity(vec3 a, vec3 b, vec3 c, vec3 d) { return least_agreement(corner_normals(a, b, c, d)); }

bool kelvra_mpp_quad_is_planar(vec3 a, vec3 b, vec3 c, vec3 d, vec3& normal) {
  const std::array<vec3, 4> normals = corner_normals(a, b, c, d);
  if (!(least_agreement(normals) > kPlanarCosine)) return false;
  // The sum cannot vanish here: with six pairs of unit normals above 0.5, its squared length
  // exceeds 4 + 2 * 6 * 0.5 = 10.
  normal = normalized(normals[0] + normals[1] + normals[2] + normals[3]);
  return true;
}

// Uses the first three corners even for a quadrangle. On failure the stored normal is not a unit
// vector, so the flag must be checked before it is used.
void kelvra_mpp_update_element_normal(kelvra_mpp& store, int t) {
  kelvra_mpp_element& element = store.element(t);
  const bool valid = kelvra_mpp_triangle_normal(store.corner_xyz(t, 0), store.corner_xyz(t, 1), store.corner_xyz(t, 2),
                                                element.normal);
  element.flags.assign(kelvra_mpp_element_flag::normal_valid, valid);
}
