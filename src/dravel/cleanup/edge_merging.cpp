// Removing the vertices that only cut a smooth edge in two.
#include "dravel/cleanup/cleanup.h"
#include "dravel/edit/curve_merge.h"

namespace {

using flag = dravel_curve_flag;
using curve_list = vx_vector<dravel_curve*>;
using curve_pair = std::array<dravel_curve*, 2>;

// Just below this cosine two directions are more than about 170 degrees apart, so a vertex may
// bend its edge by less than 10 degrees; a perfectly straight continuation gives -1.
constexpr double kCos170Degrees = -0.9848;

// Slots without a live curve are dropped here, though uses_per_edge still counts those that are
// wires. The order of point.curves is kept, so the front curve, which later serves as reference,
// is the first live one.
curve_list live_curves_at(const dravel_model& model, const dravel_global_point& point) {
  curve_list curves;
  for (const int slot : point.curves) {
    if (dravel_curve* curve = model.live_curve_of(slot)) curves.push_back(curve);
  }
  return curves;
}

// The pieces of each curve are compared over its whole length, not only those touching the point.
// The first nonzero tag met becomes the reference.
bool tags_agree(const curve_list& curves) {
  int reference = 0;
  for (const dravel_curve* curve : curves) {
    for (const dravel_curve_piece& piece : curve->pieces) {
      const int tag = vx_get(vornix_cad_edge_get_tag, piece.edge.get());
      if (reference == 0) reference = tag;
      if (tag == reference) continue;
      dravel_trace(*curve, "  tag rej : %ld %ld\n", reference, tag);
      return false;
    }
  }
  return true;
}

// One periodic face among those sharing the edge is enough to bar the curve, even when its own
// face is not periodic.
bool takes_part_in_periodicity(const dravel_curve& curve) {
  const dravel_model& model = dravel_model_of(curve);
  if (!model.periodicity) return false;
  const vx_int_set& faces = dravel_global_curve_of(curve).faces;
  return dravel_curve_has_input_periodicity(curve) || std::any_of(faces.begin(), faces.end(), [&](int number) {
           return dravel_face_has_input_periodicity(model.face(number));
         });
}

// Required and ridge curves are barred only under respect_required, while required_discretization
// bars always. The minimum of two points matters later: leaving_direction reads the neighbour of
// an end point.
bool may_be_merged(const dravel_curve& curve) {
  const bool respects_required = dravel_options_of(curve).has(dravel_entity_option::respect_required);
  return curve.flags.none(flag::internal_point, flag::degenerated, flag::required_discretization) &&
         !(respects_required && curve.flags.any(flag::required, flag::ridge)) && curve.point_count() >= 2 &&
         !dravel_is_closed_in_space(curve) && !takes_part_in_periodicity(curve);
}

// An empty list passes without touching front(). A point with only wires therefore gets through,
// but pairs_to_merge then finds no pairs to match its count and leaves it alone.
bool all_may_be_merged(const curve_list& curves) {
  return std::all_of(curves.begin(), curves.end(), [&](const dravel_curve* curve) {
    return may_be_merged(*curve) && curve->is_live_boundary() == curves.front()->is_live_boundary();
  });
}

// How many curves and wires each edge has at a point where exactly two meet with the same number; otherwise 0.
int uses_per_edge(const dravel_model& model, const dravel_global_point& point) {
  // Two edges that each border two faces give four curves counted 2 and 2, so the result is 2. A
  // third edge at the point makes the size 3 and the result 0. A wire slot raises the count even
  // when it has no live curve to pair.
  vx_int_map uses;
  for (const int slot : point.curves) {
    if (model.wire_of(slot) || model.live_curve_of(slot)) ++uses[model.global_curves.id(slot)];
  }
  return uses.size() == 2 && uses.value(1) == uses.value(2) ? uses.value(1) : 0;
}

bool is_tagged(const dravel_curve& curve, int end) { return curve.ends[end].flags.any(dravel_end_flag::tagged); }

// The ends at which two curves meet, unless a tag keeps their vertex.
std::optional<std::array<int, 2>> untagged_junction(const dravel_curve& a, const dravel_curve& b) {
  const auto junction = dravel_curves_junction(a, b);
  if (!junction) {
    dravel_trace(a, "  trej : %ld-%ld %ld-%ld\n", dravel_face_point_at(a, 0).id, dravel_face_point_at(a, 1).id,
                 dravel_face_point_at(b, 0).id, dravel_face_point_at(b, 1).id);
  } else if (is_tagged(a, (*junction)[0]) || is_tagged(b, (*junction)[1])) {
    dravel_trace(a, "  tag rej2 : %ld-%ld %ld-%ld\n", is_tagged(a, 0), is_tagged(a, 1), is_tagged(b, 0),
                 is_tagged(b, 1));
    // Here the junction exists and has to be discarded, whereas in the branch above it is already
    // empty.
    return std::nullopt;
  }
  return junction;
}

// The vector points away from the shared vertex, so two curves that continue each other give
// nearly opposite vectors. It is not normalized; straight_pairs scales its threshold by the norms
// instead.
vec3 leaving_direction(const dravel_curve& curve, int end) { return curve.at_end(end, 1).xyz - curve.at_end(end).xyz; }

// The curves that continue each other on a face.
vx_vector<curve_pair> straight_pairs(const curve_list& curves) {
  vx_vector<curve_pair> pairs;
  for (auto a = curves.begin(); a != curves.end(); ++a) {
    for (auto b = a + 1; b != curves.end(); ++b) {
      if ((*a)->face != (*b)->face) continue;
      const auto junction = untagged_junction(**a, **b);
      // This leaves only the inner loop. Pairs already found stay in the list, and pairs_to_merge
      // decides by their number.
      if (!junction) break;
      const vec3 u = leaving_direction(**a, (*junction)[0]), v = leaving_direction(**b, (*junction)[1]);
      // With u = (2, 0, 0) and v = (-3, 0.3, 0) the dot product is -6, below the bound of about
      // -5.94, so the pair is straight. With v = (-3, 1, 0) the bound is about -6.23 and the pair
      // fails. A zero vector fails too, since 0 < 0 is false.
      if (dot(u, v) < kCos170Degrees * norm(u) * norm(v)) pairs.push_back({*a, *b});
    }
  }
  return pairs;
}

// One pair for each face around a point that nothing needs; none when the point must stay.
vx_vector<curve_pair> pairs_to_merge(const dravel_model& model, const dravel_global_point& point,
                                     const curve_list& curves) {
  if (dravel_options_of(model).has(dravel_entity_option::respect_tags) && !tags_agree(curves)) return {};
  const int uses = all_may_be_merged(curves) ? uses_per_edge(model, point) : 0;
  if (uses == 0) return {};
  vx_vector<curve_pair> pairs = straight_pairs(curves);
  // Each use of the edges must have its straight pair. With two uses, a vertex that is smooth on
  // one face but a corner on the other yields one pair and stays.
  if (vx_count(pairs) == uses) return pairs;
  dravel_trace(model, "  arej : %ld %ld \n", pairs.size(), uses);
  return {};
}

int edge_of(const dravel_curve* curve) { return dravel_global_curve_of(*curve).id; }

// One end is expected to be point_id; if neither is, the start is returned.
int far_point(const dravel_curve* curve, int point_id) {
  const auto [start, finish] = dravel_end_ids(*curve);
  return start == point_id ? finish : start;
}

// Whether the pairs can make one open edge: each joins the two edges, and no curve is in two of them.
bool form_open_edge(const dravel_model& model, int point_id, const vx_vector<curve_pair>& pairs) {
  vx_int_set seen;
  for (const auto [a, b] : pairs) {
    // Two half circles between points 1 and 2 both have 2 as far end when seen from 1. Merging
    // them would give an edge that starts and finishes at the same point.
    if (far_point(a, point_id) == far_point(b, point_id)) return false;
    if (edge_of(a) == edge_of(b) || !seen.add(a->global_curve) || !seen.add(b->global_curve)) {
      dravel_error(dravel_session_of(model), "ouchcccsc! \n");
      return false;
    }
  }
  return true;
}

// Polygonal faces are not in the model, but need their corners on its edges.
vx_int_set polygon_corners(const dravel_model& model) {
  vx_int_set points;
  for (int i = 1; i <= vx_get(vornix_cad_get_polygonal_face_count, model.cad); ++i) {
    const vornix_cad_polygonal_face* polygon = vx_get(vornix_cad_get_polygonal_face, model.cad, i);
    const int32_t* ids = vx_get(vornix_cad_polygonal_face_get_points_ids, polygon);
    for (int k = 0; k < vx_get(vornix_cad_polygonal_face_get_side_count, polygon); ++k) {
      // The vertex id leads to a slot and the slot to its id, which is the number the main loop
      // tests. Vertices with no entry are skipped.
      if (const int* slot = model.vertex_id_points.find(ids[k])) points.insert(model.global_points.id(*slot));
    }
  }
  return points;
}

}  // namespace

// Each point's curves are looked up only when the loop reaches it, so they reflect merges already
// made at earlier points. The polygon corners are gathered once, beforehand.
void dravel_optimize_cad_edges(dravel_model& model) {
  const vx_int_set corners = polygon_corners(model);
  int count = 0;
  dravel_work_poll poll(*model.session);
  for (int slot = 1; slot <= model.global_points.size(); ++slot) {
    if (poll.stopped()) return;
    dravel_global_point& point = model.global_points[slot];
    // Only a slot that carries its own number is handled. Slots start at 1, so an id of 0 never
    // matches.
    if (point.id != slot || corners.contains(slot)) continue;
    const curve_list curves = live_curves_at(model, point);
    const vx_vector<curve_pair> pairs = pairs_to_merge(model, point, curves);
    if (pairs.empty()) continue;
    ++count;
    if (!form_open_edge(model, slot, pairs)) continue;
    // The edge is merged on all its faces or on none. A required vertex ends the whole step.
    const auto can_merge = [](curve_pair pair) { return dravel_curves_can_merge_at_end(*pair[0], *pair[1]); };
    if (!std::all_of(pairs.begin(), pairs.end(), can_merge)) break;

    // The choice is made once, before any merge, so that the same edge survives on all faces. If
    // edges 7 and 9 meet and the front curve is on 7, the pairs (7, 9) and (9, 7) pass the global
    // curve of a and then of b.
    const int kept_edge = edge_of(curves.front());
    for (const auto [a, b] : pairs) dravel_curves_merge_at_end(*a, *b, (edge_of(a) == kept_edge ? a : b)->global_curve);
    point.id = 0;
  }
  dravel_info(model, 20, "  number of merge : %ld\n", count);
}
