// A boundary that the face carries twice encloses nothing: one copy goes, and the other becomes an internal curve.
#include "dravel/domain/curve_repairs.h"
#include "dravel/domain/nearby_ends.h"
#include "dravel/edit/face_removal.h"

namespace {

// Of the face's uv diagonal.
constexpr double kCoincidenceDistance = 1e-6;

// Faces with fewer curves are searched without a grid.
constexpr int kGridThreshold = 11;

// compare() shares this threshold with the messages about findings, so the gap in space is
// measured once there is a message to print it.
constexpr int kFindingVerbosity = 50;

// Squared, because it is compared with squared distances: a uv diagonal of 2 allows 2e-6, which
// gives 4e-12 here.
double uv_tolerance2(const dravel_face& face) { return vx_square(kCoincidenceDistance * face.uv_diagonal); }

// Faces made from a tesselation have a sewing tolerance of their own. The result feeds only the
// measured gap in space and the messages, never the decision whether two curves coincide.
double xyz_tolerance2(const dravel_face& face) {
  const dravel_options& options = dravel_options_of(face);
  const bool discrete = vx_get(vornix_cad_face_get_from_tesselation, face.cad_face.get());
  return vx_square(discrete ? options.sewing_tolerance_discrete : options.sewing_tolerance);
}

struct comparison {
  bool coincide = false;
  dravel_curve_gap uv;
  dravel_curve_gap xyz;  // only for the traces
};

// Both curves must lie on the same face, since a's face supplies the tolerances for the pair. The
// decision is taken in uv alone. Below kFindingVerbosity the gap in space is not computed and
// `xyz` keeps its initial state, so no decision may be built on it.
comparison compare(const dravel_curve& a, const dravel_curve& b) {
  const dravel_face& face = *a.face;
  const int orientation = dravel_curves_same_orientation(a, b);
  comparison result;
  result.coincide = dravel_curve_distance_uv(a, b, uv_tolerance2(face), orientation, result.uv);
  if (dravel_options_of(face).verbosity >= kFindingVerbosity) {
    dravel_curve_distance_xyz(a, b, xyz_tolerance2(face), orientation, result.xyz);
  }
  return result;
}

// 0 when it is unknown, or when the host's topology is discarded.
int input_edge_of(const dravel_curve& curve) {
  if (dravel_options_of(curve).has(dravel_process_option::discard_input_topology)) return 0;
  return dravel_model_of(curve).edge_input_ids.get(curve.key);
}

// Only sewing may make one edge of two that the host told apart.
bool must_stay_distinct(const dravel_curve& a, const dravel_curve& b) {
  // Input edges 7 and 9 stay apart, while 7 and 7 may be merged. So may 7 and 0, because an
  // unknown origin is no evidence of a difference.
  const int edge_a = input_edge_of(a), edge_b = input_edge_of(b);
  return edge_a != 0 && edge_b != 0 && edge_a != edge_b &&
         !dravel_options_of(a).has(dravel_process_option::process_3d_topology);
}

// A rank, of which only the order matters: a required discretization outweighs a merely required
// curve, and that outweighs a free one.
int claim_to_stay(const dravel_curve& curve) {
  if (curve.flags.any(dravel_curve_flag::required_discretization)) return 2;
  return curve.flags.any(dravel_curve_flag::required) ? 1 : 0;
}

void keep_one_as_internal(dravel_curve& a, dravel_curve& b) {
  // The higher claim wins whatever the keys are. On a tie the smaller key stays, so of two free
  // curves with keys 12 and 15 the first is kept, in whichever order they are passed.
  const bool keeps_a = claim_to_stay(a) != claim_to_stay(b) ? claim_to_stay(a) > claim_to_stay(b) : a.key <= b.key;
  dravel_curve &kept = keeps_a ? a : b, &lost = keeps_a ? b : a;
  kept.multiplicity += lost.multiplicity;
  kept.flags.clear(dravel_curve_flag::boundary);
  // Read from the lost curve before it is removed. A required discretization needs no such
  // transfer: a curve that has one can lose only to another that has one too.
  kept.flags.set(lost.flags & dravel_curve_flag::required);
  dravel_curve_remove(lost);
}

// Answers the number of curves removed.
int resolve_pair(dravel_curve& a, dravel_curve& b, bool remove_both) {
  if (remove_both) {
    dravel_info(a, 70, "  removing last curves \n");
    dravel_curve_remove(a);
    dravel_curve_remove(b);
    return 2;
  }
  dravel_info(a, 70, "  removing one, setting the other internal \n");
  keep_one_as_internal(a, b);
  return 1;
}

void remove_emptied_face(dravel_face& face) {
  vx_tolerate(dravel_face_remove(face, dravel_removal_reason::optimized_out));
}

// ---- Curves that lie on each other ----

bool ends_coincide(const dravel_curve& a, const dravel_curve& b) {
  const auto meet = [&](int end_a, int end_b) {
    return distance2(a.at_end(end_a).uv, b.at_end(end_b).uv) <= uv_tolerance2(*a.face);
  };
  // Either direction will do, as the copies may run against each other. This is a cheap filter on
  // the ends, ahead of the comparison along the whole curves.
  return (meet(0, 0) && meet(1, 1)) || (meet(0, 1) && meet(1, 0));
}

bool is_multiple(const dravel_curve& a, const dravel_curve& b) {
  // The list of nearby curves can hold the curve itself, and also curves that earlier pairs have
  // removed or made internal. These must not be paired again.
  if (&a == &b || !b.is_live_boundary() || !ends_coincide(a, b)) return false;
  const auto [coincide, uv, xyz] = compare(a, b);
  if (!coincide || must_stay_distinct(a, b)) return false;
  const dravel_face& face = *a.face;
  dravel_info(face, kFindingVerbosity, "found multiple curve @%ld : uv(%e %e | %e) xyz(%e %e | %e) \n", face.number,
              uv.max, uv.mean, uv_tolerance2(face), xyz.max, xyz.mean, xyz_tolerance2(face));
  return true;
}

// ---- Cycles of two curves ----

// The id of the point to which a boundary curve leads from another; 0 for any other curve, and for a closed one.
int far_point(const dravel_curve* curve, int from) {
  if (!curve || !curve->is_live_boundary() || dravel_is_closed_in_uv(*curve)) return 0;
  // The curve must touch `from`, which holds for curves taken from that point's own list. From
  // point 4, a curve 4-9 and a curve 9-4 both lead to 9.
  return dravel_face_point_at(*curve, dravel_face_point_at(*curve, 0).id == from ? 1 : 0).id;
}

bool is_spurious_cycle(const dravel_curve& a, const dravel_curve& b, int from, int to) {
  const dravel_face& face = *a.face;
  dravel_trace(face, "found cycle @%ld : %ld - %ld  \n", face.number, from, to);
  if (must_stay_distinct(a, b)) return false;

  const auto [coincide, uv, xyz] = compare(a, b);
  const int edge_a = input_edge_of(a), edge_b = input_edge_of(b);
  // Two curves cut from one input edge count as doubled even where they do not coincide in uv. The
  // id must be known, since two zeros would prove nothing.
  const bool one_edge_twice = edge_a != 0 && edge_a == edge_b && a.key != b.key;
  if (!coincide && !one_edge_twice) {
    dravel_trace(face, " did not find multiple curve @%ld : %ld - %ld  : uv(%e %e %e) xyz(%e %e %e) oid(%ld %ld) \n",
                 face.number, from, to, uv.max, uv.mean, uv_tolerance2(face), xyz.max, xyz.mean, xyz_tolerance2(face),
                 edge_a, edge_b);
    return false;
  }
  dravel_info(face, kFindingVerbosity,
              "found ce-multiple curve @%ld : %ld - %ld  : uv(%e %e) xyz(%e %e) oid(%ld %ld) \n", face.number, from, to,
              uv.max, uv.mean, xyz.max, xyz.mean, edge_a, edge_b);
  return true;
}

// Such a face can do without boundary curves: its domain is closed along the sides afterwards.
bool can_close_itself(const dravel_face& face) { return face.periodicity().any() || face.has_degenerated_path(); }

// Touching two opposite sides is what counts: umin with umax, or vmin with vmax. A curve from umin
// to vmax cuts off a corner and does not span.
bool spans_domain(const dravel_curve& curve) {
  const auto meets = [&](dravel_side side) { return curve.side_classes[side] != dravel_away; };
  return (meets(dravel_umin) && meets(dravel_umax)) || (meets(dravel_vmin) && meets(dravel_vmax));
}

void resolve_cycles_through(dravel_curve& curve, int from, int to, int& live_count) {
  const dravel_face& face = *curve.face;
  for (const int slot : face.points[to].curves) {
    dravel_curve* other = face.model->curve_of(slot);
    if (other == &curve || far_point(other, to) != from || !is_spurious_cycle(curve, *other, from, to)) continue;
    // Both go only when no third curve is left. With two live curves on a face that cannot close
    // itself the count drops to 0. On a periodic face, a pair that does not span the domain leaves
    // one internal curve and a count of 1.
    live_count -= resolve_pair(curve, *other, live_count < 3 && (!can_close_itself(face) || spans_domain(curve)));
    if (!curve.is_live()) return;
  }
}

}  // namespace

void dravel_face_remove_multiple_curves(dravel_face& face) {
  // Counted once and then lowered by what resolve_pair() answers, so it must stay in step with
  // each removal. Internal curves count as well.
  int live_count = face.live_curves().count();
  for (dravel_curve& curve : face.boundary_curves()) {
    for (dravel_curve* other : dravel_curves_near(face, curve.at_end(0), kGridThreshold)) {
      // A face of just two coinciding curves loses both and ends at 0. Of five curves with one
      // such pair, four remain and one of them is now internal.
      if (is_multiple(curve, *other)) live_count -= resolve_pair(curve, *other, live_count < 3);
      if (!curve.is_live()) break;
    }
  }
  if (live_count == 0) remove_emptied_face(face);
}

void dravel_face_resolve_two_curve_cycles(dravel_face& face) {
  int live_count = face.live_curves().count();
  // A face that comes in without curves is left as it is. Without this exit, the test at the end
  // could take it for one emptied here.
  if (live_count == 0) return;
  for (int slot = 1; slot <= face.points.size(); ++slot) {
    // Slots of face points start at 1. A cycle needs two boundary curves at each of its points, so
    // others are skipped.
    if (dravel_face_point_boundary_count(face, slot) < 2) continue;
    const dravel_face_point& point = face.points[slot];
    for (const int curve_slot : point.curves) {
      dravel_curve* curve = face.model->curve_of(curve_slot);
      // A 0 means that no cycle can start with this curve. A resolved pair is not found again from
      // its other point, because neither curve is still a live boundary.
      if (const int to = far_point(curve, point.id)) resolve_cycles_through(*curve, point.id, to, live_count);
    }
  }
  // Unlike after the search for multiple curves, a face without curves may survive here, if its
  // domain can be closed along the sides.
  if (live_count == 0 && !can_close_itself(face)) remove_emptied_face(face);
}
