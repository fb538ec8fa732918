// The sweeps that improve the shape of the elements by swaps and by collapses.
#include <algorithm>

#include "postprocess/intersections/element_grid.h"
#include "postprocess/operators/collapse.h"
#include "postprocess/operators/swap.h"
#include "postprocess/passes/passes.h"
#include "postprocess/store/measures.h"
#include "postprocess/store/messages.h"
#include "util/cad_access.h"

namespace {

// A sweep over a large mesh takes long enough for the host to be asked within it.
constexpr int kVisitsPerPoll = 1 << 16;

using option = kelvra_mpp_option;

// An upper bound only: the pass ends earlier, at the first sweep without a swap.
constexpr int kSwapSweeps = 111;

constexpr double kBadQuality = 0.3;
constexpr double kLeastBadQuality = 1e-6;
constexpr double kCollapseGain = 1.01;
// A smooth cut is no feature of the model, so the short sides that it leaves are worth some loss of quality.
constexpr double kCollapseGainAtCut = 0.7;

// Such elements are left alone by both passes: they are not visited for a swap, not taken as the
// neighbour in one, and not chosen for a collapse.
bool is_corrected(const kelvra_mpp_element& element) {
  return element.flags.any(kelvra_mpp_element_flag::touched_by_prevention);
}

// ---- Swaps

void push_changed_triangles(const kelvra_mpp& store, int since, vx_vector<int>& stack) {
  for (int t = 1; t <= store.element_count(); ++t) {
    const kelvra_mpp_element& element = store.element(t);
    if (element.stamp >= since && element.is_triangle() && !element.is_deleted() && !is_corrected(element)) {
      stack.push_back(t);
    }
  }
}

// Two triangles that this sweep has both changed wait for the next, which is what makes a sweep end.
vx_status swap_first_side(kelvra_mpp& store, int t, const kelvra_mpp_swap_rules& rules, int& partner) {
  // The loop stops at the first swap, because t then has other corners and k no longer names the
  // same sides. The caller puts both triangles back on the stack, so the remaining sides still get
  // their turn.
  partner = 0;
  for (int k = 0; k < 3 && partner == 0; ++k) {
    const int n = kelvra_mpp_triangle_neighbour(store, t, k);
    if (n == 0 || is_corrected(store.element(n))) continue;
    if (store.element(t).stamp == store.stamp && store.element(n).stamp == store.stamp) continue;
    VX_TRY(kelvra_mpp_swap_edge(store, t, k, rules, partner, n));
  }
  return VX_OK;
}

vx_status swap_sweep(kelvra_mpp& store, const kelvra_mpp_swap_rules& rules, vx_vector<int>& stack) {
  // The post-increment keeps the former stamp: from 7, `since` is 7 and the sweep runs under 8. It
  // thus starts from what was stamped 7 or later, and the next sweep, with `since` 8, from what
  // this one changed.
  const int since = store.stamp++;
  push_changed_triangles(store, since, stack);
  for (int visited = 1; !stack.empty(); ++visited) {
    if (visited % kVisitsPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
    const int t = stack.back();
    stack.pop_back();
    int partner = 0;
    VX_TRY(swap_first_side(store, t, rules, partner));
    // Both triangles have new sides and neighbours, so both are looked at again, the partner first
    // as it lies on top.
    if (partner != 0) stack.insert(stack.end(), {t, partner});
  }
  return VX_OK;
}

// ---- Collapses

double bad_quality(const kelvra_mpp& store) {
  // With an inverse ratio of 0.1 the threshold falls from 0.3 to 0.03. The floor keeps it above 0
  // for extreme ratios.
  if (!store.has(option::anisotropic)) return kBadQuality;
  return std::max(kLeastBadQuality, kBadQuality * store.inverse_anisotropic_ratio);
}

// An element without face information is never collapsed, and the pointer is tested before its
// flags are read.
bool may_collapse(const kelvra_mpp& store, int t) {
  const kelvra_mpp_element& element = store.element(t);
  if (element.is_deleted() || element.status == kelvra_mpp_status::structured || is_corrected(element)) return false;
  return store.face_info(t) && store.face_info(t)->flags.none(kelvra_mpp_face_flag::quads_only);
}

// One corner on such a CAD edge is enough. A vertex can have several locations, and each is tested
// to be on an edge before its edge is asked for.
bool touches_smooth_cut(const kelvra_mpp& store, int t) {
  const auto is_on_cut = [&](int id) {
    const kelvra_mpp_vertex_location& location = store.vertex_locations[id];
    return location.is_on_edge() && vx_get(vornix_cad_edge_query_property, location.edge(), VORNIX_EDGE_SMOOTH_CUT);
  };
  return std::ranges::any_of(store.element(t).corners(),
                             [&](int v) { return std::ranges::any_of(store.vertex(v).locations, is_on_cut); });
}

// The side must be under half the smaller of the two sizes: with sizes 1 and 0.8, shorter than
// 0.4. In an anisotropic store every side passes, and no length is compared.
bool is_too_short(const kelvra_mpp& store, int a, int b) {
  return store.has(option::anisotropic) ||
         2 * distance(store.xyz(a), store.xyz(b)) < std::min(store.vertex_size(a).iso(), store.vertex_size(b).iso());
}

struct collapse_tally {
  int made = 0;
  int refused = 0;
};

// `rules` is a copy, so the quality factor set for one element does not carry over to the next.
vx_status collapse_if_bad(kelvra_mpp& store, int t, kelvra_mpp_collapse_rules rules, collapse_tally& tally) {
  const kelvra_mpp_element& element = store.element(t);
  const double threshold = bad_quality(store);
  // With a threshold of 0.3, elements from 0.6 up leave here before any CAD query. Those from 0.3
  // to 0.6 go on only for a short side at a smooth cut, and those below 0.3 in either case. The
  // negated comparison also turns away a quality that is not a number.
  if (!(element.quality < 2 * threshold) || !may_collapse(store, t)) return VX_OK;

  const int k = kelvra_mpp_shortest_side(store, t), a = element.v[k], b = element.v[element.next(k)];
  const bool cut_short = touches_smooth_cut(store, t) && is_too_short(store, a, b);
  if (!cut_short && element.quality >= threshold) return VX_OK;

  // An element below the threshold that also has a short side at a cut gets the milder factor too.
  rules.quality_factor = cut_short ? kCollapseGainAtCut : kCollapseGain;
  bool done = false;
  VX_TRY(kelvra_mpp_collapse_with_twins(store, a, b, rules, done));
  ++(done ? tally.made : tally.refused);
  return VX_OK;
}

}  // namespace

vx_status kelvra_mpp_swap_pass(kelvra_mpp& store, kelvra_mpp_scope scope) {
  kelvra_mpp_ensure_collapse_grid(store);
  const bool across = scope == kelvra_mpp_scope::across_faces;
  const kelvra_mpp_swap_rules rules = {
      .good_quality = kelvra_mpp_good_swap_quality(store), .cross_face = across, .check_intersections = across};

  vx_vector<int> stack;
  for (int sweep = 1; sweep <= kSwapSweeps; ++sweep) {
    VX_TRY(kelvra_mpp_poll(store));
    // The store's count runs on across sweeps and passes, so the swaps of one sweep are a
    // difference.
    const int former_count = store.swap_count;
    VX_TRY(swap_sweep(store, rules, stack));
    kelvra_mpp_trace(store, "ns(%ld) : %ld \n", sweep, store.swap_count - former_count);
    if (store.swap_count == former_count) break;
  }
  return VX_OK;
}

vx_status kelvra_mpp_collapse_bad_elements(kelvra_mpp& store, kelvra_mpp_scope scope) {
  if (store.has(option::full_quad)) return VX_OK;
  const bool across = scope == kelvra_mpp_scope::across_faces;
  // Within faces the refinement that meets a forced chordal error is still to come; across them it is done.
  const kelvra_mpp_collapse_rules rules = {.either_way = true,
                                           .strict = true,
                                           .allow_fixed = across,
                                           .check_intersections = across,
                                           .keep_chordal_error = across};

  // The walk is repeated as long as it made a collapse, since one collapse can make possible
  // another that was refused before. Refusals alone do not prolong the loop, which would otherwise
  // try the same sides for ever.
  for (;;) {
    collapse_tally tally;
    // Deleted elements keep their numbers during the walk and are passed over by `may_collapse`.
    for (int t = 1; t <= store.element_count(); ++t) {
      if (t % kVisitsPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
      VX_TRY(collapse_if_bad(store, t, rules, tally));
    }
    kelvra_mpp_trace(store, "!!!ncsopt : %ld | %ld / %ld   \n ", 0, tally.made, tally.refused);
    if (tally.made == 0) return VX_OK;
  }
}
