// Four steps snap an end onto the lines near it. They share the search, the test that a snap is local and the cut;
// they differ in which lines they consider and in what they do with each.
#include <variant>

#include "dravel/edit/curve_collapse.h"
#include "dravel/model/polyline.h"
#include "dravel/sewing/edge_cut.h"
#include "dravel/sewing/steps.h"

namespace {

// An edge that faces already share only accepts an end within this share of the shortest curve involved.
constexpr double kSharedEdgeReach = 0.01;
// A snap is local within this share of the length of the line that leads to the end.
constexpr double kLocalShare = 0.3;
// An end whose squared distance to a vertex is below this share of the curve's length goes to that vertex.
constexpr double kVertexReach = 0.001;

using curve_candidate = dravel_snap_candidate<dravel_curve>;
using wire_candidate = dravel_snap_candidate<dravel_wire>;

// What a try tells `examine`. `stop` gives up the farther candidates; `go_on` also follows a merge
// that succeeded, so one end can be joined to several lines in a single search.
enum class verdict { go_on, stop };

// Passed by value to the functions that snap an end, so `side_by_side` and `cut_edges` last for
// the search of one end. `xyz` is read once, when the object is built; `slot()` and `point()` look
// up the line's global point at each call, so they give the one the end has at that moment.
template <class Line>
struct snapped_end {
  Line& line;
  int end;
  vec3 xyz = line.at_end(end).xyz;
  bool side_by_side = false;  // a line runs alongside this one: a case for identification, not for snapping
  // Ids of the edges with several live curves that were already let through for cutting at this
  // end.
  vx_int_set cut_edges;

  dravel_model& model() const { return dravel_model_of(line); }
  int slot() const { return line.ends[end].global_point; }
  dravel_global_point& point() const { return dravel_global_point_at(line, end); }

  void merge_with(const auto& other, int other_end) const {
    dravel_global_points_collapse(model(), slot(), other.ends[other_end].global_point);
  }
  // An edge of several faces is met once through each of them.
  bool is_first_cut_of(const dravel_global_curve& edge) { return edge.live_count == 1 || cut_edges.add(edge.id); }
};

using curve_end = snapped_end<dravel_curve>;
using wire_end = snapped_end<dravel_wire>;

// ---- Search ----

dravel_projection project_within_tolerance(const auto& line, vec3 xyz) {
  // The tolerance is that of the line projected onto, not of the line whose end is being snapped,
  // so two lines can answer differently for one point.
  const double tolerance2 = vx_square(dravel_sewing_tolerance(line));
  const dravel_projection nearest = dravel_polyline_project(line, xyz, tolerance2);
  // Equality counts: with a tolerance of 0.5, a squared distance of 0.25 is kept and 0.26 is not.
  // A default projection stands for "nothing in reach"; callers recognise it by a `distance2` that
  // is not below `vx_infinity`.
  return nearest.distance2 <= tolerance2 ? nearest : dravel_projection{};
}

// Only curves can be required.
bool is_eligible(const dravel_curve* curve) { return curve && !dravel_is_protected(*curve); }
bool is_eligible(const dravel_wire* wire) { return wire != nullptr; }

// The eligible lines that `pick` finds for a slot and that pass within their tolerance of a point, nearest first.
template <class Line, class Pick>
vx_vector<dravel_snap_candidate<Line>> find_candidates(dravel_model& model, vec3 xyz, Pick pick) {
  vx_vector<dravel_snap_candidate<Line>> candidates;
  for (const int slot : dravel_lines_near(model, xyz)) {
    Line* line = pick(slot);
    // `pick` may return null for a slot it does not want; the test for eligibility drops it before
    // the line is dereferenced.
    if (!is_eligible(line)) continue;
    const dravel_projection nearest = project_within_tolerance(*line, xyz);
    if (nearest.distance2 < vx_infinity) candidates.push_back({line, nearest});
  }
  // The order matters: a try that answers `stop` keeps the farther lines from being considered.
  dravel_snap_candidates_sort(candidates);
  return candidates;
}

// Tries the candidates until one says stop, and marks the point with the outcome.
template <class Line, class Candidates, class Try>
void examine(snapped_end<Line>& e, const Candidates& candidates, Try try_candidate) {
  // With no candidate the point keeps the marks it had, so it is not recorded as examined.
  if (candidates.empty()) return;
  for (const auto& candidate : candidates) {
    if (try_candidate(candidate) != verdict::go_on) break;
  }
  // The point is looked up after the tries, not before, since a merge may have changed it. A
  // single line found running alongside is enough to get the point deferred, even when other
  // candidates were snapped to.
  e.point().marks = e.side_by_side ? dravel_marks{dravel_mark::deferred, dravel_mark::revisit}
                                   : dravel_marks{dravel_mark::examined, dravel_mark::settled};
}

// ---- Locality: the place to which an end would snap must project back next to that end ----

struct back_projection {
  vec3 from;
  // A plain pointer to the nearest line so far, a curve or a wire; the lines must outlive this
  // object.
  std::variant<const dravel_curve*, const dravel_wire*> line;
  dravel_projection nearest;

  // The end's own line is the first answer, so another line replaces it only when strictly nearer;
  // on a tie the own line stays. If it is out of its tolerance, the first line in reach takes
  // over.
  back_projection(vec3 xyz, const auto& own) : from(xyz), line(&own), nearest(project_within_tolerance(own, xyz)) {}

  void offer(const auto& other) {
    const dravel_projection found = project_within_tolerance(other, from);
    if (found.distance2 < nearest.distance2) line = &other, nearest = found;
  }
  bool found() const { return nearest.distance2 < vx_infinity; }
};

// `on_length(end, length)` hears of a snap that is local by its length along the line.
template <class Line, class Along, class OnLength>
bool is_local(snapped_end<Line>& e, const Along& line, dravel_position at, OnLength on_length) {
  // Both ends are looked at, since a closed line can have the same point at each. A line with
  // neither end at the point is not local, and does not count as running alongside either.
  bool local = false;
  for (const int end : dravel_ends) {
    if (dravel_global_point_at(line, end).id != e.point().id) continue;
    const dravel_position tip = dravel_end_position(line, end);
    // Less than half a segment from the tip is local whatever the length: from a tip at fraction
    // 0, a place at 0.4 of the same segment passes here, while one at 0.6 has its arc length
    // measured.
    if (at.segment == tip.segment && std::abs(at.fraction - tip.fraction) < 0.5) {
      local = true;
      continue;
    }
    // The two positions are handed over in their order along the line, so the tip comes first at
    // end 0 and last at end 1.
    const double length = end == 0 ? dravel_curve_arc_length(line, tip, at) : dravel_curve_arc_length(line, at, tip);
    // The smaller bound wins. With a tolerance of 0.5, a line of length 10 allows min(3, 0.5) =
    // 0.5, and one of length 1 allows min(0.3, 0.5) = 0.3.
    if (length < std::min(kLocalShare * line.xyz_length, dravel_sewing_tolerance(line))) {
      on_length(end, length);
      local = true;
    } else {
      // Stays set even if the other end of the line turns out local, so a snap can go ahead and
      // its point still be marked for another visit.
      e.side_by_side = true;
    }
  }
  return local;
}

// Projects the place on the candidate back onto the end's own curve and the boundary curves of the
// other faces at its point, and asks whether the nearest of these leads to the end within a short
// way.
bool snaps_locally(curve_end& e, const curve_candidate& candidate, int rank) {
  const dravel_face& target = *candidate.line->face;
  back_projection back(dravel_xyz_at(*candidate.line, candidate.nearest.position), e.line);
  for (const int slot : dravel_lines_near(e.model(), back.from)) {
    const dravel_curve* other = e.model().live_curve_in_space_of(slot);
    // The target's own curves are left out: the place lies on one of them, so they would win the
    // projection and say nothing about the end.
    if (other && other != &e.line && other->face != &target && other->flags.any(dravel_curve_flag::boundary) &&
        e.point().faces.contains(other->face->number)) {
      back.offer(*other);
    }
  }
  // The variant holds a curve here, because both the end's own line and the lines offered above
  // are curves.
  const dravel_curve& best = *std::get<const dravel_curve*>(back.line);
  if (!back.found()) {
    dravel_info(best, 70, "no invp %ld %e\n", best.face->number, back.nearest.distance2);
    return false;
  }
  // The callback only traces; the outcome is that of `is_local`. `rank` is passed down for this
  // message alone.
  return is_local(e, best, back.nearest.position, [&](int end, double length) {
    dravel_trace(best,
                 end == 0 ? " soa0 @%ld -> %ld (%ld) (%ld %ld %ld | %e %e %e) \n"
                          : " soa1 @%ld -> %ld (%ld) (%ld %ld %ld | %e %e %e) \n",
                 e.line.face->number, target.number, best.face->number, best.first, rank, best.last, length,
                 best.xyz_length, dravel_sewing_tolerance(best));
  });
}

// Whether the edge of `other` is listed at either end point of `curve`.
bool touches(const dravel_curve& curve, const dravel_curve& other) {
  return dravel_global_point_at(curve, 0).curves.contains(other.global_curve) ||
         dravel_global_point_at(curve, 1).curves.contains(other.global_curve);
}
// Lets the template below treat both kinds of candidate alike; with a wire as candidate no curve
// is left out.
bool touches(const dravel_curve&, const dravel_wire&) { return false; }

// For a wire's end the way back may lead over wires as well as curves, whatever faces they belong
// to. The wire itself is the starting answer, and the candidate is left out.
template <class Target>
bool snaps_locally(wire_end& e, const dravel_snap_candidate<Target>& candidate) {
  back_projection back(dravel_xyz_at(*candidate.line, candidate.nearest.position), e.line);
  for (const int slot : dravel_lines_near(e.model(), back.from)) {
    if (slot == e.line.global_curve || slot == candidate.line->global_curve) continue;
    // One slot can hold a curve and a wire at once, and then both are offered.
    const auto [curve, wire] = e.model().global_curve_lists[slot];
    if (wire) back.offer(*wire);
    // A curve that ends on the candidate comes close to the place through the candidate itself, so
    // it would hide the line that leads to the end.
    if (curve && !touches(*curve, *candidate.line)) back.offer(*curve);
  }
  if (!back.found()) {
    dravel_info(e.line, 70, "no winvp %ld %e\n", e.line.global_curve, back.nearest.distance2);
    return false;
  }
  // The nearest line may be of either type, hence the visit; nothing is traced for a local snap,
  // so the callback is empty.
  return std::visit([&](auto* best) { return is_local(e, *best, back.nearest.position, [](int, double) {}); },
                    back.line);
}

// ---- Where on the candidate ----

// The end of the candidate that a curve's end goes to; none when it falls inside.
std::optional<int> vertex_for(const curve_end& e, const curve_candidate& candidate) {
  const dravel_curve& curve = *candidate.line;
  const dravel_position at = candidate.nearest.position;
  for (const int end : dravel_ends) {
    const dravel_position tip = dravel_end_position(curve, end);
    // An end is considered only when the nearest place lies in the segment next to it; a place in
    // any other segment leads to a cut.
    if (at.segment != tip.segment) continue;
    const bool near =
        curve.points.size() > 2 && distance2(curve.at_end(end).xyz, e.xyz) < kVertexReach * curve.xyz_length;
    // On a curve of one segment both ends are in question: fraction 0.4 gives end 0 and 0.6 gives
    // end 1, while exactly 0.5 gives neither by this test.
    if (near || std::abs(at.fraction - tip.fraction) < 0.5) return end;
  }
  return std::nullopt;
}

// A wire's end goes to a vertex from anywhere on the segment next to it.
template <class Target>
std::optional<int> vertex_for(const wire_end&, const dravel_snap_candidate<Target>& candidate) {
  const auto [segment, fraction] = candidate.nearest.position;
  // A line of one segment is on both the first and the last, and the fraction decides: 0.6 gives
  // end 1, 0.5 gives end 0. On a longer line, fraction 0.1 of the last segment still gives end 1.
  const bool on_first = segment == candidate.line->first, on_last = segment == candidate.line->last - 1;
  if (on_last && (!on_first || fraction > 0.5)) return 1;
  return on_first ? std::optional(0) : std::nullopt;
}

// The traces take the arguments given, then whether the curve has a required discretisation.
bool may_cut(const dravel_curve& curve, const char* refusal, const char* warning, auto... faces) {
  if (curve.flags.none(dravel_curve_flag::required, dravel_curve_flag::internal_point)) return true;
  // The option chooses between refusing with one message and cutting anyway with the other. Both
  // formats receive the same arguments, so their placeholders must agree.
  const bool respected = dravel_options_of(curve).has(dravel_entity_option::respect_required);
  dravel_info(curve, 20, respected ? refusal : warning, faces...,
              curve.flags.any(dravel_curve_flag::required_discretization));
  return !respected;
}

// Formats for `is_ready_to_cut`. `impossible` and `shared` start with the point's id, which
// `repeated` does not take; all three end with the two faces and the number of live curves.
struct cut_traces {
  int verbosity;
  const char *impossible, *shared, *repeated;
};

constexpr cut_traces kSewingTraces{20, "hotpla %ld @%ld->%ld (%ld)\n", "hotp %ld @%ld->%ld (%ld)\n",
                                   "hotpabt @%ld->%ld (%ld)\n"};
constexpr cut_traces kSliverTraces{dravel_trace_verbosity, "slv hotpla %ld @%ld->%ld (%ld)\n",
                                   "slv hotp %ld @%ld->%ld (%ld)\n", "slv hotpabt @%ld->%ld (%ld)\n"};

bool is_ready_to_cut(curve_end& e, const dravel_curve& curve, const cut_traces& traces) {
  const dravel_global_curve& edge = dravel_global_curve_of(curve);
  const auto trace = [&](const char* format, auto... leading) {
    dravel_info(curve, traces.verbosity, format, leading..., e.line.face->number, curve.face->number, edge.live_count);
  };
  // Tested before the edge is recorded as cut: a curve that cannot be cut must not use up the one
  // cut its edge is allowed from this end.
  if (!dravel_edge_can_be_cut(curve, e.xyz)) {
    trace(traces.impossible, e.point().id);
    return false;
  }
  // A shared edge is reported but not refused.
  if (edge.live_count != 1) trace(traces.shared, e.point().id);
  // This call also records the edge. If three curves share it and each comes up as a candidate,
  // the first gets through and the other two end at the message below.
  if (e.is_first_cut_of(edge)) return true;
  trace(traces.repeated);
  return false;
}

// ---- Curve ends ----

double shortest_curve_at(const dravel_model& model, const dravel_global_point& point) {
  // Stays infinite when no curve qualifies, so that a minimum with the candidate's length gives
  // the candidate's length.
  double shortest = vx_infinity;
  for (const int slot : point.curves) {
    const dravel_curve* curve = model.live_curve_in_space_of(slot);
    if (curve && !curve->is_internal_point()) shortest = std::min(shortest, curve->xyz_length);
  }
  return shortest;
}

// A seam or a refused curve ends the search for this end, whereas an edge that is not ready to be
// cut merely passes the turn to the next candidate.
verdict cut_curve_at(curve_end& e, const dravel_curve& curve) {
  const int own_face = e.line.face->number, other_face = curve.face->number;
  if (curve.flags.any(dravel_curve_flag::seam)) {
    dravel_info(curve, 20, " seamprojrej @%ld->%ld\n", own_face, other_face);
    return verdict::stop;
  }
  if (!may_cut(curve, " Rejecting projection on a required entity @%ld->%ld (%ld) \n",
               " projection on a required entity @%ld->%ld (%ld) \n", own_face, other_face)) {
    return verdict::stop;
  }
  if (is_ready_to_cut(e, curve, kSewingTraces)) dravel_cut_edge(curve, e.xyz, e.slot(), dravel_is_discrete(e.line));
  return verdict::go_on;
}

// Two free curves of one face that meet within the tolerance away from their common points are the two lips of a slit
// in it, which sewing closes as it would between two faces; elsewhere an end does not snap onto its own face again.
bool are_lips(const curve_end& e, const dravel_curve& curve) {
  // Both edges must be free, that is, have one live curve each, and the candidate must not already
  // end at the point: neighbours along the outline meet there without being a slit.
  return curve.face == e.line.face && dravel_global_curve_of(curve).live_count == 1 &&
         dravel_global_curve_of(e.line).live_count == 1 && !dravel_ends_at(curve, e.point().id);
}

// Whether every edge that ends at the point was shared by two faces before the sewing: the surface is closed around
// it, and joining it to another curve would pinch the surface there.
bool is_closed_around(const curve_end& e) {
  const dravel_model& model = e.model();
  for (const int slot : e.point().curves) {
    const dravel_curve* curve = model.live_curve_in_space_of(slot);
    // Slots without a live curve in space are passed over, so a point with none of them counts as
    // closed.
    if (curve && !dravel_was_manifold_before_sewing(model, dravel_global_curve_of(*curve))) return false;
  }
  return true;
}

verdict snap_onto_curve(curve_end& e, const curve_candidate& candidate, double shortest, int rank) {
  const dravel_curve& curve = *candidate.line;
  // A face that already reaches the point is skipped without ending the search, so a farther
  // candidate on another face can still be taken.
  if (!are_lips(e, curve) && e.point().faces.contains(curve.face->number)) return verdict::go_on;
  // With 2 as the shortest curve at the point and a candidate of length 5, the reach is 0.01 * 2 =
  // 0.02. The squared distance is held against 0.0004, so an end 0.03 away (0.0009) stops the
  // search.
  if (dravel_global_curve_of(curve).live_count > 1 &&
      candidate.nearest.distance2 > vx_square(kSharedEdgeReach * std::min(shortest, curve.xyz_length))) {
    dravel_info(curve, 20, " nmsr : %e : %e %e \n", candidate.nearest.distance2, vx_square(shortest),
                vx_square(curve.xyz_length));
    return verdict::stop;
  }
  if (!snaps_locally(e, candidate, rank)) return verdict::stop;
  // A closed point is still let through when the sewing would bring duplicate faces together;
  // otherwise this candidate alone is passed over.
  if (is_closed_around(e) &&
      !dravel_sewing_brings_duplicates(e.model(), e.point().faces, dravel_global_curve_of(curve).faces)) {
    dravel_trace(curve, " pinch rejected @%ld->%ld \n", e.line.face->number, curve.face->number);
    return verdict::go_on;
  }
  const std::optional<int> vertex = vertex_for(e, candidate);
  if (!vertex) return cut_curve_at(e, curve);
  // The search goes on after a merge, so the point can also be joined to the curves of further
  // faces that pass here.
  e.merge_with(curve, *vertex);
  return verdict::go_on;
}

void snap_curve_end(curve_end e) {
  const auto candidates = find_candidates<dravel_curve>(e.model(), e.xyz, [&](int slot) {
    return slot != e.line.global_curve ? e.model().live_curve_in_space_of(slot) : nullptr;
  });
  // Measured once, before any candidate is tried, so merges and cuts made during the search do not
  // shift the reach on shared edges.
  const double shortest = shortest_curve_at(e.model(), e.point());
  int rank = 0;
  examine(e, candidates,
          [&](const curve_candidate& candidate) { return snap_onto_curve(e, candidate, shortest, rank++); });
}

// ---- Wire ends ----

void snap_wire_end_to_wires(wire_end e) {
  const auto candidates = find_candidates<dravel_wire>(
      e.model(), e.xyz, [&](int slot) { return slot != e.line.global_curve ? e.model().wire_of(slot) : nullptr; });
  examine(e, candidates, [&](const wire_candidate& candidate) {
    if (!snaps_locally(e, candidate)) return verdict::stop;
    // A place inside the other wire changes nothing: wires are joined at their ends and are not
    // cut here.
    if (const auto vertex = vertex_for(e, candidate)) e.merge_with(*candidate.line, *vertex);
    return verdict::go_on;
  });
}

verdict attach_to_curve(wire_end& e, const curve_candidate& candidate) {
  const dravel_curve& curve = *candidate.line;
  // The end's point already belongs to this curve's face, so there is nothing to attach on it.
  if (e.point().faces.contains(curve.face->number)) return verdict::go_on;
  if (!snaps_locally(e, candidate)) return verdict::stop;
  if (const auto vertex = vertex_for(e, candidate)) {
    e.line.ends[e.end].flags.set(dravel_end_flag::attached);
    e.merge_with(curve, *vertex);
    return verdict::go_on;
  }
  // The seam is tested first, so a seam stops the search without the message about required
  // entities.
  if (curve.flags.any(dravel_curve_flag::seam) ||
      !may_cut(curve, " wRejecting projection on a required entity %ld (%ld) \n",
               " wprojection on a required entity %ld (%ld) \n", curve.face->number)) {
    return verdict::stop;
  }
  if (!dravel_edge_can_be_cut(curve, e.xyz)) return verdict::go_on;
  // Unlike a merge, which lets the search continue, a cut attaches the end and finishes its
  // search.
  dravel_cut_edge(curve, e.xyz, e.slot(), false);
  e.line.ends[e.end].flags.set(dravel_end_flag::attached);
  return verdict::stop;
}

void snap_wire_end_to_curves(wire_end e) {
  // An end that was attached to a curve before is not searched again, whatever the marks of its
  // point say.
  if (e.line.ends[e.end].flags.any(dravel_end_flag::attached)) return;
  const auto candidates =
      find_candidates<dravel_curve>(e.model(), e.xyz, [&](int slot) { return e.model().live_curve_in_space_of(slot); });
  examine(e, candidates, [&](const curve_candidate& candidate) { return attach_to_curve(e, candidate); });
}

void snap_wire_ends(dravel_model& model, void (*snap)(wire_end)) {
  for (dravel_wire& wire : model.all_wires()) {
    for (const int end : dravel_ends) {
      // The marks are read just before each end is handled, so when several wires meet at a point,
      // what the first one left there decides whether the next is due.
      if (dravel_is_due(dravel_global_point_at(wire, end).marks, dravel_mark::deferred)) snap({wire, end});
    }
  }
  dravel_end_pass(model.global_points);
}

// ---- Sliver ends ----

void trace_sliver_merge(const curve_end& e, const dravel_curve& curve, int vertex) {
  const vec3 to = curve.at_end(vertex).xyz;
  dravel_trace(
      curve,
      vertex == 0 ? "slv xyzp clps1 did %i cid %i  pids %i %i \n" : "slv xyzp clps2 did %i cid %i  pids %i %i \n",
      e.line.global_curve, dravel_global_curve_of(e.line).id, e.point().id, dravel_global_point_at(curve, vertex).id);
  dravel_trace(curve, "slv %e %e %e,  %e %e %e \n", e.xyz.x, e.xyz.y, e.xyz.z, to.x, to.y, to.z);
}

// Works across a single face and without `examine`: there is no locality test, and the point's
// marks are neither read nor set. The errors of a cut go back to the caller.
vx_status snap_sliver_end(curve_end e) {
  const auto across_face = [&](int slot) {
    dravel_curve* curve = e.model().live_curve_in_space_of(slot);
    // Curves that end at the point are not across the face from it; this also rules out the end's
    // own curve.
    const bool usable = curve && curve->face == e.line.face && !dravel_ends_at(*curve, e.point().id) &&
                        curve->flags.none(dravel_curve_flag::seam, dravel_curve_flag::internal_point);
    return usable ? curve : nullptr;
  };
  for (const curve_candidate& candidate : find_candidates<dravel_curve>(e.model(), e.xyz, across_face)) {
    const dravel_curve& curve = *candidate.line;
    if (const auto vertex = vertex_for(e, candidate)) {
      // Traced before the merge, because the message gives the ids of the two points as they are
      // while still separate.
      trace_sliver_merge(e, curve, *vertex);
      e.merge_with(curve, *vertex);
    } else if (is_ready_to_cut(e, curve, kSliverTraces)) {
      const dravel_edge_cut cut = dravel_cut_edge(curve, e.xyz, e.slot(), false);
      if (!cut.sound) return VX_ERROR;
      // A cut that made pieces finishes this end; one that made none lets the next candidate be
      // tried.
      if (cut.pieces > 0) break;
    }
  }
  return VX_OK;
}

}  // namespace

void dravel_snap_curve_ends(dravel_model& model, dravel_marks skipped) {
  // The search compares squared distances, so a tolerance whose square overflows cannot bound it:
  // 1e200 is finite but its square is infinite. Such a tolerance switches the step off.
  if (std::isinf(vx_square(model.session->sewing_tolerance))) return;
  dravel_work_poll poll(*model.session);
  for (const dravel_face& face : model.live_faces()) {
    // Polled between faces, so a face that was begun is finished, and the pass is still closed
    // below.
    if (poll.stopped()) break;
    for (dravel_curve& curve : face.live_curves_in_space()) {
      if (dravel_is_protected(curve)) continue;
      for (const int end : dravel_ends) {
        if (dravel_is_due(dravel_global_point_at(curve, end).marks, skipped)) snap_curve_end({curve, end});
      }
    }
  }
  dravel_end_pass(model.global_points);
}

void dravel_snap_wire_ends_to_wires(dravel_model& model) {
  if (!std::isinf(vx_square(model.session->sewing_tolerance))) snap_wire_ends(model, snap_wire_end_to_wires);
}

void dravel_snap_wire_ends_to_curves(dravel_model& model) {
  if (!std::isinf(vx_square(model.session->sewing_tolerance))) snap_wire_ends(model, snap_wire_end_to_curves);
}

// Looks at both ends of every unprotected live curve of the faces flagged as slivers, at each call
// and whatever their marks. The first failure returns at once, and the snaps made before it stay
// in the model.
vx_status dravel_snap_sliver_ends(dravel_model& model) {
  const double tolerance = model.session->sliver_patches_tolerance;
  if (std::isinf(vx_square(tolerance))) return VX_OK;
  for (const dravel_face& face : model.live_faces()) {
    if (face.flags.none(dravel_face_flag::sliver)) continue;
    dravel_trace(face, "slv xyzp fid %i eps %e sqeps %e \n", face.number, tolerance, vx_square(tolerance));
    for (dravel_curve& curve : face.live_curves_in_space()) {
      if (dravel_is_protected(curve)) continue;
      for (const int end : dravel_ends) VX_TRY(snap_sliver_end({curve, end}));
    }
  }
  return VX_OK;
}
