/*
 * Replaces the side shared by two triangles with the other diagonal of their quadrilateral, when
 * that gives better triangles or a better fit to the CAD surface. `kelvra_mpp_swap_edge` names the
 * four corners once as a `triangle_pair`; the tests then weigh its shape before and after the swap
 * against the caller's rules. The first write to the triangles comes after the last test, so a
 * refusal leaves them as they were. Both triangles keep their ids, which is why corners,
 * locations, ball rows and tags are all updated in place.
 */
#include "postprocess/operators/swap.h"

#include <algorithm>
#include <optional>

#include "postprocess/operators/candidates.h"
#include "postprocess/operators/inheritance.h"
#include "postprocess/store/jacobian.h"
#include "postprocess/store/measures.h"
#include "util/cad_access.h"
#include "util/geometry.h"

namespace {

using option = kelvra_mpp_option;

// Cosines between normals.
constexpr double kLargestTurnAcrossFaces = -0.3;
// About 8 degrees. It bounds a cosine from below, so a larger value is stricter.
constexpr double kLargestBlindTurn = 0.99;  // when nothing is known of the surface
// About 26 degrees; below this cosine two normals count as disagreeing.
constexpr double kAgreement = 0.9;

// A smaller change of the deviation, relative to the model's diagonal, is noise.
constexpr double kNegligibleDeviation = 1e-6;
// How much quality may be given up for a better fit to the surface.
constexpr double kAlignedQualityShare = 0.1;
// A pair whose worst quality is 0.6 may drop to just above 0.2.
constexpr double kAnisotropicQualityDivisor = 3;

// Triangle t = (a, b, c) and its neighbour n, which holds a, b and d, become t = (a, d, c) and n = (b, c, d).
struct triangle_pair {
  int t = 0, n = 0;
  // a, b and c follow the corner order of t, with a to b as the common side; c and d are the ends
  // of the new one.
  int a = 0, b = 0, c = 0, d = 0;
};

// The vertex locations of the four vertices: three from t, the last from n.
struct pair_locations {
  // These ids lead to parameter coordinates through `store.uv`. One vertex can have a different
  // location in each triangle, as on a seam.
  int a = 0, b = 0, c = 0, d = 0;
};

// Nothing for a degenerate triangle.
using unit_normal = std::optional<vec3>;

// The pair before or after the swap.
struct pair_shape {
  unit_normal t, n;
  double worst_quality = 0;

  int normal_count() const { return t.has_value() + n.has_value(); }
};

// How well the common side of a pair follows the surface.
struct surface_fit {
  double deviation2 = 0;  // from its middle to the surface
  double length2 = 0;
  std::array<double, 2> alignments = {1, 1};  // the cosines between the surface's normal there and the triangles'

  // Positive when both triangles face the same side of the surface, whichever side that is, so the
  // direction of the surface's own normal does not matter.
  bool is_one_sided() const { return alignments[0] * alignments[1] > 0; }
  double worst_alignment() const { return std::min(std::abs(alignments[0]), std::abs(alignments[1])); }
};

unit_normal normal_of(const kelvra_mpp& store, int a, int b, int c) {
  vec3 normal;
  if (!kelvra_mpp_triangle_normal(store.xyz(a), store.xyz(b), store.xyz(c), normal)) return std::nullopt;
  return normal;
}

// A degenerate triangle has no direction to compare, so it counts as full agreement and cannot
// fail a turn test. Where both normals must exist, look at `normal_count` first.
double cosine(const unit_normal& p, const unit_normal& q) { return p && q ? dot(*p, *q) : 1.0; }

// ---- Topology, CAD and tags

triangle_pair pair_across(const kelvra_mpp& store, int t, int k, int n) {
  const kelvra_mpp_element& first = store.element(t);
  triangle_pair pair = {t, n, first.v[k], first.v[first.next(k)], first.v[first.previous(k)]};
  // d is the corner of n off the common side, so n must hold both a and b.
  for (const int v : store.element(n).corners()) {
    if (v != pair.a && v != pair.b) pair.d = v;
  }
  return pair;
}

pair_locations locations_of(const kelvra_mpp& store, const triangle_pair& pair) {
  return {kelvra_mpp_corner_location(store, pair.t, pair.a), kelvra_mpp_corner_location(store, pair.t, pair.b),
          kelvra_mpp_corner_location(store, pair.t, pair.c), kelvra_mpp_corner_location(store, pair.n, pair.d)};
}

bool is_swappable(const kelvra_mpp_element& element) {
  return element.is_triangle() && !element.is_frozen() && element.periodic_id == 0;
}

// Whether both triangles lie on one CAD face and on nothing else.
bool share_face(const kelvra_mpp& store, const triangle_pair& pair) {
  return !store.element(pair.t).has_merged_locations() && !store.element(pair.n).has_merged_locations() &&
         store.face_info(pair.t) && store.face_info(pair.t) == store.face_info(pair.n);
}

// Whether they are neighbours in the parameter space too, which the two sides of a seam are not.
bool are_adjacent_in_uv(const kelvra_mpp& store, const triangle_pair& pair, const pair_locations& at) {
  // Sharing the vertices is not enough: n must use the very location ids that t uses for a and b.
  const std::array<int, 3>& corners = store.element_location(pair.n).corner_locations;
  return share_face(store, pair) && vx_contains(corners, at.a) && vx_contains(corners, at.b);
}

bool stays_manifold(const kelvra_mpp& store, const triangle_pair& pair) {
  const auto is_third_on_side = [&](int other) {
    const kelvra_mpp_element& element = store.element(other);
    return other != pair.t && other != pair.n && !element.is_deleted() && element.has_corner(pair.b);
  };
  // A third element on the old side would be left with a side that the pair no longer has. If c
  // and d already share an element, the new side could end up with more than two elements on it.
  return std::ranges::none_of(store.ball_hash.row(pair.a), is_third_on_side) &&
         !kelvra_mpp_vertices_share_element(store, pair.c, pair.d);
}

bool breaks_max_size(const kelvra_mpp& store, const triangle_pair& pair) {
  if (store.max_size == 0) return false;
  const double length2 = distance2(store.xyz(pair.c), store.xyz(pair.d));
  // An oversized side may still give way to a shorter one. With a limit of 1, a side of 1.5 may
  // become 1.2 but not 1.6, and a side of 0.9 may not become 1.2.
  return length2 > store.max_size_squared && length2 > distance2(store.xyz(pair.a), store.xyz(pair.b));
}

bool is_geometric_boundary(const kelvra_mpp& store, int e) {
  // An edge with the smooth-cut property does not count, in spite of its boundary flag.
  return store.edge(e).flags.any(kelvra_mpp_edge_flag::boundary) &&
         !vx_get(vornix_cad_edge_query_property, store.edge_location(e).cad_edge(), VORNIX_EDGE_SMOOTH_CUT);
}

// `edge` is the one on the common side, or 0.
bool must_keep_side(const kelvra_mpp& store, const triangle_pair& pair, int edge) {
  const auto has_status = [&](kelvra_mpp_status level) {
    return kelvra_mpp_edge_has_status(store, pair.a, pair.b, level);
  };
  // Different tags hold the side only under `respect_tags`; otherwise `pool_tags` deals with them
  // after the swap.
  return store.protected_pairs.contains({pair.a, pair.b}) ||
         (store.has(option::respect_tags) && store.element(pair.t).tag != store.element(pair.n).tag) ||
         (store.has(option::respect_geometry) && edge != 0 && is_geometric_boundary(store, edge)) ||
         (store.has(option::respect_required) && has_status(kelvra_mpp_status::feature)) ||
         (store.has(kelvra_mpp_state::has_imposed_entities) && has_status(kelvra_mpp_status::fixed));
}

// ---- Shape

pair_shape shape_before(const kelvra_mpp& store, const triangle_pair& pair) {
  const kelvra_mpp_element &t = store.element(pair.t), &n = store.element(pair.n);
  // The qualities are read from the elements, not computed, so they must be current; `rewrite`
  // refreshes them after each swap.
  return {normal_of(store, t.v[0], t.v[1], t.v[2]), normal_of(store, n.v[0], n.v[1], n.v[2]),
          std::min(t.quality, n.quality)};
}

pair_shape shape_after(const kelvra_mpp& store, const triangle_pair& pair) {
  const vec3 a = store.xyz(pair.a), b = store.xyz(pair.b), c = store.xyz(pair.c), d = store.xyz(pair.d);
  // The corner orders are those that `new_triangles` hands to `rewrite`, so these normals point
  // the way the stored triangles will.
  return {normal_of(store, pair.a, pair.d, pair.c), normal_of(store, pair.b, pair.c, pair.d),
          std::min(kelvra_mpp_triangle_quality(a, d, c), kelvra_mpp_triangle_quality(b, c, d))};
}

bool is_good_enough(const pair_shape& before, double quality, const kelvra_mpp_swap_rules& rules) {
  if (before.normal_count() < 2) return false;
  const double flatness = cosine(before.t, before.n);
  // `quality` is that of t alone. With a `flat_dot` of 0.9 and a `good_quality` of 0.5, a pair at
  // cosine 0.95 is left as it is when t has 0.6, whatever n has.
  return (flatness > rules.flat_dot && quality > rules.good_quality) || (rules.refuse_parallel && flatness == 1.0);
}

bool is_convex_in_uv(const kelvra_mpp& store, const pair_locations& at) {
  const vec2 a = store.uv(at.a), b = store.uv(at.b), c = store.uv(at.c), d = store.uv(at.d);
  // The old and the new triangles, all listed in the same turning sense, must have areas of one
  // sign. For a = (0,0), b = (2,0), d = (1,-1), a c at (1,1) gives four areas of 1 and passes; a c
  // at (4,1) makes that of b, c, d -0.5, and the swap is refused. All negative is fine too, as on
  // a face whose parameters run the other way.
  const auto [least, greatest] = std::minmax({vx_triangle_area_2d(a, b, c), vx_triangle_area_2d(a, d, b),
                                              vx_triangle_area_2d(b, c, d), vx_triangle_area_2d(a, d, c)});
  return least > 0 || greatest < 0;
}

// The least cosine between an old normal and a new one.
double least_turn_cosine(const pair_shape& before, const pair_shape& after) {
  return std::min(
      {cosine(before.t, after.t), cosine(before.t, after.n), cosine(before.n, after.t), cosine(before.n, after.n)});
}

// Nothing when the surface cannot be evaluated between the two locations.
std::optional<surface_fit> fit_of_side(const kelvra_mpp& store, const vornix_cad_face* face, std::array<int, 2> ends,
                                       std::array<int, 2> locations, const pair_shape& shape, bool with_alignments) {
  // The surface is evaluated halfway between the ends in parameter space, and that point is
  // compared with the middle of the straight side.
  const vec2 uv = midpoint(store.uv(locations[0]), store.uv(locations[1]));
  vec3 point, su, sv;
  if ((with_alignments ? vx_surface_point(face, uv, point, su, sv) : vx_surface_point(face, uv, point)) != VX_OK) {
    return std::nullopt;
  }
  const vec3 p = store.xyz(ends[0]), q = store.xyz(ends[1]);
  surface_fit fit = {distance2(point, midpoint(p, q)), distance2(p, q)};
  // Where the derivatives give no normal, both alignments keep their default of 1, and the side
  // counts as perfectly aligned.
  if (const vec3 normal = cross(su, sv); norm2(normal) > 0) {
    fit.alignments = {cosine(shape.t, normalized(normal)), cosine(shape.n, normalized(normal))};
  }
  return fit;
}

// Weighs the qualities of the triangles against their fit to the surface.
class gain_test {
 public:
  // `turn` is the least cosine between an old and a new normal.
  gain_test(const kelvra_mpp& store, const kelvra_mpp_swap_rules& rules, const pair_shape& before,
            const pair_shape& after, double turn)
      : store_(store), rules_(rules), before_(before), after_(after), turn_(turn) {}

  bool passes(const triangle_pair& pair, const pair_locations& at) const {
    if (is_hopeless()) return false;
    if (!(rules_.deviation_factor > 0) || before_.normal_count() < 2) return passes_blind();

    if (share_face(store_, pair)) {
      const vornix_cad_face* const face = store_.face_info(pair.t)->face;
      // The surface's normal matters only if the swap makes the pair bend more. Otherwise the
      // alignments stay at 1, and the comparison rests on deviation and length.
      const bool bends_more = cosine(before_.t, before_.n) > cosine(after_.t, after_.n);
      const auto old_fit = fit_of_side(store_, face, {pair.a, pair.b}, {at.a, at.b}, before_, bends_more);
      const auto new_fit = fit_of_side(store_, face, {pair.c, pair.d}, {at.c, at.d}, after_, bends_more);
      if (old_fit && new_fit) return passes_on_surface(*old_fit, *new_fit);
    }
    // Reached when the pair does not share a face or the surface could not be evaluated. Under
    // `respect_geometry` an unknown fit is a refusal.
    return !store_.has(option::respect_geometry) && passes_blind();
  }

 private:
  // With a factor of 1.25 and a worst quality of 0.4 before, a gain needs more than 0.5, while
  // quality counts as kept down to just above 0.32.
  bool gains_quality() const { return after_.worst_quality > before_.worst_quality * rules_.quality_factor; }
  bool keeps_quality() const { return after_.worst_quality * rules_.quality_factor > before_.worst_quality; }

  bool normals_disagree() const {
    return std::min({turn_, cosine(before_.t, before_.n), cosine(after_.t, after_.n)}) < kAgreement;
  }

  // Under an anisotropic metric, triangles within the allowed stretch are judged by their fit alone.
  bool is_stretch_allowed() const {
    return store_.has(option::anisotropic) &&
           store_.inverse_anisotropic_ratio < std::min(before_.worst_quality, after_.worst_quality);
  }

  // Most sides are settled here, without the cost of evaluating the host's surface.
  bool is_hopeless() const {
    // Each way to pass below needs at least one of these four conditions, so leaving early changes
    // no outcome. A new way to pass must be reflected here.
    return !gains_quality() && !keeps_quality() && !normals_disagree() && !is_stretch_allowed();
  }

  bool passes_blind() const {
    // A factor of 0 asks for quality alone. One between 0 and 1 refuses every swap that cannot be
    // measured against the surface.
    if (rules_.deviation_factor == 0) return gains_quality();
    return rules_.deviation_factor >= 1 && turn_ >= kLargestBlindTurn && gains_quality();
  }

  bool passes_on_surface(const surface_fit& old_fit, const surface_fit& new_fit) const {
    // The factor applies to distances, hence its square. With 2, the old side must be more than
    // twice as far from the surface as the new; with 0.5, the new side may be almost twice as far
    // as the old.
    const bool is_closer = old_fit.deviation2 > vx_square(rules_.deviation_factor) * new_fit.deviation2;
    if (rules_.deviation_factor < 1) return is_closer && gains_quality();

    // Compares squares: for a diagonal of 100, the squared deviations must differ by more than
    // 1e-8.
    const bool differs =
        std::abs(new_fit.deviation2 - old_fit.deviation2) > vx_square(kNegligibleDeviation * store_.box.diagonal());
    // The first case that applies decides alone. A pair with disagreeing normals is not passed on
    // to the quality tests further down, however much quality it would gain.
    if (normals_disagree()) {
      return differs && is_better_aligned(old_fit, new_fit) &&
             after_.worst_quality > before_.worst_quality * kAlignedQualityShare;
    }
    if (is_stretch_allowed()) {
      return is_closer && differs && after_.worst_quality > before_.worst_quality / kAnisotropicQualityDivisor;
    }
    // Either the side comes closer at a small loss of quality, or it gets no farther away and
    // quality rises.
    if (is_closer && differs && keeps_quality()) return true;
    return old_fit.deviation2 >= new_fit.deviation2 && gains_quality();
  }

  static bool is_better_aligned(const surface_fit& old_fit, const surface_fit& new_fit) {
    // The last condition keeps a slightly closer but much longer side out. Squared deviations of 4
    // and 3 with squared lengths of 1 and 2 give products of 4 and 6, so that swap is refused.
    return old_fit.is_one_sided() && new_fit.is_one_sided() && new_fit.worst_alignment() >= old_fit.worst_alignment() &&
           old_fit.deviation2 > new_fit.deviation2 &&
           old_fit.length2 * old_fit.deviation2 > new_fit.length2 * new_fit.deviation2;
  }

  const kelvra_mpp& store_;
  const kelvra_mpp_swap_rules& rules_;
  // Held by reference, so the test must not outlive the shapes; `improves_shape` uses it as a
  // temporary within one expression.
  const pair_shape &before_, &after_;
  double turn_;
};

// The normal of an element that holds p and q, turned to agree with a neighbour that runs from p to q.
unit_normal normal_across(const kelvra_mpp& store, const kelvra_mpp_element& element, int p, int q) {
  const auto corner = [&](int k) { return store.xyz(element.v[k]); };
  vec3 normal;
  const bool valid = element.is_triangle()
                         ? kelvra_mpp_triangle_normal(corner(0), corner(1), corner(2), normal)
                         : kelvra_mpp_quad_is_planar(corner(0), corner(1), corner(2), corner(3), normal);
  if (!valid) return std::nullopt;
  // Two elements that are oriented alike run along their common side in opposite directions. If p
  // follows q here, the normal already agrees; otherwise it is reversed.
  return element.v[element.next(element.corner_of(q))] == p ? normal : -normal;
}

bool folds_an_outer_side(const kelvra_mpp& store, const triangle_pair& pair, const pair_shape& before,
                         const pair_shape& after, double fold_limit) {
  // A limit of 0 turns the test off. All four normals must exist, because the table below
  // dereferences them.
  if (fold_limit == 0 || before.normal_count() < 2 || after.normal_count() < 2) return false;
  // Each outer side goes with the triangle that holds it before the swap and the one that holds it
  // after. The side from b to c, for instance, moves from t to n, so its old normal is that of t
  // and its new one that of n.
  const struct {
    int from, to;
    vec3 old_normal, new_normal;
  } outer_sides[] = {{pair.c, pair.a, *before.t, *after.t},
                     {pair.b, pair.c, *before.t, *after.n},
                     {pair.d, pair.b, *before.n, *after.n},
                     {pair.a, pair.d, *before.n, *after.t}};

  // Infinity stands for no outer neighbour with a normal, and then the final test cannot report a
  // fold.
  double old_least = vx_infinity, new_least = vx_infinity;
  for (const auto& side : outer_sides) {
    for (const int other : store.ball_hash.row(side.from)) {
      const kelvra_mpp_element& element = store.element(other);
      if (other == pair.t || other == pair.n || element.is_deleted() || !element.has_corner(side.to)) continue;
      if (const unit_normal normal = normal_across(store, element, side.from, side.to)) {
        old_least = std::min(old_least, dot(*normal, side.old_normal));
        new_least = std::min(new_least, dot(*normal, side.new_normal));
      }
    }
  }
  // With a limit of 0.2, a cosine below -0.8 to some outer neighbour is a fold. It is tolerated if
  // the worst cosine was lower still before the swap, so an existing fold can be eased step by
  // step.
  return new_least < fold_limit - 1 && new_least <= old_least;
}

bool improves_shape(const kelvra_mpp& store, const triangle_pair& pair, const pair_shape& before,
                    const kelvra_mpp_swap_rules& rules) {
  const pair_locations at = locations_of(store, pair);
  const bool in_uv = are_adjacent_in_uv(store, pair, at);
  // Adjacent triangles are checked for convexity in the parameter plane. Others have no common
  // plane to check in, and go on only if the rules allow swaps across faces.
  if (in_uv ? !is_convex_in_uv(store, at) : !rules.cross_face) return false;

  const pair_shape after = shape_after(store, pair);
  const double turn = least_turn_cosine(before, after);
  // The swap may not leave more degenerate triangles than it found. Across faces, no normal may
  // turn by more than about 107 degrees.
  if (after.normal_count() < before.normal_count() || (!in_uv && turn < kLargestTurnAcrossFaces)) return false;
  // Outside a common parameter space the turn is handed on as 1, so the stricter turn limits in
  // `gain_test` do not apply; the looser bound above has already done that work.
  return gain_test(store, rules, before, after, in_uv ? turn : 1.0).passes(pair, at) &&
         !folds_an_outer_side(store, pair, before, after, rules.fold_limit);
}

// ---- The new triangles

struct new_triangle {
  int id = 0;
  // Entry i of `nodes` belongs to the side from corner i to the next one.
  std::array<int, 3> corners = {}, locations = {}, nodes = {};
};

bool is_second_order(const kelvra_mpp& store, int t) {
  return store.has(kelvra_mpp_state::has_second_order_nodes) &&
         store.element(t).flags.any(kelvra_mpp_element_flag::has_second_order_nodes);
}

// The node of the old side serves the new one, where it is.
std::array<new_triangle, 2> new_triangles(const kelvra_mpp& store, const triangle_pair& pair) {
  const auto [t, n, a, b, c, d] = pair;
  const pair_locations at = locations_of(store, pair);
  const auto node = [&](int id, int p, int q) { return store.element(id).mid[store.element(id).side_of(p, q)]; };
  // Everything is read before either triangle is rewritten, since each new one takes corners,
  // locations and nodes from both old ones. The four outer sides keep their nodes, and that of a
  // and b appears in both triangles as the node of c and d.
  return {{{t, {a, d, c}, {at.a, at.d, at.c}, {node(n, a, d), node(t, a, b), node(t, c, a)}},
           {n, {b, c, d}, {at.b, at.c, at.d}, {node(t, b, c), node(t, a, b), node(n, d, b)}}}};
}

bool has_valid_jacobian(const kelvra_mpp& store, const new_triangle& triangle) {
  const auto points = [&](const std::array<int, 3>& v) {
    return std::array{store.xyz(v[0]), store.xyz(v[1]), store.xyz(v[2])};
  };
  return kelvra_mpp_triangle_jacobian(store, points(triangle.corners), points(triangle.nodes)).is_valid();
}

void rewrite(kelvra_mpp& store, const new_triangle& triangle, bool second_order) {
  kelvra_mpp_element& element = store.element(triangle.id);
  std::ranges::copy(triangle.corners, element.v.begin());
  if (second_order) std::ranges::copy(triangle.nodes, element.mid.begin());
  element.stamp = store.stamp;
  store.element_location(triangle.id).corner_locations = triangle.locations;
  // Quality and normal are brought up to date last, once the new corners and locations are in
  // place.
  kelvra_mpp_update_element_quality(store, triangle.id);
  kelvra_mpp_update_element_normal(store, triangle.id);
}

void relink(kelvra_mpp& store, const triangle_pair& pair) {
  // Only these four entries change: t keeps a and c and trades b for d, while n keeps b and d and
  // trades a for c.
  store.ball_hash.remove(pair.a, pair.n);
  store.ball_hash.remove(pair.b, pair.t);
  store.ball_hash.insert(pair.c, pair.n);
  store.ball_hash.insert(pair.d, pair.t);
}

vx_status pool_tags(kelvra_mpp& store, const triangle_pair& pair) {
  // Saved because the next call may change the tag of t. With tags 3 and 5, n must be combined
  // with 3, not with the composite that t has just received.
  const int former_tag = store.element(pair.t).tag;
  VX_TRY(kelvra_mpp_absorb_tag(store, store.element(pair.t).tag, store.element(pair.n).tag));
  return kelvra_mpp_absorb_tag(store, store.element(pair.n).tag, former_tag);
}

}  // namespace

int kelvra_mpp_triangle_neighbour(const kelvra_mpp& store, int t, int k) {
  const kelvra_mpp_element& triangle = store.element(t);
  const int start = triangle.v[k], end = triangle.v[triangle.next(k)];
  // The first match wins, and 0 means there is none. Quadrangles are passed over here, but
  // `stays_manifold` still counts them as a third element on the side.
  return store.ball_hash.first_common(start, end, [&](int n) {
    const kelvra_mpp_element& other = store.element(n);
    return n != t && !other.is_deleted() && other.is_triangle() && other.has_corner(start) && other.has_corner(end);
  });
}

vx_status kelvra_mpp_swap_edge(kelvra_mpp& store, int t, int k, const kelvra_mpp_swap_rules& rules, int& partner,
                               int neighbour) {
  // A refusal is not an error: it returns VX_OK with `partner` at 0. After a swap it holds the id
  // of the other triangle that changed.
  partner = 0;
  if (!is_swappable(store.element(t))) return VX_OK;
  // A neighbour given by the caller is not looked up again, so it must be a triangle on side k of
  // t.
  const int n = neighbour != 0 ? neighbour : kelvra_mpp_triangle_neighbour(store, t, k);
  if (n == 0 || !is_swappable(store.element(n))) return VX_OK;

  const triangle_pair pair = pair_across(store, t, k, n);
  const pair_shape before = shape_before(store, pair);
  if (is_good_enough(before, store.element(t).quality, rules)) return VX_OK;

  const int edge = kelvra_mpp_find_edge(store, pair.a, pair.b);
  // A side that carries an edge record is treated like one between two faces, even if both
  // triangles lie on the same face.
  const bool within_face = edge == 0 && share_face(store, pair);
  if ((!within_face && !rules.cross_face) || breaks_max_size(store, pair)) return VX_OK;
  if (!improves_shape(store, pair, before, rules) || must_keep_side(store, pair, edge) ||
      !stays_manifold(store, pair)) {
    return VX_OK;
  }

  const std::array<new_triangle, 2> triangles = new_triangles(store, pair);
  const bool second_order = is_second_order(store, t);
  // Corners alone do not show whether a curved triangle is valid, so both are checked with their
  // nodes. A quality factor of 0 skips this.
  if (second_order && rules.quality_factor > 0 &&
      !(has_valid_jacobian(store, triangles[0]) && has_valid_jacobian(store, triangles[1]))) {
    return VX_OK;
  }
  if (rules.check_intersections && kelvra_mpp_avoids_intersections(store) &&
      kelvra_mpp_swap_intersects(store, {pair.a, pair.b, pair.c, pair.d}, t, n)) {
    return VX_OK;
  }

  // Must come before the rewrite: it copies the location records while they still describe the old
  // corners. Afterwards both triangles list the face pieces of both, as each new one may cover
  // some of either.
  if (!within_face) kelvra_mpp_merge_element_locations(store, std::array{t, n});
  for (const new_triangle& triangle : triangles) rewrite(store, triangle, second_order);
  relink(store, pair);
  // `kelvra_mpp_delete_edge` would also delete the second-order node of the side, which the new
  // side still uses.
  if (edge != 0) store.edge(edge).mark_deleted();
  VX_TRY(pool_tags(store, pair));
  ++store.swap_count;
  partner = n;
  return VX_OK;
}
