// Turns a linear mesh into a second-order one.
#include <algorithm>

#include "postprocess/cad/placement.h"
#include "postprocess/quadratic/nodes.h"
#include "postprocess/quadratic/quadratic.h"
#include "postprocess/quadratic/sampling.h"
#include "postprocess/store/messages.h"

namespace {

constexpr kelvra_mpp_target kWireMiddle = {.ratio = 0.5, .tolerance = 0.05};
constexpr kelvra_mpp_sample_grid kCentreGrid = {10, 10};
// A node costs a projection on the geometry.
constexpr int kElementsPerPoll = 1 << 14;

void mark_as_node(kelvra_mpp& store, int v) { store.vertex(v).flags.set(kelvra_mpp_vertex_flag::second_order_node); }

// The node that a finished element has on the side a-b, or 0.
int existing_node(const kelvra_mpp& store, int a, int b) {
  for (const int t : store.ball_hash.row(a)) {
    const kelvra_mpp_element& element = store.element(t);
    // An element gets this flag only once its sides and centre are done, so a half-filled element,
    // the current one included, is never asked for a node.
    if (element.is_deleted() || element.flags.none(kelvra_mpp_element_flag::has_second_order_nodes)) continue;
    if (const int side = element.side_of(a, b); side >= 0) return element.mid[side];
  }
  return 0;
}

vx_status add_side_nodes(kelvra_mpp& store, int t) {
  kelvra_mpp_element& element = store.element(t);
  for (int k = 0; k < element.vertex_count; ++k) {
    const int a = element.v[k], b = element.v[element.next(k)];
    // The second element to reach a side finds the first one's node here, so neighbours share it.
    element.mid[k] = existing_node(store, a, b);
    if (element.mid[k] != 0) continue;
    VX_TRY(kelvra_mpp_quadratic_place_edge_node(store, t, a, b, element.mid[k]));
    mark_as_node(store, element.mid[k]);
  }
  return VX_OK;
}

vec3 sum_of(const std::array<vec3, 4>& points) { return points[0] + points[1] + points[2] + points[3]; }

// The valid centre nearest to the target or, failing that, the least invalid one. Null without samples.
const kelvra_mpp_sample* choose_centre(const kelvra_mpp& store, kelvra_mpp_curved_shape shape,
                                       const kelvra_mpp_samples& samples) {
  // The weights add up to 1 (4/6 + 4/12): a unit square with straight sides gives 2/6 + 2/12 = 0.5
  // in x and y. A side node that bulges by 0.3 shifts the target by only 0.05.
  const vec3 target = (1.0 / 6) * sum_of(shape.nodes) + (1.0 / 12) * sum_of(shape.corners);
  // Each trial overwrites the centre of `shape`, which is a by-value copy, so the caller's shape
  // does not learn which centre was chosen.
  const auto verdict_at = [&](const kelvra_mpp_sample& sample) {
    shape.centre = sample.xyz;
    return shape.verdict(store);
  };
  // Nearly always the nearest is valid, which spares the other verdicts.
  const kelvra_mpp_sample* const nearest = kelvra_mpp_nearest_candidate(samples, target);
  if (!nearest || verdict_at(*nearest).is_valid()) return nearest;

  const kelvra_mpp_sample* best = nullptr;
  double best_measure = 0, best_gap2 = vx_infinity;
  for (const kelvra_mpp_sample& sample : samples) {
    const double gap2 = distance2(sample.xyz, target);
    // With a positive measure in hand, a farther sample is skipped before its verdict is computed.
    if (best_measure > 0 && gap2 > best_gap2) continue;
    const double measure = verdict_at(sample).value;
    const bool is_outclassed = best_measure > measure && best_measure > 0;
    if (best && !(measure > best_measure) && (is_outclassed || !(gap2 < best_gap2))) continue;
    best = &sample, best_measure = measure, best_gap2 = gap2;
  }
  return best;
}

int add_polygon_centre(kelvra_mpp& store, int t) {
  kelvra_mpp_vertex_location off_cad;
  // The shape reads the side nodes too, so these must exist already, though only the corners count
  // here.
  off_cad.vertex = kelvra_mpp_add_vertex(store, sum_of(kelvra_mpp_curved_shape(store, t).corners) / 4);
  kelvra_mpp_vertex_add_location(store, off_cad);
  return off_cad.vertex;
}

// Fails when the surface can be evaluated nowhere in the quadrangle. `samples` is scratch.
vx_status kelvra_mpp_quadratic_place_centre_node(kelvra_mpp& store, int t, kelvra_mpp_samples& samples) {
  kelvra_mpp_element& quadrangle = store.element(t);
  if (const kelvra_mpp_face_info* const info = store.face_info(t)) {
    kelvra_mpp_sample_element_faces(store, kelvra_mpp_own_locations(quadrangle), kCentreGrid, samples);
    const kelvra_mpp_sample* const centre = choose_centre(store, {store, t}, samples);
    if (!centre) return VX_ERROR;
    // An invalid sample is accepted too, since the quadrangle needs some centre. Position and uv
    // come from the same sample, so the vertex and its face location agree.
    quadrangle.centre = kelvra_mpp_add_vertex(store, centre->xyz);
    kelvra_mpp_vertex_add_face_location(store, quadrangle.centre, info->face, centre->uv);
  } else {
    quadrangle.centre = add_polygon_centre(store, t);
  }
  mark_as_node(store, quadrangle.centre);
  return VX_OK;
}

// An edge that several wires share takes the node of an element, if it is a side of one.
bool needs_own_node(const kelvra_mpp& store, int e) {
  const kelvra_mpp_edge& edge = store.edge(e);
  if (edge.is_deleted() || !store.edge_location(e).is_on_wire()) return false;
  return edge.locations.size() == 1 || existing_node(store, edge.ends[0], edge.ends[1]) == 0;
}

vx_status add_wire_node(kelvra_mpp& store, int e) {
  bool placed = false;
  VX_TRY(kelvra_mpp_cad_place_on_wire(store, e, kWireMiddle, false, placed));
  kelvra_mpp_edge& edge = store.edge(e);
  // Without a place on the wire, the edge gets the middle of its straight side.
  if (!placed) edge.mid_vertex = kelvra_mpp_quadratic_linear_node(store, edge.ends[0], edge.ends[1]);
  mark_as_node(store, edge.mid_vertex);
  return VX_OK;
}

}  // namespace

vx_status kelvra_mpp_quadratic_recentre(kelvra_mpp& store, int t, kelvra_mpp_samples& samples) {
  const kelvra_mpp_element& quadrangle = store.element(t);
  const kelvra_mpp_vertex& centre = store.vertex(quadrangle.centre);
  // A periodic centre stays, since moving it alone would part it from the images on its twins.
  if (!store.face_info(t) || centre.periodic_id != 0 || centre.locations.size() != 1) return VX_OK;
  if (!store.vertex_locations[centre.locations[0]].is_on_face()) return VX_OK;
  kelvra_mpp_sample_element_faces(store, kelvra_mpp_own_locations(quadrangle), kCentreGrid, samples);
  kelvra_mpp_curved_shape shape(store, t);
  const kelvra_mpp_sample* const chosen = choose_centre(store, shape, samples);
  if (!chosen) return VX_OK;
  // choose_centre worked on a copy, so its choice is put in here for the check below. It can
  // answer an invalid sample, and then the present centre stays.
  shape.centre = chosen->xyz;
  if (!shape.verdict(store).is_valid()) return VX_OK;
  return kelvra_mpp_quadratic_set_node(store, quadrangle.centre, chosen->uv, chosen->xyz);
}

vx_status kelvra_mpp_quadratic_edge_pass(kelvra_mpp& store) {
  kelvra_mpp_samples samples;
  for (int t = 1; t <= store.element_count(); ++t) {
    if (t % kElementsPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
    if (store.element(t).is_deleted()) continue;
    VX_TRY(add_side_nodes(store, t));
    // The centre is judged together with the side nodes, so it has to come after them.
    if (store.element(t).is_quadrangle()) VX_TRY(kelvra_mpp_quadratic_place_centre_node(store, t, samples));
    // Set any earlier, this flag would let existing_node answer from the element's own unfilled
    // sides before it reaches a neighbour's node.
    store.element(t).flags.set(kelvra_mpp_element_flag::has_second_order_nodes);
  }
  store.flags_b.set(kelvra_mpp_state::has_second_order_nodes);

  // The edges come second because needs_own_node looks for nodes on finished elements; run first,
  // it would find none and give shared edges nodes of their own.
  for (int e = 1; e <= store.edge_count(); ++e) {
    if (needs_own_node(store, e)) VX_TRY(add_wire_node(store, e));
  }
  return VX_OK;
}
