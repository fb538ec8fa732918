/*
 * Gives every curve, wire and end its slot in the model-wide tables and answers the questions that
 * depend on them, such as whether two curves may become one. Initialisation runs in a fixed order:
 * face numbers, global curves, global points, then each face's own points, as each step stores
 * numbers made by an earlier one. Merges later join entries of these tables through the `absorb`
 * methods, while removals only lower live counts and leave the curve listed. Long loops poll the
 * session and leave early when it is interrupted, so a table may be incomplete until the caller's
 * own poll ends the run.
 */
#include "dravel/edit/face_removal.h"
#include "dravel/model/model.h"
#include "dravel/periodicity/periodicity.h"

namespace {

// A micro curve covers less than this share of the space that its face covers per unit of uv.
constexpr double kMicroStretch = 0.001;

void insert_all(vx_int_set& set, const vx_int_set& other) {
  for (const int key : other) set.insert(key);
}

// The walk goes face by face in curve order, which fixes the order of the slots given out. It
// cannot be cut short: a visitor that wants to stop has to return at once for each remaining
// curve.
template <class Visit>
void for_each_curve(const dravel_model& model, Visit visit) {
  for (dravel_face& face : model.all_faces()) {
    for (dravel_curve& curve : face.all_curves()) visit(curve);
  }
}

dravel_global_curve& add_global_curve(dravel_model& model, dravel_global_curve_owner owner) {
  dravel_global_curve& entry = model.global_curves.add();
  // The owner list has to grow together with the table, so new global curves must be added through
  // here.
  model.global_curve_lists.push_back(owner);
  entry.live_count = 1;
  return entry;
}

void record_input_edge(dravel_model& model, int key, int input_id) {
  // Without an input id nothing is stored, and dravel_curves_identify then reads 0 and takes the
  // origin as unknown.
  if (input_id == 0) return;
  model.edge_input_ids.set(key, input_id);
  model.input_edge_curves.set(input_id, key);
}

void dravel_global_curves_build(dravel_model& model) {
  model.global_curves.clear();
  // One empty owner comes first, so the first curve added has its owner at position 1.
  model.global_curve_lists.assign(1, {});
  // These maps hold keys derived from the old slots, so they are emptied along with the table.
  for (vx_int_map* map : {&model.edge_input_ids, &model.input_edge_curves, &model.removed_edge_uses}) map->clear();

  // A stop leaves the rest unnumbered: the run fails at the poll that follows.
  dravel_work_poll poll(*model.session);
  for_each_curve(model, [&](dravel_curve& curve) {
    if (poll.stopped()) return;
    curve.key = curve.global_curve = dravel_global_curve_new(model, curve);
    if (curve.is_internal_point()) return;
    const vornix_cad_edge* edge = curve.cad_edge.get();
    // The minus sign keeps shared keys apart from slots: a curve in slot 12 with lsid 7 gets key
    // -7, and with lsid 0 keeps key 12. `global_curve` remains 12 in both cases.
    if (const int lsid = vx_get(vornix_cad_edge_get_lsid, edge)) curve.key = -lsid;
    const int sid = vx_get(vornix_cad_edge_get_sid, edge);
    // The sid is preferred as input id; the edge's own id serves only when the sid is 0.
    record_input_edge(model, curve.key, sid != 0 ? sid : vx_get(vornix_cad_edge_get_id, edge));
  });
  if (model.session->interrupted) return;
  for (dravel_wire& wire : model.all_wires()) {
    wire.key = wire.global_curve = add_global_curve(model, {.wire = &wire}).id;
    record_input_edge(model, wire.key, vx_get(vornix_cad_wire_get_id, wire.cad_wire.get()));
  }
}

// Numbers either the ordinary ends or the special ones, which come after them. A stop leaves the rest unnumbered: the
// run fails at the poll that follows.
void number_ends(dravel_model& model, bool special) {
  const auto number = [&](auto& line, bool closed_in_uv) {
    for (dravel_curve_end& end : line.ends) {
      // The test splits the ends between the two passes, so each is numbered once. If one end of
      // an open curve is artificial, that end waits for the second pass while the other is
      // numbered in the first; a curve closed in uv has both ends wait.
      if ((closed_in_uv || end.flags.any(dravel_end_flag::artificial)) != special) continue;
      dravel_global_point& point = model.global_points.add();
      point.special = special;
      point.curves.insert(line.global_curve);
      end.global_point = point.id;
    }
  };
  dravel_work_poll poll(*model.session);
  for_each_curve(model, [&](dravel_curve& curve) {
    if (!poll.stopped()) number(curve, curve.flags.any(dravel_curve_flag::closed_in_uv));
  });
  if (model.session->interrupted) return;
  for (dravel_wire& wire : model.all_wires()) number(wire, false);
}

// Several ends can carry one vertex id at this stage. Each of their points has its own entry in
// `point_vertex_ids`, but `vertex_id_points` has a single entry per id.
void record_vertex_ids(dravel_model& model, const std::array<dravel_curve_end, 2>& ends, std::array<int, 2> ids) {
  for (const int end : dravel_ends) {
    if (ids[end] == 0) continue;
    model.point_vertex_ids.set(ends[end].global_point, ids[end]);
    model.vertex_id_points.set(ids[end], ends[end].global_point);
  }
}

std::array<int, 2> extremity_ids(const dravel_curve& curve) {
  if (!curve.is_internal_point()) return vx_get(vornix_cad_edge_get_extremities, curve.cad_edge.get());
  const int id = vx_get(vornix_cad_point_get_id, curve.cad_point);
  // Both ends of an isolated point answer the same id, though they were given separate global
  // points.
  return {id, id};
}

// Equal extremity ids merge nothing yet: that is for the import of the input topology to decide.
void dravel_global_points_build(dravel_model& model) {
  model.global_points.clear();
  model.point_vertex_ids.clear();
  model.vertex_id_points.clear();
  number_ends(model, false);
  // Taken between the two passes, this counts the ordinary points alone; those numbered afterwards
  // are the special ones.
  model.natural_point_count = model.global_points.size();
  number_ends(model, true);
  // A stop leaves the points without their ids and faces: the run fails at the poll that follows.
  if (dravel_poll(*model.session) != VX_OK) return;

  dravel_work_poll poll(*model.session);
  for_each_curve(model, [&](dravel_curve& curve) {
    if (poll.stopped()) return;
    const auto ids = extremity_ids(curve);
    dravel_trace(model, "face (--%ld--) : %ld, edge %ld : oid1 : %ld, oid2 : %ld\n",
                 curve.flags.any(dravel_curve_flag::closed_in_uv), curve.face->number, curve.index + 1, ids[0], ids[1]);
    record_vertex_ids(model, curve.ends, ids);
    // Only curves add faces to their points; wires bound none, so the loop below records just
    // their vertex ids.
    for (const int end : dravel_ends) dravel_global_point_at(curve, end).faces.insert(curve.face->number);
  });
  if (model.session->interrupted) return;
  int wire_number = 0;
  for (const dravel_wire& wire : model.all_wires()) {
    const auto ids = vx_get(vornix_cad_wire_get_extremities, wire.cad_wire.get());
    dravel_trace(model, "wire %ld : oid1 : %ld, oid2 : %ld\n", ++wire_number, ids[0], ids[1]);
    record_vertex_ids(model, wire.ends, ids);
  }
}

// Compares the direction in which `a` leaves its start with those in which `b` leaves its start
// and its finish. If the cosines are 0.9 and -0.8 the curves run the same way and the answer is 1;
// swapped, it is -1. A tie answers 1.
int orientation_from_tangents(const dravel_curve& a, const dravel_curve& b) {
  // A direction needs a second live point at the end.
  if (a.point_count() < 2 || b.point_count() < 2) return 1;
  const auto leaving = [](const dravel_curve& curve, int end) {
    return curve.at_end(end, 1).xyz - curve.at_end(end).xyz;
  };
  const vec3 along_a = leaving(a, 0), forwards = leaving(b, 0), backwards = leaving(b, 1);
  // Coinciding points give a zero vector, which has no direction to normalise; the answer then
  // falls back to 1.
  if (norm(along_a) > 0 && norm(forwards) > 0 && norm(backwards) > 0) {
    const vec3 direction = normalized(along_a);
    return dot(direction, normalized(forwards)) >= dot(direction, normalized(backwards)) ? 1 : -1;
  }
  dravel_info(a, 20, "Unable to decide curve orientation (%e, %e, %e) !!\n", norm(along_a), norm(forwards),
              norm(backwards));
  return 1;
}

}  // namespace

void dravel_global_curve::absorb(const dravel_global_curve& other) {
  insert_all(faces, other.faces);
  // Faces are a set but uses are summed: two live uses by the same face leave one face and a live
  // count of 2.
  live_count += other.live_count;
}

void dravel_global_point::absorb(const dravel_global_point& other) {
  // Being a set, this lists a closed curve once, unlike the array of a face point, which lists it
  // once per end.
  insert_all(curves, other.curves);
  insert_all(faces, other.faces);
}

void dravel_model_initialise(dravel_model& model) {
  int number = 0;
  // Numbers come first because the global curves and points record their faces by number.
  for (dravel_face& face : model.all_faces()) face.number = ++number;
  // A stop leaves the model half set up: the run fails at the poll that follows.
  if (dravel_poll(*model.session) != VX_OK) return;
  dravel_global_curves_build(model);
  if (dravel_poll(*model.session) != VX_OK) return;
  dravel_global_points_build(model);
  if (dravel_poll(*model.session) != VX_OK) return;
  dravel_work_poll poll(*model.session);
  for (dravel_face& face : model.all_faces()) {
    if (poll.stopped()) return;
    // This has to follow the global curves, whose slots are copied into each face point.
    dravel_face_points_build(face);
  }
  model.initial_global_curve_count = model.global_curves.size();

  // Removal waits until every face has its points, since removing a curve lowers live counts at
  // its face points and at its global curve.
  for (dravel_face& face : model.live_faces()) {
    if (face.flags.none(dravel_face_flag::unrecovered_end)) continue;
    vx_tolerate(dravel_face_remove(face, dravel_removal_reason::unrecoverable_curves));
    ++model.statistics.removed_collapsed_faces;
  }
}

// The caller must store the answer in the curve. A curve that is already removed starts with a
// live count of 0.
int dravel_global_curve_new(dravel_model& model, dravel_curve& curve) {
  dravel_global_curve& entry = add_global_curve(model, {.curve = &curve});
  entry.faces.insert(curve.face->number);
  entry.live_count = curve.is_live();
  return entry.id;
}

// The curve needs its global slot beforehand, and the caller stores the answer in the end
// concerned.
int dravel_global_point_new(dravel_model& model, const dravel_curve& curve) {
  dravel_global_point& point = model.global_points.add();
  point.curves.insert(curve.global_curve);
  point.faces.insert(curve.face->number);
  return point.id;
}

int dravel_global_points_merge(dravel_model& model, int a, int b) {
  auto& points = model.global_points;
  const bool a_is_vertex = model.point_vertex_ids.contains(points.id(a));
  // When both points or neither carry a vertex id, the table is left to choose which one absorbs
  // the other. Otherwise the one with the id is passed first, as the ids are looked up by entry.
  if (a_is_vertex == model.point_vertex_ids.contains(points.id(b))) return points.merge(a, b);
  return a_is_vertex ? points.merge_into(a, b) : points.merge_into(b, a);
}

// Answers how many live uses the global curve has left: with two before, the answer is 1. Removing
// a curve twice changes nothing and answers 0, so 0 alone does not prove that this call took the
// last use. The curve stays in every list, and readers must test is_live.
int dravel_curve_remove(dravel_curve& curve) {
  if (!curve.is_live()) return 0;
  dravel_trace(curve, "ermv @%ld (%ld %ld) (%ld %ld)\n", curve.face->number, curve.ends[1].face_point,
               curve.ends[0].face_point, dravel_face_point_at(curve, 1).id, dravel_face_point_at(curve, 0).id);
  curve.flags.set(dravel_curve_flag::removed);
  // A closed curve with both ends at one point lowers that count by 2.
  for (const int end : dravel_ends) --dravel_face_point_at(curve, end).curve_count;
  return --dravel_global_curve_of(curve).live_count;
}

bool dravel_curves_identify(const dravel_curve& a, const dravel_curve& b) {
  const dravel_model& model = dravel_model_of(a);
  const dravel_options& options = dravel_options_of(model);
  if (dravel_is_protected(a) || dravel_is_protected(b)) return false;
  // The flags are intersected, so the input ids matter only when both curves have an imposed
  // discretisation.
  if ((a.flags & b.flags).none(dravel_curve_flag::required_discretization)) return true;

  // Looked up by key and not by slot, so fragments of one use share their input id. Ids 4 and 9
  // are refused unless the input topology is discarded; an unknown id refuses nothing.
  const int input_a = model.edge_input_ids.get(a.key), input_b = model.edge_input_ids.get(b.key);
  if (input_a == 0 || input_b == 0 || input_a == input_b) return true;
  const bool allowed = options.has(dravel_process_option::discard_input_topology);
  dravel_info(
      model, 5,
      allowed ? " Warning : identification of two discretized edges with different original ids between %ld and %ld \n"
              : " Rejecting identification of two discretized edges with different original ids between %ld and %ld \n",
      a.face->number, b.face->number);
  return allowed;
}

// Meant for curves that join the same global points: differing starts answer -1 without a check
// that the ends match crosswise. On closed curves the starts agree whichever way they run, so the
// tangents decide.
int dravel_curves_same_orientation(const dravel_curve& a, const dravel_curve& b) {
  if (dravel_global_point_at(a, 0).id != dravel_global_point_at(b, 0).id) return -1;
  return dravel_is_closed_in_space(a) ? orientation_from_tangents(a, b) : 1;
}

bool dravel_curve_is_micro(const dravel_curve& curve) {
  if (curve.is_internal_point()) return true;
  const dravel_face& face = *curve.face;
  // Both lengths are divisors below. Written as a negated test, it also turns away values that are
  // not numbers.
  if (!(curve.uv_length > 0 && face.uv_diagonal > 0)) return false;

  const dravel_options& options = dravel_options_of(face);
  const bool removing_sliver = options.is_removing_slivers() && face.flags.any(dravel_face_flag::sliver);
  // Being short is not enough; the curve must also be short for its run in uv. On a face with
  // diagonal 100 and uv diagonal 1 the limit is 0.1, so a curve of length 0.01 over 0.5 in uv has
  // ratio 0.02 and passes this second test.
  return curve.xyz_length < (removing_sliver ? options.sliver_patches_tolerance : options.sewing_tolerance) &&
         curve.xyz_length / curve.uv_length < kMicroStretch * face.diagonal / face.uv_diagonal;
}

bool dravel_face_has_input_periodicity(const dravel_face& face) {
  // A model without periodicity data answers false before the CAD face is queried.
  const auto& periodicity = face.model->periodicity;
  return periodicity && periodicity->face_ids.contains(vx_get(vornix_cad_face_get_id, face.cad_face.get()));
}

bool dravel_curve_has_input_periodicity(const dravel_curve& curve) {
  const auto& periodicity = dravel_model_of(curve).periodicity;
  // The edge is tested before its id is asked for, so isolated points and curves without an edge
  // answer false.
  return periodicity && curve.cad_edge &&
         periodicity->edge_ids.contains(vx_get(vornix_cad_edge_get_id, curve.cad_edge.get()));
}
