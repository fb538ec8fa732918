/*
 * Makes points and curves agree with the ids that the host gave. Points that lie on one use of an
 * edge are first carried to its other uses, then points of the same vertex are merged, tiny pieces
 * paired the wrong way round are collapsed, and finally the pieces of different uses are made one
 * edge. The order matters, because pieces are paired by the ids of their end points: the uses must
 * already be cut alike and their points merged. The first stage adds to its index of pieces as it
 * cuts; the later stages share a fresh one and look up live curves through it, so collapsed pieces
 * drop out.
 */
#include "dravel/topology/input_topology.h"

#include "dravel/edit/curve_collapse.h"
#include "dravel/edit/curve_split.h"
#include "dravel/model/polyline.h"

namespace {

// A created point this close to a curve's end, as a share of the face's uv diagonal, is that end.
constexpr double kEndTolerance = 1e-7;
// Only pieces up to this share of the face's diagonal can have been paired the wrong way round.
constexpr double kTinyPieceLength = 1e-5;
constexpr int kSubBuckets = 2;

// An input edge has one use per face, known by its key; splits cut a use into pieces that share the key.
struct input_edges {
  // If input edge 12 lies on two faces with keys 101 and 102, its row in `uses` holds both. Once
  // the use 101 has been split in two, row 101 of `pieces` holds two slots.
  vx_hash2_int_int uses{kSubBuckets};    // input edge id -> keys
  vx_hash2_int_int pieces{kSubBuckets};  // key -> global curve slots

  explicit input_edges(const dravel_model& model) {
    for (const dravel_face& face : model.live_faces()) {
      for (const dravel_curve& curve : face.live_curves_in_space()) {
        if (const int* input_id = model.edge_input_ids.find(curve.key)) uses.insert(*input_id, curve.key);
        pieces.insert(curve.key, curve.global_curve);
      }
    }
  }

  // Works on a copy, since erasing from the row itself would take the key out of the index.
  vx_int_array other_uses(const dravel_model& model, int key) const {
    vx_int_array keys = uses.row(model.edge_input_ids.get(key)).copy();
    std::erase(keys, key);
    return keys;
  }
};

// ---- Points that the repair of one face created on an edge that others share ----

struct created_point {
  int key = 0;  // of the use on which it was made
  vec3 xyz;
};

// Nothing when the point joins different uses, so that it lies on no single edge.
std::optional<created_point> describe_created_point(const dravel_model& model, const dravel_global_point& point) {
  created_point created;
  const dravel_face* reported = nullptr;
  bool artificial = false;
  for (const int slot : point.curves) {
    const dravel_curve* curve = model.live_curve_in_space_of(slot);
    if (!curve || curve->key == 0) continue;
    if (!reported) {
      const int end = dravel_global_point_at(*curve, 0).id == point.id ? 0 : 1;
      created.xyz = curve->at_end(end).xyz;
      artificial = curve->ends[end].flags.any(dravel_end_flag::artificial);
    }
    // The first live curve with a key sets the position, and that stays. The key can still change
    // from a positive to a negative one that comes later.
    if (!reported || (created.key > 0 && curve->key < 0)) {
      created.key = curve->key;
      reported = curve->face;
    }
    // An artificial end is exempt from this test and may join curves of different keys.
    if (!artificial && curve->key != created.key) {
      dravel_info(model, 20, " Warning : suspect definition for face %ld\n", reported->number);
      return std::nullopt;
    }
  }
  return created;
}

// There is no limit on the distance. The curve is unset when the key has no live piece, so the
// caller has to test it.
dravel_snap_candidate<dravel_curve> nearest_piece(const dravel_model& model, const input_edges& edges, int key,
                                                  vec3 xyz) {
  dravel_snap_candidate<dravel_curve> best;
  for (const int slot : edges.pieces.row(key)) {
    dravel_curve* curve = model.live_curve_in_space_of(slot);
    if (!curve) continue;
    const dravel_projection nearest = dravel_polyline_project(*curve, xyz);
    if (nearest.distance2 < best.nearest.distance2) best = {curve, nearest};
  }
  return best;
}

// Merges the point with an end of the curve when it lies there, and otherwise splits the curve at it.
vx_status carry_point_onto(dravel_curve& curve, const dravel_projection& nearest, int point, input_edges& edges) {
  dravel_model& model = dravel_model_of(curve);
  const dravel_position start = dravel_end_position(curve, 0), at = nearest.position,
                        finish = dravel_end_position(curve, 1);
  // The tolerance is a uv length: on a face with a uv diagonal of 50 it is 0.000005, and a point
  // 0.000002 from an end is merged with that end. The start is tested first and wins when both
  // ends are that near.
  const double tolerance = kEndTolerance * curve.face->uv_diagonal;
  const std::array uv_lengths{dravel_curve_uv_length_between(curve, start, at),
                              dravel_curve_uv_length_between(curve, at, finish)};
  for (const int end : dravel_ends) {
    if (uv_lengths[end] < tolerance) {
      dravel_global_points_merge(model, point, curve.ends[end].global_point);
      return VX_OK;
    }
  }
  // An edge that already has other members is not cut, as the cut would be made on this curve
  // alone. Merging with an end, tried above, remains possible for it.
  if (dravel_global_curve_of(curve).members.size() != 1) return VX_ERROR;

  dravel_info(
      model, 20, "Projecting created point to conform to original topology @%ld : %e : (%e, %e) (%e, %e) : (%e, %e)\n",
      curve.face->number, nearest.distance2, uv_lengths[0], dravel_curve_arc_length(curve, start, at), uv_lengths[1],
      dravel_curve_arc_length(curve, at, finish), tolerance, dravel_options_of(model).tiny_edge_length);
  const dravel_curve* part = dravel_curve_split(curve, at.segment, point, at.fraction, false, false);
  if (!part) {
    dravel_info(model, 5, "Can't split curve %ld for input topology recovering\n", curve.global_curve);
    return VX_ERROR;
  }
  // Without this entry, the next created point on the same use could not find the new piece as its
  // nearest.
  edges.pieces.insert(part->key, part->global_curve);
  return VX_OK;
}

vx_status dravel_conform_created_point(dravel_model& model, int point, input_edges& edges) {
  const auto created = describe_created_point(model, model.global_points[point]);
  if (!created) return VX_OK;
  // With uses 101, 102 and 103 of one edge, a point made on 101 is carried onto the nearest piece
  // of 102 and of 103. An edge with a single use needs nothing.
  for (const int key : edges.other_uses(model, created->key)) {
    const auto [curve, nearest] = nearest_piece(model, edges, key, created->xyz);
    if (curve) VX_TRY(carry_point_onto(*curve, nearest, point, edges));
  }
  return VX_OK;
}

bool is_created(const dravel_model& model, int slot) {
  const dravel_global_point& point = model.global_points[slot];
  const auto is_natural = [&](int member) { return member <= model.natural_point_count; };
  // One natural member is enough: a created point that was merged with a natural one no longer
  // counts as created.
  if (std::any_of(point.members.begin(), point.members.end(), is_natural)) return false;
  // A special point counts as created even when it has a vertex id.
  return point.special || !model.point_vertex_ids.contains(slot);
}

vx_status conform_created_points(dravel_model& model) {
  input_edges edges(model);
  // The count is saved before any curve is cut. It bounds this loop, and
  // dravel_adjust_import_topology later tells by it which points came afterwards.
  model.saved_global_point_count = model.global_points.size();
  for (int slot = model.natural_point_count + 1; slot <= model.saved_global_point_count; ++slot) {
    if (is_created(model, slot)) VX_TRY(dravel_conform_created_point(model, slot, edges));
  }
  return VX_OK;
}

// ---- Vertices and edges ----

void identify_input_vertices(dravel_model& model) {
  const auto& points = model.global_points;
  vx_int_map first_point_of_vertex;
  for (int slot = 1; slot <= points.size(); ++slot) {
    const int* vertex = model.point_vertex_ids.find(slot);
    if (!vertex) continue;
    // The map keeps the first slot seen for each vertex. If slots 4, 9 and 15 all have vertex 7,
    // then 9 is merged with 4, and 15 with 4 as well.
    const int first = first_point_of_vertex.value(first_point_of_vertex.insert(*vertex, slot));
    if (points.same(slot, first)) continue;
    dravel_info(model, 70, "Identifying points %ld(%ld) and %ld(%ld) oid %ld to conform to original topology \n", slot,
                points.id(slot), first, points.id(first), *vertex);
    dravel_global_points_merge(model, slot, first);
  }
}

struct counterpart {
  dravel_curve* curve = nullptr;
  double mean_distance2 = vx_infinity;
};

// The piece of another use that joins the points `ends` and stays nearest to the curve.
counterpart find_counterpart(const dravel_curve& curve, vx_pair ends, const input_edges& edges, int key,
                             const vx_int_set& taken = {}) {
  // End ids are compared sorted, so a piece that runs the other way is found too. The limit passed
  // to the distance is infinite because the mean is wanted here, not a verdict, and the caller may
  // get an empty result.
  counterpart best;
  for (const int slot : edges.pieces.row(key)) {
    dravel_curve* other = dravel_model_of(curve).live_curve_in_space_of(slot);
    if (!other || taken.contains(slot) || dravel_end_ids(*other).sorted() != ends.sorted()) continue;
    dravel_curve_gap gap;
    dravel_curve_distance_xyz(curve, *other, vx_infinity, dravel_curves_same_orientation(curve, *other), gap);
    if (gap.mean < best.mean_distance2) best = {other, gap.mean};
  }
  return best;
}

// Whether the topology pairs the ends of two curves the other way than their positions do.
bool is_crossed(const dravel_curve& piece, vx_pair ends, const dravel_curve& other) {
  const auto mismatch = [&](int other_start) {
    return distance2(other.at_end(other_start).xyz, piece.at_end(0).xyz) +
           distance2(other.at_end(1 - other_start).xyz, piece.at_end(1).xyz);
  };
  // Example: a piece runs from x = 0 to x = 1 with end ids 3 and 8, and the other has ids 3 and 8
  // but runs from x = 1 to x = 0. Pairing by id gives a mismatch of 1 + 1 = 2, the opposite
  // pairing gives 0, so they are crossed. Equal sums do not count as crossed.
  const int paired_start = dravel_end_ids(other) == ends ? 0 : 1;
  return mismatch(paired_start) > mismatch(1 - paired_start);
}

void collapse_if_crossed(dravel_curve& piece, const input_edges& edges) {
  const vx_pair ends = dravel_end_ids(piece);
  for (const int key : edges.other_uses(dravel_model_of(piece), piece.key)) {
    const dravel_curve* other = find_counterpart(piece, ends, edges, key).curve;
    if (other && is_crossed(piece, ends, *other) && dravel_curve_can_collapse(piece, false)) {
      // The ends are merged first so that the neighbours of the piece still meet once it is gone.
      // The counterpart had the same end ids, so its two ends become one point as well.
      dravel_merge_end_points(piece);
      dravel_curve_collapse(piece);
    }
  }
}

// Shortest first. A use that was never split has none.
vx_vector<dravel_curve*> tiny_pieces(const dravel_face& face, const input_edges& edges, int key) {
  vx_vector<dravel_curve*> pieces;
  if (edges.pieces.row(key).size() < 2) return pieces;
  for (const int slot : edges.pieces.row(key)) {
    dravel_curve* piece = face.model->live_curve_in_space_of(slot);
    // On a face with a diagonal of 200, pieces up to 0.002 long are taken.
    if (piece && piece->xyz_length <= kTinyPieceLength * face.diagonal) pieces.push_back(piece);
  }
  vx_heapsort_ascending(pieces, [](const dravel_curve* piece) { return piece->xyz_length; });
  return pieces;
}

void dravel_collapse_crossed_pieces(dravel_model& model, const input_edges& edges) {
  vx_int_set handled;
  for (const dravel_face& face : model.live_faces()) {
    for (const dravel_curve& curve : face.live_curves_in_space()) {
      // The pieces of a use share its key, so the use is dealt with when its first piece comes up.
      // Curves with key 0 belong to no use.
      if (curve.key == 0 || !handled.add(curve.key)) continue;
      for (dravel_curve* piece : tiny_pieces(face, edges, curve.key)) collapse_if_crossed(*piece, edges);
    }
  }
}

void identify(const dravel_curve& curve, const counterpart& found) {
  const dravel_curve& other = *found.curve;
  const int id = dravel_global_curve_of(curve).id, other_id = dravel_global_curve_of(other).id;
  // The ids are those of the merged edges, so curves that already share one are left as they are.
  if (id == other_id) return;
  dravel_info(curve, 40, "Identifying edges %ld(%ld/%ld) and %ld(%ld/%ld) to conform original topology (%e) \n",
              curve.global_curve, id, curve.face->number, other.global_curve, other_id, other.face->number,
              found.mean_distance2);
  dravel_global_curves_merge(dravel_model_of(curve), curve.global_curve, other.global_curve);
}

void dravel_identify_input_edges(dravel_model& model, const input_edges& edges) {
  // Holds the slots that have been a starting curve or a counterpart. If an edge has three uses of
  // one piece each, the first takes the other two, and these are skipped when their own faces are
  // reached. It also keeps one piece from being paired with two pieces of the same use.
  vx_int_set taken;
  for (const dravel_face& face : model.live_faces()) {
    for (const dravel_curve& curve : face.live_curves_in_space()) {
      if (!taken.add(curve.global_curve)) continue;
      for (const int key : edges.other_uses(model, curve.key)) {
        const counterpart found = find_counterpart(curve, dravel_end_ids(curve), edges, key, taken);
        if (!found.curve) continue;
        taken.insert(found.curve->global_curve);
        identify(curve, found);
      }
    }
  }
}

}  // namespace

vx_status dravel_import_input_topology(dravel_model& model) {
  const dravel_session& session = *model.session;
  VX_TRY(conform_created_points(model));
  VX_TRY(dravel_poll(session));
  // Built only after the created points have cut their curves, so that it lists the new pieces.
  // Merging vertices afterwards does not upset it, as it holds keys and slots but no point ids.
  const input_edges edges(model);
  VX_TRY(dravel_poll(session));
  identify_input_vertices(model);
  VX_TRY(dravel_poll(session));
  dravel_collapse_crossed_pieces(model, edges);
  VX_TRY(dravel_poll(session));
  dravel_identify_input_edges(model, edges);
  return VX_OK;
}
