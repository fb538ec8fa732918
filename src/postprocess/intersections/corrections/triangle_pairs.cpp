// Corrections of two intersecting triangles by splits, swaps and collapses.
#include "postprocess/intersections/contacts.h"
#include "postprocess/intersections/corrections/corrections.h"
#include "postprocess/intersections/corrections/local_changes.h"
#include "postprocess/intersections/deviations.h"

namespace {

using contact = kelvra_mpp_contact;

// How far from the middle of a side its split may land.
constexpr double kLooseSplitTolerance = 0.1;
constexpr double kTightSplitTolerance = 0.0001;
// A side that strays from its curve by less than this share of the model's diagonal lies on it.
constexpr double kMinCurveDeviation = 1e-6;
// Swaps leave a ball this share of the quality that it started with.
constexpr double kSwapQualityFloor = 0.01;
constexpr double kEarParallelCosine = 0.88;

constexpr int kSplitAnySideRound = 15;  // from here on, a side need not be the one that crosses
constexpr int kSwapAnySideRound = 20;   // the same; in this round alone both crossing sides are swapped

struct side {
  int t = 0;  // 0 for no side
  int k = 0;
  double deviation = 0;
};

std::array<int, 2> ends_of(const kelvra_mpp& store, int t, int k) {
  const kelvra_mpp_element& element = store.element(t);
  return {element.v[k], element.v[element.next(k)]};
}

bool is_cad_side(const kelvra_mpp& store, int t, int k) { return kelvra_mpp_find_side_edge(store, t, k) != 0; }

bool has_cad_side(const kelvra_mpp& store, int t) {
  return is_cad_side(store, t, 0) || is_cad_side(store, t, 1) || is_cad_side(store, t, 2);
}

// The corner of t that `other` lacks.
int free_corner(const kelvra_mpp& store, int t, int other) {
  int k = 0;
  while (k < 2 && store.element(other).has_corner(store.element(t).v[k])) ++k;
  return k;
}

contact side_contact(const kelvra_mpp& store, int t, int k, int other, const kelvra_mpp_prevention_params& params) {
  return kelvra_mpp_intersection_triangle_side(store, store.element(other), store.element(t), k, params.tolerance);
}

// ---- Splits.

void find_most_curved_side(const kelvra_mpp& store, int t, int other, const kelvra_mpp_prevention_params& params,
                           side& best) {
  if (kelvra_mpp_is_locked(store.element(t))) return;
  const double least = vx_square(kMinCurveDeviation * store.box.diagonal());
  for (int k = 0; k < 3; ++k) {
    const int e = kelvra_mpp_find_side_edge(store, t, k);
    if (e == 0 || store.edge(e).periodic_id != 0) continue;
    if (!params.from_round(kSplitAnySideRound) && side_contact(store, t, k, other, params) != contact::crossing) {
      continue;
    }
    const double deviation = kelvra_mpp_intersection_side_curve_deviation(store, t, k);
    if (deviation >= least && deviation > best.deviation) best = {t, k, deviation};
  }
}

int longer_other_side(const kelvra_mpp& store, int t, int a, int b) {
  const int k = store.element(t).side_of(a, b), next = (k + 1) % 3, last = (k + 2) % 3;
  const vec3 apex = store.corner_xyz(t, last);
  return distance2(apex, store.corner_xyz(t, next)) > distance2(apex, store.corner_xyz(t, k)) ? next : last;
}

// Gives the side a-b of t another apex, and splits it if that worked. `t` follows the side.
vx_status swap_then_split(kelvra_mpp& store, int& t, int a, int b, const kelvra_mpp_swap_rules& rules, bool& retry) {
  retry = false;
  int partner = 0;
  VX_TRY(kelvra_mpp_intersection_swap(store, t, longer_other_side(store, t, a, b), rules, partner));
  if (partner == 0 || is_cad_side(store, t, (free_corner(store, t, partner) + 1) % 3)) return VX_OK;
  if (store.element(t).side_of(a, b) < 0) t = partner;

  kelvra_mpp_split_result split;
  VX_TRY(kelvra_mpp_intersection_halve(store, t, a, b, kTightSplitTolerance, split));
  retry = split.vertex == 0;
  return VX_OK;
}

// The curve of the side a-b bulges out of the triangle `blocker` on it, so that a split would turn that over.
vx_status kelvra_mpp_intersection_unblock_split(kelvra_mpp& store, int blocker, int a, int b,
                                                const kelvra_mpp_prevention_params& params) {
  const kelvra_mpp_swap_rules rules = kelvra_mpp_intersection_swap_rules(params.threshold, params.weight);
  bool retry = false;
  VX_TRY(swap_then_split(store, blocker, a, b, rules, retry));
  if (!retry) return VX_OK;

  const auto [c, d] = ends_of(store, blocker, longer_other_side(store, blocker, a, b));
  kelvra_mpp_split_result split;
  VX_TRY(kelvra_mpp_intersection_halve(store, blocker, c, d, kTightSplitTolerance, split));
  return split.vertex != 0 ? VX_OK : swap_then_split(store, blocker, a, b, rules, retry);
}

// ---- Swaps.

// Among the sides of t that may be swapped, finds the last one that meets `other`, and updates the most deviating.
vx_status survey_sides(const kelvra_mpp& store, int t, int other, const kelvra_mpp_prevention_params& params,
                       side& crossing, side& most_deviating) {
  if (!store.face_info(t)) return VX_OK;
  for (int k = 0; k < 3; ++k) {
    if (is_cad_side(store, t, k)) continue;
    side candidate = {t, k};
    VX_TRY(kelvra_mpp_intersection_midpoint_deviation(store, t, k, candidate.deviation));
    if (candidate.deviation > most_deviating.deviation) most_deviating = candidate;
    if (side_contact(store, t, k, other, params) != contact::none) crossing = candidate;
  }
  return VX_OK;
}

double swap_demand(const kelvra_mpp& store, const side& s, const kelvra_mpp_prevention_params& params) {
  return kelvra_mpp_intersection_quality_demand(store, store.element(s.t).v[s.k], kSwapQualityFloor, params.threshold);
}

// ---- Collapses.

// The corner between the two sides of t that lie on CAD edges; -1 unless there are exactly two. The collapses ask this
// of every triangle around the corners of a pair, and most have no CAD side among their first two.
int ear_tip(const kelvra_mpp& store, int t) {
  const bool first = is_cad_side(store, t, 0), second = is_cad_side(store, t, 1);
  if (!first && !second) return -1;
  const bool third = is_cad_side(store, t, 2);
  if (first + second + third != 2) return -1;
  const int base = !first ? 0 : !second ? 1 : 2;
  return (base + 2) % 3;
}

bool neighbour_folds_onto(const kelvra_mpp& store, int t, int k) {
  const int n = kelvra_mpp_triangle_neighbour(store, t, k);
  if (n == 0) return false;
  const kelvra_mpp_element &ear = store.element(t), &neighbour = store.element(n);
  if (ear.tag == neighbour.tag || !ear.has_normal() || !neighbour.has_normal()) return false;
  if (std::abs(dot(ear.normal, neighbour.normal)) < kEarParallelCosine) return false;
  const auto [a, b] = ends_of(store, t, k);
  return kelvra_mpp_intersection_folds_over(store, ear, neighbour.v[free_corner(store, n, t)], a, b);
}

vx_status collapse_folded_ear(kelvra_mpp& store, int t) {
  const int tip = ear_tip(store, t);
  if (tip < 0 || !neighbour_folds_onto(store, t, (tip + 1) % 3)) return VX_OK;

  const int apex = store.element(t).v[tip];
  const auto [a, b] = ends_of(store, t, (tip + 1) % 3);
  const int nearest = distance2(store.xyz(apex), store.xyz(b)) < distance2(store.xyz(apex), store.xyz(a)) ? b : a;
  if (kelvra_mpp_is_imposed(store.edge(kelvra_mpp_find_edge(store, apex, nearest)).status)) return VX_OK;

  bool done = false;
  return kelvra_mpp_intersection_collapse(store, std::min(apex, nearest), std::max(apex, nearest),
                                          kelvra_mpp_collapse_mode::collapse,
                                          {.strict = true, .allow_fixed = true, .check_intersections = true}, done);
}

}  // namespace

bool kelvra_mpp_intersection_pair_is_planar(const kelvra_mpp& store, int t1, int t2) {
  const auto is_planar = [&](int t) {
    return store.face_info(t) && store.face_info(t)->flags.any(kelvra_mpp_face_flag::planar);
  };
  return is_planar(t1) && is_planar(t2);
}

bool kelvra_mpp_intersection_pair_is_exempt(const kelvra_mpp& store, int t1, int t2) {
  return kelvra_mpp_intersection_pair_is_planar(store, t1, t2) && !has_cad_side(store, t1) && !has_cad_side(store, t2);
}

vx_status kelvra_mpp_intersection_fix_fold(kelvra_mpp& store, int t1, int t2) {
  const int k = free_corner(store, t1, t2);
  const std::array<int, 4> corners = store.element(t1).v;
  const int apex = corners[k];
  // The first split keeps the apex in t1, together with the second side.
  for (const int end : {corners[(k + 1) % 3], corners[(k + 2) % 3]}) {
    if (kelvra_mpp_find_edge(store, apex, end) != 0) continue;
    kelvra_mpp_split_result split;
    VX_TRY(kelvra_mpp_intersection_halve(store, t1, apex, end, kLooseSplitTolerance, split, true));
  }
  return VX_OK;
}

vx_status kelvra_mpp_intersection_split_pair_edges(kelvra_mpp& store, int t1, int t2,
                                                   const kelvra_mpp_prevention_params& params) {
  side best;
  find_most_curved_side(store, t1, t2, params, best);
  find_most_curved_side(store, t2, t1, params, best);
  if (best.t == 0) return VX_OK;

  const auto [a, b] = ends_of(store, best.t, best.k);
  kelvra_mpp_split_result split;
  VX_TRY(kelvra_mpp_intersection_halve(store, best.t, a, b, kTightSplitTolerance, split));
  return split.inverted != 0 ? kelvra_mpp_intersection_unblock_split(store, split.inverted, a, b, params) : VX_OK;
}

vx_status kelvra_mpp_intersection_swap_pair(kelvra_mpp& store, int t1, int t2,
                                            const kelvra_mpp_prevention_params& params) {
  side of_first, of_second, most_deviating;
  VX_TRY(survey_sides(store, t1, t2, params, of_first, most_deviating));
  VX_TRY(survey_sides(store, t2, t1, params, of_second, most_deviating));
  const bool first_leads = of_first.t != 0 && (of_second.t == 0 || of_first.deviation > of_second.deviation);

  std::optional<double> demand;
  int partner = 0;
  const auto swap = [&](const side& s, double deviation_factor) {
    const auto rules = kelvra_mpp_intersection_swap_rules(*demand, deviation_factor, params.small_tolerance);
    return kelvra_mpp_intersection_swap(store, s.t, s.k, rules, partner);
  };
  for (const side& crossing : first_leads ? std::array{of_first, of_second} : std::array{of_second, of_first}) {
    if (crossing.t == 0 || (partner != 0 && !params.in_round(kSwapAnySideRound))) break;
    demand = swap_demand(store, crossing, params);
    VX_TRY(swap(crossing, params.weight));
  }

  const bool all_refused = demand && partner == 0;
  if (most_deviating.t == 0 || !(all_refused || params.from_round(kSwapAnySideRound))) return VX_OK;
  if (!demand) demand = swap_demand(store, most_deviating, params);
  return swap(most_deviating, of_first.t != 0 ? std::trunc(params.weight) : 1);
}

vx_status kelvra_mpp_intersection_collapse_triangle(kelvra_mpp& store, int t) {
  for (int k = 0; k < 3 && !store.element(t).is_deleted(); ++k) {
    for (const int around : store.ball(store.element(t).v[k])) {
      if (store.element(around).is_frozen()) return VX_OK;
      VX_TRY(collapse_folded_ear(store, around));
    }
  }
  return VX_OK;
}
