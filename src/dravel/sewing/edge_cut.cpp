/*
 * Splits the curves of an edge at the place nearest to a point, so that the edge gains a vertex
 * there and the parts cut off become one edge of their own. dravel_edge_can_be_cut only tests, and
 * dravel_cut_edge does not repeat that test. Cutting first collects the live curves with their
 * orientations, then projects the point onto each, splits it, and merges the new piece with the
 * first piece made. The result tells how far this succeeded.
 */
#include "dravel/sewing/edge_cut.h"

#include "dravel/edit/curve_split.h"
#include "dravel/model/polyline.h"
#include "dravel/sewing/steps.h"

namespace {

struct member {
  dravel_curve* curve;
  int orientation;  // against the first member
};

// Read before any split changes the ends that orientations are told from.
vx_vector<member> live_members(const dravel_curve& curve) {
  // With slots 4, 7 and 9, of which 4 has no live curve, 7 becomes the reference with orientation
  // 1 and 9 is compared with 7.
  vx_vector<member> members;
  for (const int slot : dravel_global_curve_of(curve).members) {
    dravel_curve* each = dravel_model_of(curve).live_curve_of(slot);
    if (!each) continue;
    members.push_back({each, members.empty() ? 1 : dravel_curves_same_orientation(*each, *members.front().curve)});
  }
  return members;
}

void trace_cut(const member& m, const dravel_projection& nearest, bool discrete) {
  const dravel_curve& curve = *m.curve;
  const dravel_options& options = dravel_options_of(curve);
  const bool sliver = options.is_removing_slivers();
  const int level = sliver ? dravel_trace_verbosity : 20;
  // Squared, because the projection reports a squared distance. A point beyond the tolerance is
  // only traced here, and the split goes ahead.
  const double tolerance2 = vx_square(discrete ? options.sewing_tolerance_discrete : dravel_sewing_tolerance(curve));
  const auto [segment, fraction] = nearest.position;
  const auto [start, finish] = dravel_end_ids(curve);
  const dravel_global_curve& edge = dravel_global_curve_of(curve);
  if (edge.live_count != 1) {
    dravel_info(curve, level,
                sliver ? " slv hot %ld %ld (%e %e %ld (%ld %ld) %e %e (%ld : %ld %ld))\n"
                       : "  hot %ld %ld (%e %e %ld (%ld %ld) %e %e (%ld : %ld %ld))\n",
                curve.global_curve, edge.id, nearest.distance2, tolerance2, segment, curve.first, curve.last, fraction,
                curve.xyz_length, m.orientation, start, finish);
  }
  if (nearest.distance2 > tolerance2) {
    dravel_info(curve, level, sliver ? "slv hotpl (%e %e %ld %e)\n" : "hotpl (%e %e %ld %e)\n", nearest.distance2,
                tolerance2, segment, fraction);
  }
  if (!sliver) return;
  const vec3 a = curve.at_end(0).xyz, b = curve.at_end(1).xyz;
  dravel_trace(curve, "slv xyzp spt de id% i cid% i  pids% i  pid% i \n", curve.global_curve, edge.id, start, finish);
  dravel_trace(curve, "slv %e %e %e, %e %e %e \n", a.x, a.y, a.z, b.x, b.y, b.z);
}

}  // namespace

// A slot without a live curve does not hinder the cut. One curve that is already in several
// pieces, or whose nearest place is not an inner one, refuses the whole edge.
bool dravel_edge_can_be_cut(const dravel_curve& curve, vec3 xyz) {
  const vx_int_array& members = dravel_global_curve_of(curve).members;
  return std::all_of(members.begin(), members.end(), [&](int slot) {
    const dravel_curve* each = dravel_model_of(curve).live_curve_of(slot);
    return !each ||
           (each->pieces.size() <= 1 && dravel_is_inner_position(*each, dravel_polyline_project(*each, xyz).position));
  });
}

dravel_edge_cut dravel_cut_edge(const dravel_curve& curve, vec3 xyz, int global_point, bool discrete) {
  dravel_edge_cut cut;
  const dravel_curve* first_piece = nullptr;
  for (const member& m : live_members(curve)) {
    // A degenerate curve changes neither the number of pieces nor the soundness.
    if (m.curve->is_degenerated()) continue;
    const dravel_projection nearest = dravel_polyline_project(*m.curve, xyz);
    trace_cut(m, nearest, discrete);
    // A curve that runs the other way gives up its start, so that all new pieces lie on one side of the cut.
    const dravel_curve* piece = dravel_curve_split(*m.curve, nearest.position.segment, global_point,
                                                   nearest.position.fraction, /*overlap=*/false, m.orientation <= 0);
    // A failed split does not undo the earlier ones: the remaining curves are still cut, and only
    // `sound` tells the caller.
    if (!piece) {
      dravel_info(curve, 20, "!!!!!!!!!!!g\n");
      cut.sound = false;
      continue;
    }
    ++cut.pieces;
    dravel_model& model = dravel_model_of(curve);
    // The note is kept by slot, and the piece has a slot of its own. Without this entry the
    // cut-off part would lose the protection against a third face that dravel_sewing_would_crowd
    // gives.
    if (model.manifold_before_sewing.contains(m.curve->global_curve)) {
      model.manifold_before_sewing.insert(piece->global_curve);
    }
    dravel_global_curve_of(*m.curve).marks = {};
    if (!first_piece) first_piece = piece;
    // In the first round the piece is compared and merged with itself. The merge does not depend
    // on `sound`, which stays false once it is false.
    cut.sound = cut.sound && dravel_join_same_points(*first_piece, *piece);
    dravel_global_curves_merge(model, first_piece->global_curve, piece->global_curve);
  }
  return cut;
}
