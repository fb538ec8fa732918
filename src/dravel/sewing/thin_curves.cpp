/*
 * Clears away short curves that keep free curves apart, then joins the far ends of free curves
 * that leave one point side by side. Candidates are selected and sorted once, but each is tested
 * again on the current model, because an earlier collapse may have changed its neighbours. The
 * second stage walks the points afterwards and so sees the result of the first. Both stages clear
 * the marks of the edges around what they joined, and this is how a later identification pass
 * comes to look at them again.
 */
#include "dravel/edit/curve_collapse.h"
#include "dravel/sewing/steps.h"

namespace {

// Two free curves from one point run side by side when the cosine between their chords reaches this, and neither is
// longer than the other by more than the ratio.
constexpr double kSideBySideCosine = 0.785398163;
constexpr double kSideBySideLengthRatio = 2;

using curve_list = vx_vector<const dravel_curve*>;

// Takes null, so that callers can hand over the result of a slot lookup untested.
bool bounds_in_space(const dravel_curve* curve) {
  return curve && curve->is_live_boundary() && !curve->is_degenerated();
}

curve_list free_curves_at(const dravel_model& model, const dravel_global_point& point,
                          const dravel_curve* except = nullptr) {
  curve_list curves;
  for (const int slot : point.curves) {
    const dravel_curve* curve = model.curve_of(slot);
    if (curve != except && bounds_in_space(curve) && dravel_is_free(*curve)) curves.push_back(curve);
  }
  return curves;
}

// A free curve that joins both ends of `curve` turns up in the list of either end.
curve_list free_neighbours(const dravel_curve& curve, int end) {
  return free_curves_at(dravel_model_of(curve), dravel_global_point_at(curve, end), &curve);
}

// Has the next identification look again at the edges that end at a point.
void reopen_edges_at(dravel_model& model, const dravel_global_point& point) {
  // An entry without marks is due under dravel_is_due whatever the pass skips.
  for (const int slot : point.curves) {
    if (model.curve_of(slot)) model.global_curves[slot].marks = {};
  }
}

// ---- Short curves ----

// Shortest first, with the squared length as the mean distance.
vx_vector<dravel_curve_candidate> select_candidates(const dravel_model& model) {
  vx_vector<dravel_curve_candidate> candidates;
  for (int slot = 1; slot <= model.global_curves.size(); ++slot) {
    const dravel_curve* curve = model.curve_of(slot);
    if (!bounds_in_space(curve)) continue;
    // An edge with two or more live curves is a candidate only if a free curve ends at one of its
    // points. The length is kept squared so that it compares directly with a squared tolerance.
    if (model.global_curves[slot].live_count <= 1 || !free_neighbours(*curve, 0).empty() ||
        !free_neighbours(*curve, 1).empty()) {
      candidates.push_back({{.mean = vx_square(curve->xyz_length)}, slot});
    }
  }
  dravel_curve_candidates_sort(candidates);
  return candidates;
}

bool has_sewable_pair(const curve_list& at_start, const curve_list& at_finish) {
  for (const dravel_curve* a : at_start) {
    bool had_partner = false;
    for (const dravel_curve* b : at_finish) {
      // A curve that joins both ends of the short one is in both lists, and would otherwise
      // coincide with itself and count as a pair.
      if (a == b) continue;
      had_partner = true;
      if (dravel_curves_coincide(*a, *b, dravel_sewing_tolerance(*a, *b))) return true;
    }
    if (!had_partner) break;
  }
  return false;
}

bool collapse_if_in_the_way(dravel_curve& curve, bool manifold) {
  dravel_model& model = dravel_model_of(curve);
  const curve_list at_start = free_neighbours(curve, 0), at_finish = free_neighbours(curve, 1);
  const int order = dravel_global_curve_of(curve).live_count;
  // Selection made a like test, but collapses since then may have used up the free neighbours.
  if (at_start.empty() && at_finish.empty() && order == 2) return false;
  if (curve.flags.any(dravel_curve_flag::required_discretization)) {
    dravel_info(curve, 5, "Warning : Not collapsing a curve because of its required discretization @%ld (ts)\n",
                curve.face->number);
    ++model.statistics.required_discretization_conflicts;
    return false;
  }
  // With `manifold`, a third live curve on the edge is reason enough. Otherwise there must be a
  // free curve at each end, and the two must coincide within their common tolerance.
  const bool in_the_way = (manifold && order > 2) || has_sewable_pair(at_start, at_finish);
  if (!in_the_way || !dravel_curve_can_collapse(curve, false)) return false;

  // The points are joined while the curve still stands, and its end is read once more after the
  // collapse to find the edges to reopen.
  dravel_global_points_collapse(model, curve.ends[0].global_point, curve.ends[1].global_point);
  dravel_global_point_at(curve, 0).marks = {};
  dravel_curve_collapse(curve);
  reopen_edges_at(model, dravel_global_point_at(curve, 0));
  if (at_start.empty() || at_finish.empty()) dravel_info(curve, 70, "abort thc @%ld\n", curve.face->number);
  return true;
}

int collapse_short_curves(dravel_model& model, const vx_vector<dravel_curve_candidate>& candidates, bool manifold) {
  int count = 0;
  for (const auto& [gap, slot] : candidates) {
    dravel_curve& curve = *model.curve_of(slot);
    // Both ends must carry a mark. A collapse clears the marks of the joined point, so another
    // short curve that ends there is passed over for the rest of this loop.
    const bool snapped =
        !dravel_global_point_at(curve, 0).marks.empty() && !dravel_global_point_at(curve, 1).marks.empty();
    if (!bounds_in_space(&curve) || !snapped) continue;
    const double tolerance2 = vx_square(dravel_sewing_tolerance(curve));
    // Both sides are squares: a length of 0.02 under a tolerance of 0.01 compares 0.0004 with
    // 0.0001 and is too long.
    const bool too_long = gap.mean > tolerance2;
    dravel_trace(curve, too_long ? "thcl @%ld : (%e / %e) \n" : "thcc @%ld : (%e / %e) \n", curve.face->number,
                 gap.mean, tolerance2);
    if (too_long) break;
    count += collapse_if_in_the_way(curve, manifold);
  }
  return count;
}

// ---- Curves side by side ----

// A curve seen from the point that it leaves.
struct branch {
  const dravel_curve& curve;
  int far_end;

  // For a curve closed on the point, end 0 matches and the far end is 1, so the far point is the
  // point itself.
  branch(const dravel_curve& c, int point_id)
      : curve(c), far_end(dravel_global_point_at(c, 0).id == point_id ? 1 : 0) {}

  const dravel_global_point& far_point() const { return dravel_global_point_at(curve, far_end); }
  vec3 tip() const { return curve.at_end(far_end).xyz; }
  vec3 chord() const { return tip() - curve.at_end(1 - far_end).xyz; }
};

// Far points with a face in common are refused, since joining them would bring two points of that
// face together. The distance test is written as a negated `<=` so that a NaN is refused as well.
bool run_side_by_side(const branch& a, const branch& b) {
  const double tolerance = dravel_sewing_tolerance(a.curve, b.curve);
  if (!dravel_curves_coincide(a.curve, b.curve, tolerance) ||
      dravel_share_a_key(a.far_point().faces, b.far_point().faces) ||
      !(distance2(a.tip(), b.tip()) <= vx_square(tolerance))) {
    return false;
  }
  const double cosine = dot(normalized(a.chord()), normalized(b.chord()));
  const bool aligned = cosine >= kSideBySideCosine;
  const auto [shorter, longer] = std::minmax(a.curve.xyz_length, b.curve.xyz_length);
  const bool valid = aligned && longer <= kSideBySideLengthRatio * shorter;
  dravel_info(a.curve, 10, "  Correcting stolg artifact @%ld : %ld : %lf | (%lf, %lf)\n", a.curve.face->number, valid,
              cosine, aligned ? shorter : 0, aligned ? longer : 0);
  return valid;
}

// Returns after the first merge, because that changes the points from which the list was made. The
// two curves then join the same points, as the identification of coincident curves requires.
void join_far_ends(dravel_model& model, int point_id) {
  const curve_list curves = free_curves_at(model, model.global_points[point_id]);
  for (size_t i = 0; i < curves.size(); ++i) {
    for (size_t j = i + 1; j < curves.size(); ++j) {
      const branch a(*curves[i], point_id), b(*curves[j], point_id);
      if (!run_side_by_side(a, b)) continue;
      dravel_global_points_merge(model, a.far_point().id, b.far_point().id);
      return reopen_edges_at(model, model.global_points[point_id]);
    }
  }
}

}  // namespace

int dravel_collapse_thin_curves(dravel_model& model, bool manifold) {
  const auto candidates = select_candidates(model);
  // Without a candidate the second stage is skipped too.
  if (candidates.empty()) return 0;
  const int count = collapse_short_curves(model, candidates, manifold);
  for (int slot = 1; slot <= model.global_points.size(); ++slot) {
    // A slot that was merged into another is passed over, also when the merge happened earlier in
    // this loop. Joined far ends are not part of the count returned.
    if (model.global_points.id(slot) == slot) join_far_ends(model, slot);
  }
  return count;
}
