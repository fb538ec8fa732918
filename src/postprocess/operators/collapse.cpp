// Which end of a side a collapse removes, if any.
#include "postprocess/operators/collapse.h"

#include <algorithm>
#include <optional>

#include "postprocess/intersections/element_grid.h"
#include "postprocess/operators/candidates.h"
#include "postprocess/operators/collapse_topology.h"
#include "postprocess/operators/contraction.h"
#include "postprocess/store/jacobian.h"
#include "postprocess/store/measures.h"
#include "util/geometry.h"

namespace {

// Where the minima start, so that the first quality met replaces it.
constexpr double kAboveAnyQuality = 2;

// Cosines between the normals of an element before and after.
constexpr double kLargestStrictTurn = 0.99;
// About 72.5 degrees, against some 8 degrees for the strict limit.
constexpr double kLargestTurn = 0.3;
// Looser than a refusal: a cosine of 0.4 is reported, yet passes the limit of 0.3.
constexpr double kReportedTurn = 0.5;
// Below every cosine, so it fails either limit.
constexpr double kLostNormal = -1.01;

// The corners of a triangle or a quadrangle in space.
struct polygon {
  std::array<vec3, 4> p;
  int count = 0;

  // Fills the first `count` points only, so `planarity` is for quadrangles alone.
  polygon(const kelvra_mpp& store, const std::array<int, 4>& corners, int corner_count) : count(corner_count) {
    for (int k = 0; k < count; ++k) p[k] = store.xyz(corners[k]);
  }

  double quality() const {
    return count == 3 ? kelvra_mpp_triangle_quality(p[0], p[1], p[2]) : kelvra_mpp_quad_quality(p[0], p[1], p[2], p[3]);
  }

  // Nothing for a degenerate triangle or a warped quadrangle.
  std::optional<vec3> normal() const {
    vec3 n;
    const bool valid = count == 3 ? kelvra_mpp_triangle_normal(p[0], p[1], p[2], n)
                                  : kelvra_mpp_quad_is_planar(p[0], p[1], p[2], p[3], n);
    return valid ? std::optional(n) : std::nullopt;
  }

  // For a quadrangle, how near its corner triangles lie to one plane.
  double planarity() const { return kelvra_mpp_quad_planarity(p[0], p[1], p[2], p[3]); }

  // Whether one of the diagonals of a quadrangle parts it into halves that lie exactly on each other.
  bool is_folded_flat() const {
    const auto half = [&](int a, int b, int c) { return kelvra_geom_triangle_normal(p[a], p[b], p[c]); };
    // Corners (0,0), (1,0), (1,1), (0.9,0.1) turn in at the last one: the halves along the
    // diagonal 0-2 have normals +z and -z, whose product is -1.
    return count == 4 && std::min(dot(half(0, 1, 2), half(0, 2, 3)), dot(half(0, 1, 3), half(1, 2, 3))) == -1;
  }
};

// What the elements around a side are like, and what removing either end would make of them.
struct forecast {
  struct outcome {
    double worst_quality = kAboveAnyQuality;
    double least_turn_cosine = 1;
  };

  // Each outcome covers the elements that the removal reshapes and, where the other end's ball is
  // visited too, those around the kept end that stay as they are.
  std::array<outcome, 2> without;  // by removed end
  double worst_quality = kAboveAnyQuality;
  double best_quality = 0;
  bool loses_triangle = false;
};

// An element can be entered more than once: for its quality, for its turn, and for either end when
// it holds both.
void report_bad(const kelvra_mpp_collapse_rules& rules, int t) {
  if (rules.bad_elements) rules.bad_elements->push_back(t);
}

// The normal of a sliver says little.
bool trusts_normal(const kelvra_mpp& store, const kelvra_mpp_collapse_rules& rules, int t, double new_quality) {
  // An element that fails this escapes the turn test altogether. A triangle is exempt from the
  // quality bound as long as fixed vertices may not go.
  return rules.relaxed || new_quality > store.inverse_aspect_ratio ||
         (store.element(t).is_triangle() && !rules.allow_fixed);
}

void foresee_reshaping(const kelvra_mpp& store, const kelvra_mpp_collapse_rules& rules, int t, const polygon& after,
                       forecast::outcome& outcome) {
  const double quality = after.quality();
  // Only reported here; the refusal is left to the quality tests in `choose_end`.
  if (quality <= 0) report_bad(rules, t);
  outcome.worst_quality = std::min(outcome.worst_quality, quality);
  if (!trusts_normal(store, rules, t, quality)) return;

  const polygon before(store, store.element(t).v, store.element(t).vertex_count);
  const std::optional<vec3> old_normal = before.normal();
  if (!old_normal) {
    // A warped quadrangle has no normal to compare, but it must not warp further: that is how one turns a corner in.
    if (before.count == 4 && after.count == 4 && after.planarity() < before.planarity()) {
      report_bad(rules, t);
      outcome.least_turn_cosine = kLostNormal;
    }
    // Without an old normal there is no turn to measure, so the cosine found so far stands.
    return;
  }
  const std::optional<vec3> new_normal = after.normal();
  // An element that had a normal and loses it counts as turned too far.
  const double cosine = new_normal ? dot(*new_normal, *old_normal) : kLostNormal;
  if (cosine <= kReportedTurn) report_bad(rules, t);
  outcome.least_turn_cosine = std::min(outcome.least_turn_cosine, cosine);
}

void foresee_removal(const kelvra_mpp& store, const kelvra_mpp_collapse_rules& rules, int i,
                     kelvra_mpp_collapse_ends& ends, forecast& seen) {
  const int removed = ends.v[i], kept = ends.v[1 - i];
  forecast::outcome &outcome = seen.without[i], &alternative = seen.without[1 - i];
  for (const int t : store.ball(removed)) {
    const kelvra_mpp_element& element = store.element(t);
    const double quality = element.quality;
    seen.worst_quality = std::min(seen.worst_quality, quality);
    seen.best_quality = std::max(seen.best_quality, quality);
    // If the other end goes instead, this element is left untouched, so its present quality counts
    // towards that outcome.
    if (!element.has_corner(kept)) alternative.worst_quality = std::min(alternative.worst_quality, quality);

    const kelvra_mpp_contracted_corners corners(element, removed, kept);
    if (corners.count < 3) {
      seen.loses_triangle = true;
      // A vanished triangle counts as a perfect element. Without this, an end with nothing else
      // around it would keep the start value of 2.
      outcome.worst_quality = std::min(outcome.worst_quality, 1.0);
      continue;
    }
    const polygon after(store, corners.v, corners.count);
    // The loop goes on after this, as the other end's outcome still needs the remaining elements.
    if (after.is_folded_flat()) ends.removable[i] = false;
    foresee_reshaping(store, rules, t, after, outcome);
  }
}

// Tries each element that would keep all its corners, with `removed` put at `kept` and its mid
// nodes replaced by their successors. A quadrangle's centre node stays where it is.
bool keeps_jacobians_valid(const kelvra_mpp& store, int removed, int kept) {
  const kelvra_mpp_node_map map(store, removed, kept);
  for (const int t : store.ball(removed)) {
    const kelvra_mpp_element& element = store.element(t);
    if (element.has_corner(kept)) continue;
    std::array<vec3, 4> corners, nodes;
    for (int k = 0; k < element.vertex_count; ++k) {
      corners[k] = store.xyz(element.v[k] == removed ? kept : element.v[k]);
      nodes[k] = store.xyz(map.successor(element.mid[k]));
    }
    const kelvra_mpp_jacobian verdict =
        element.is_triangle()
            ? kelvra_mpp_triangle_jacobian(store, {corners[0], corners[1], corners[2]}, {nodes[0], nodes[1], nodes[2]})
            : kelvra_mpp_quad_jacobian(store, corners, nodes, store.xyz(element.centre));
    if (!verdict.is_valid()) return false;
  }
  return true;
}

// The end that leaves the better elements, among those that turn no normal too far.
std::optional<int> better_end(const kelvra_mpp& store, const kelvra_mpp_collapse_rules& rules,
                              const kelvra_mpp_collapse_ends& ends, const forecast& seen) {
  const bool tight =
      rules.keep_normals || (rules.strict && !rules.relaxed && store.has(kelvra_mpp_option::respect_geometry));
  // On a tie b goes first; the other end is taken only if the first may not be removed or turns a
  // normal too far.
  const int first = seen.without[0].worst_quality > seen.without[1].worst_quality ? 0 : 1;
  for (const int i : {first, 1 - first}) {
    if (ends.removable[i] && seen.without[i].least_turn_cosine > (tight ? kLargestStrictTurn : kLargestTurn)) return i;
  }
  return std::nullopt;
}

// Where only quadrangles lose a side, doing no harm is enough if some element already meets the demand.
bool meets_quality_demand(const forecast& seen, int i, double quality_factor) {
  // With a worst quality of 0.4 and a factor of 1.5 the demand is 0.6. An outcome of 0.45 still
  // passes if no triangle is lost and some element around has 0.6 already.
  const double demand = seen.worst_quality * quality_factor, quality = seen.without[i].worst_quality;
  return quality >= demand || (quality >= seen.worst_quality && !seen.loses_triangle && seen.best_quality >= demand);
}

// The end to remove: 0 for a, 1 for b.
std::optional<int> choose_end(const kelvra_mpp& store, int a, int b, const kelvra_mpp_collapse_rules& rules) {
  // Without `either_way` only a can be removed, so the order of the two vertices matters to the
  // caller.
  kelvra_mpp_collapse_ends ends = {{a, b}, {true, rules.either_way}};
  const auto keep_unless = [&](auto may_go) {
    // An end stays removable only while `may_go` agrees; one that is ruled out is not tested
    // again.
    for (const int i : {0, 1}) ends.removable[i] = ends.removable[i] && may_go(store, ends.v[i], ends.v[1 - i]);
  };

  kelvra_mpp_collapse_keep_features(store, rules, ends);
  if (!rules.allow_fixed) {
    keep_unless([](const kelvra_mpp& mesh, int v, int other) {
      return !kelvra_mpp_collapse_classify_vertex(mesh, v, other).carries_topology();
    });
  }
  forecast seen;
  // Comes after the feature and topology tests, so that no bad elements are reported for an end
  // they have ruled out.
  for (const int i : {0, 1}) {
    if (ends.removable[i]) foresee_removal(store, rules, i, ends, seen);
  }
  if (store.has(kelvra_mpp_option::respect_geometry)) kelvra_mpp_collapse_keep_boundaries(store, ends);
  if (store.is_second_order() && rules.quality_factor > 0) keep_unless(keeps_jacobians_valid);

  const std::optional<int> end = better_end(store, rules, ends, seen);
  // If this end fails, trying the other is pointless: it was either ruled out already or has no
  // higher worst quality, and would fail the same tests.
  const bool acceptable = end && meets_quality_demand(seen, *end, rules.quality_factor) &&
                          seen.without[*end].worst_quality > rules.least_quality;
  return acceptable ? end : std::nullopt;
}

// The refinement that meets a forced chordal error runs before the optimisation across faces, which must not undo it.
bool breaks_chordal_error(const kelvra_mpp& store, const kelvra_mpp_collapse_rules& rules, int removed, int kept) {
  return rules.keep_chordal_error && store.chordal_error != 0 &&
         !kelvra_mpp_contraction_stays_within(store, removed, kept, store.chordal_error);
}

// Has to follow the contraction, when the elements that hung on `removed` are found around `kept`.
void enter_into_grids(kelvra_mpp& store, int kept) {
  for (const int t : store.ball(kept)) kelvra_mpp_intersection_update_element(store, t);
  for (const int e : store.edges_at(kept)) {
    if (kelvra_mpp_is_wire_edge(store, e)) kelvra_mpp_intersection_update_wire_edge(store, e);
  }
}

bool breaks_max_size(const kelvra_mpp& store, int removed, int kept) {
  if (store.max_size == 0) return false;
  for (const int t : store.ball(removed)) {
    for (const int v : store.element(t).corners()) {
      // Measures from `kept` to each corner of the ball, which for a quadrangle includes the one
      // across the diagonal. A maximum size of 0 sets no limit.
      if (v != removed && distance2(store.xyz(v), store.xyz(kept)) > store.max_size_squared) return true;
    }
  }
  return false;
}

}  // namespace

// A refusal is no error: it returns VX_OK with `done` false. In test mode `done` tells that the
// collapse would be accepted, and the mesh is left alone.
vx_status kelvra_mpp_collapse_edge(kelvra_mpp& store, int a, int b, kelvra_mpp_collapse_mode mode,
                                   const kelvra_mpp_collapse_rules& rules, bool& done) {
  done = false;
  if (a == b || store.vertex(a).is_deleted() || store.vertex(b).is_deleted()) return VX_OK;

  const bool forced = mode == kelvra_mpp_collapse_mode::force;
  // A forced collapse always removes a and skips the forecast of qualities and normals, but the
  // tests below still apply to it.
  const std::optional<int> end = forced ? 0 : choose_end(store, a, b, rules);
  if (!end) return VX_OK;
  const int removed = *end == 0 ? a : b, kept = *end == 0 ? b : a;

  const kelvra_mpp_vertex_role role = kelvra_mpp_collapse_classify_vertex(store, removed, kept);
  // `choose_end` has tested this already, but a forced collapse has not been through it. The role
  // is needed for the contraction in either case.
  if (role.carries_topology() && !rules.allow_fixed) return VX_OK;
  const bool tests_link = forced || rules.strict || rules.keep_manifold;
  if (tests_link && !kelvra_mpp_collapse_link_ok(store, removed, kept)) return VX_OK;
  if (!kelvra_mpp_can_contract(store, removed, kept) || breaks_max_size(store, removed, kept)) return VX_OK;
  if (breaks_chordal_error(store, rules, removed, kept)) return VX_OK;
  // A deviation of 0 switches this test off.
  if (rules.most_deviation > 0 && !kelvra_mpp_contraction_keeps_to_faces(store, removed, kept, rules.most_deviation)) {
    return VX_OK;
  }
  // Looks up obstacles in the element grid, so the grid must match the mesh as it is before the
  // contraction.
  if (rules.check_intersections && kelvra_mpp_avoids_intersections(store) &&
      (rules.tests_whole_elements ? kelvra_mpp_collapse_intersects_anywhere(store, removed, kept)
                                  : kelvra_mpp_collapse_intersects(store, removed, kept))) {
    return VX_OK;
  }

  if (mode != kelvra_mpp_collapse_mode::test) {
    VX_TRY(kelvra_mpp_contract(store, removed, kept, role));
    // Otherwise the grid still files the reshaped elements by their old places, and a later
    // intersection test could miss them unless the caller enters them itself.
    if (rules.updates_grids) enter_into_grids(store, kept);
  }
  done = true;
  return VX_OK;
}
