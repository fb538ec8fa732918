// Evening out of the chains of edges along the CAD edges that a hyperpatch kept. Lengths count in local target sizes.
#include <algorithm>
#include <optional>

#include "postprocess/cad/split.h"
#include "postprocess/operators/collapse.h"
#include "postprocess/passes/passes.h"
#include "util/geometry.h"

namespace {

// Walks the vertices by number and evens the spacing where two chain edges meet almost straight.
// Such a vertex is merged with a neighbour if the single edge left would be nearer to one size;
// otherwise it may be replaced by a new vertex on its longer edge, made by a split and a collapse.
// Chains are not stored: the link at a vertex is worked out from the edges when its turn comes, as
// earlier collapses may have changed it.
constexpr int kPasses = 2;
constexpr double kLongestReplacement = 1.3;
// From this share of the straightness limit on, a bend is worth keeping.
constexpr double kNoticeableBend = 0.1;
constexpr double kMoveTolerance = 0.01;

// A vertex inside a chain.
struct chain_link {
  int vertex;
  std::array<int, 2> edges, neighbours;
};

enum class edge_role { in_chain, ignored, ends_chain };

// The first location that is inside a hyperpatch or carries a hyperpatch id decides, so the order
// of the list matters. An edge with a single location, or with none of either kind, ends the
// chain.
edge_role role_of(const kelvra_mpp& store, int e) {
  if (!store.edge_location(e).is_on_edge()) return edge_role::ignored;
  if (store.edge(e).locations.size() == 1) return edge_role::ends_chain;
  for (const int id : store.edge(e).locations) {
    const kelvra_mpp_edge_location& location = store.edge_locations[id];
    if (location.flags.any(kelvra_mpp_edge_location_flag::inside_hyperpatch)) return edge_role::ignored;
    if (location.hyperpatch_id != 0) return edge_role::in_chain;
  }
  return edge_role::ends_chain;
}

std::optional<chain_link> kelvra_mpp_chain_edges(const kelvra_mpp& store, int v) {
  chain_link found = {v, {}, {}};
  int count = 0;
  for (const int e : store.edges_at(v)) {
    const edge_role role = role_of(store, e);
    if (role == edge_role::ignored) continue;
    // One ending edge is enough to keep v as it is. Leaving at a third chain edge also keeps
    // `count` within the two slots.
    if (role == edge_role::ends_chain || count == 2) return std::nullopt;
    found.edges[count] = e;
    found.neighbours[count++] = store.edge(e).other_end(v);
  }
  return count == 2 ? std::optional(found) : std::nullopt;
}

// 0 where the chain runs straight on.
double bend_at(const kelvra_mpp& store, const chain_link& at) {
  // A right angle gives 1, and a chain that folds back on itself 2.
  return std::abs(vx_angle_cosine(store.xyz(at.neighbours[0]), store.xyz(at.vertex), store.xyz(at.neighbours[1])) + 1);
}

// 0 when an end has no size.
double kelvra_mpp_normalised_length(const kelvra_mpp& store, int a, int b) {
  const vec3 side = store.xyz(b) - store.xyz(a);
  const double length = norm(side);
  // Coincident ends must leave here, before the side is divided by its length.
  if (length == 0) return 0;
  const auto size_at = [&](int v) -> double {
    const kelvra_metric& size = store.vertex_size(v);
    return store.has(kelvra_mpp_option::anisotropic) ? kelvra_metric_size_along(size, side / length) : size.iso();
  };
  const double at_a = size_at(a), at_b = size_at(b);
  // The length times the mean of the inverse sizes: a side of 3 between sizes 2 and 6 gives 3 / 2
  // * (1/2 + 1/6) = 1.
  return at_a > 0 && at_b > 0 ? length / 2 * (1 / at_a + 1 / at_b) : 0;
}

vx_status collapse(kelvra_mpp& store, int from, int onto, bool& done) {
  constexpr kelvra_mpp_collapse_rules kRules = {
      .strict = true, .allow_fixed = true, .check_intersections = true, .relaxed = true};
  return kelvra_mpp_collapse_edge(store, from, onto, kelvra_mpp_collapse_mode::collapse, kRules, done);
}

// Of the vertex and its neighbour w, the one where the chain bends more is the one to keep.
vx_status merge_with_neighbour(kelvra_mpp& store, const chain_link& at, int w, double straightness_limit) {
  const double bend = bend_at(store, at);
  const std::optional<chain_link> other = kelvra_mpp_chain_edges(store, w);
  bool done = false;
  // `other` is empty when w is not inside a chain, and w is then never the one removed.
  if (other && bend > kNoticeableBend * straightness_limit && bend_at(store, *other) < bend) {
    VX_TRY(collapse(store, w, at.vertex, done));
  }
  // Also reached when the collapse of w was refused: the opposite direction is then tried.
  return done ? VX_OK : collapse(store, at.vertex, w, done);
}

int element_on_side(const kelvra_mpp& store, int a, int b) {
  for (const int t : store.ball(a)) {
    if (store.element(t).side_of(a, b) >= 0) return t;
  }
  return 0;
}

// Replaces the vertex by one on its longer edge, between the points that lie one size from either neighbour.
vx_status slide(kelvra_mpp& store, const chain_link& at, std::array<double, 2> lengths) {
  const int longer = lengths[0] > lengths[1] ? 0 : 1;
  const std::array<int, 2> ends = store.edge(at.edges[longer]).ends;
  const int t = element_on_side(store, ends[0], ends[1]);
  if (t == 0) return VX_OK;

  // The division stretches or shrinks the edge to one size; even_out has ruled out zero lengths.
  const auto one_size_from = [&](int i) {
    const vec3 neighbour = store.xyz(at.neighbours[i]);
    return neighbour + (store.xyz(at.vertex) - neighbour) / lengths[i];
  };
  double ratio = 0;
  const auto falls_inside = [&](vec3 point) {
    vx_point_segment_dist2(point, store.xyz(ends[0]), store.xyz(ends[1]), ratio);
    return ratio > 0 && ratio < 1;
  };
  // Each call of falls_inside overwrites `ratio`, and the split uses what the last one left. With
  // a at 0, the vertex at 0.6, b at 2 and size 1, both points fall at 1.0, which is 0.4 / 1.4 =
  // 0.29 of the way from the vertex to b.
  if (!falls_inside(midpoint(one_size_from(0), one_size_from(1))) &&
      !(lengths[longer] > 1 && falls_inside(one_size_from(longer)))) {
    return VX_OK;
  }

  kelvra_mpp_split_result split;
  VX_TRY(kelvra_mpp_cad_split_edge(store, t, ends[0], ends[1], {.target = {ratio, kMoveTolerance}}, split));
  if (split.vertex == 0) return VX_OK;
  // The new vertex takes over the size before the collapse removes the old one, as later lengths
  // are measured with it.
  store.vertex_size(split.vertex) = store.vertex_size(at.vertex);
  bool done = false;
  return collapse(store, at.vertex, split.vertex, done);
}

vx_status even_out(kelvra_mpp& store, const chain_link& at, double tolerance, double straightness_limit, bool& acted) {
  if (bend_at(store, at) > straightness_limit) return VX_OK;
  const auto [a, b] = at.neighbours;
  const double to_a = kelvra_mpp_normalised_length(store, a, at.vertex);
  const double to_b = kelvra_mpp_normalised_length(store, at.vertex, b);
  const double across = kelvra_mpp_normalised_length(store, a, b);
  if (to_a == 0 || across == 0) return VX_OK;
  if (to_b == 0) return VX_ERROR;

  const double worst_error = std::max(std::abs(1 - to_a), std::abs(1 - to_b));
  if (worst_error < tolerance) return VX_OK;
  // Lengths 0.5 and 0.6 with 1.1 across merge, since an error of 0.1 beats 0.5, and the nearer
  // neighbour is chosen. Lengths 0.5 and 0.9 with 1.4 across would improve too, but exceed the cap
  // and go on to the slide.
  if (worst_error > std::abs(1 - across) && across <= kLongestReplacement) {
    acted = true;
    return merge_with_neighbour(store, at, to_b > to_a ? a : b, straightness_limit);
  }
  if (std::abs(to_a - to_b) <= tolerance || store.has(kelvra_mpp_state::has_second_order_nodes)) return VX_OK;
  // Set before the attempt, so even a slide that changes nothing allows another pass.
  acted = true;
  return slide(store, at, {to_a, to_b});
}

}  // namespace

vx_status kelvra_mpp_short_edge_pass(kelvra_mpp& store, double tolerance, double straightness_limit) {
  if (!store.has(kelvra_mpp_state::hyperpatch_store) || tolerance == 0 || straightness_limit == 0) return VX_ERROR;
  bool acted = true;
  for (int pass = 0; pass < kPasses && std::exchange(acted, false); ++pass) {
    // Vertices that slides add past `last` are left to the next pass.
    for (int v = 1, last = store.vertex_count(); v <= last; ++v) {
      if (store.vertex(v).is_deleted()) continue;
      const std::optional<chain_link> at = kelvra_mpp_chain_edges(store, v);
      if (at) VX_TRY(even_out(store, *at, tolerance, straightness_limit, acted));
    }
  }
  return VX_OK;
}
