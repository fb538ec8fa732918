/*
 * Carries out a collapse on the store once it has been decided on, and offers tests of what it
 * would do to the elements. The tests and the change share the same computation of new corners and
 * locations, so a test sees the shape that the contraction would give. The change goes through
 * inherited locations, elements, second-order nodes and edges, in that order, and each step relies
 * on what the earlier ones left. Throughout, the row of the vanished vertex serves as the list of
 * elements to work on, even after that vertex is marked deleted.
 */
#include "postprocess/operators/contraction.h"

#include <algorithm>
#include <cmath>

#include "postprocess/cad/face_projection.h"
#include "postprocess/cad/placement.h"
#include "postprocess/operators/inheritance.h"
#include "postprocess/store/measures.h"

namespace {

constexpr kelvra_mpp_target kNodeTarget = {.ratio = 0.5, .tolerance = 0.05};

// The last location of v that `accepts`, or kelvra_mpp_no_location.
template <class Predicate>
int last_location(const kelvra_mpp& store, int v, Predicate accepts) {
  int found = kelvra_mpp_no_location;
  for (const int id : store.vertex(v).locations) {
    if (accepts(store.vertex_locations[id])) found = id;
  }
  return found;
}

// Takes no account of which face it is, so it serves as a fallback. It is kelvra_mpp_no_location
// for a vertex on no face, which kelvra_mpp_can_contract refuses where elements have to move.
int default_face_location(const kelvra_mpp& store, int v) {
  return last_location(store, v, [](const kelvra_mpp_vertex_location& location) { return location.is_on_face(); });
}

// ---- Elements

// The location of `kept` that takes the place of that of `removed` in element t. On a seam or at a pole it has several
// on the face, and only the nearest keeps the element from spanning the parameter space.
int succeeding_location(const kelvra_mpp& store, int t, int removed, int kept) {
  int best = default_face_location(store, kept);
  // Such an element takes the default location, without the search by face and distance below.
  if (store.element(t).has_merged_locations()) return best;

  const vec2 former = store.uv(kelvra_mpp_corner_location(store, t, removed));
  double least = vx_infinity;
  for (const int id : store.vertex(kept).locations) {
    const kelvra_mpp_vertex_location& location = store.vertex_locations[id];
    if (!location.is_on_face() || location.face() != store.face_info(t)->face) continue;
    // Say the former corner is at u = 0.9 and `kept` lies on a seam at u = 0 and u = 1, with equal
    // v. The squared gaps are 0.81 and 0.01, so the location at 1 wins. On a tie the later one
    // wins, in keeping with the default.
    if (const double gap = distance2(location.param, former); gap <= least) least = gap, best = id;
  }
  return best;
}

// Reads the element as it is before the collapse, so it must run before the corners are
// overwritten. Entry k belongs to corner k of the contracted element, and entries from
// `corners.count` on stay 0.
std::array<int, 4> contracted_locations(const kelvra_mpp& store, int t, const kelvra_mpp_contracted_corners& corners,
                                        int removed, int kept) {
  std::array<int, 4> locations = {};
  for (int k = 0; k < corners.count; ++k) {
    const bool replaces_removed = corners.v[k] == kept && store.element(t).v[k] == removed;
    locations[k] = replaces_removed ? succeeding_location(store, t, removed, kept)
                                    : kelvra_mpp_corner_location(store, t, corners.v[k]);
  }
  return locations;
}

// When the quadrangle had merged locations, its second own record stays as the first of them.
void turn_into_triangle(kelvra_mpp_element& quadrangle, int lost_side) {
  if (!quadrangle.has_merged_locations()) quadrangle.locations.truncate(1);
  quadrangle.built_location_count = 1;
  // The nodes after the lost side move down to stay with their sides: with side 1 lost, nodes 5,
  // 6, 7, 8 become 5, 7, 8, and the last place is cleared. The dropped node is not deleted here;
  // the node map does that.
  std::shift_left(quadrangle.mid.begin() + lost_side, quadrangle.mid.end(), 1);
  quadrangle.mid[3] = 0;
}

// Gives element t its new corners and everything derived from them. The locations and the lost
// side are worked out first, because both are found through the old corners.
void reshape(kelvra_mpp& store, int t, const kelvra_mpp_contracted_corners& corners, int removed, int kept) {
  const std::array<int, 4> at = contracted_locations(store, t, corners, removed, kept);
  kelvra_mpp_element& element = store.element(t);
  if (corners.count < element.vertex_count) {
    turn_into_triangle(element, element.side_of(removed, kept));
    element.flags.set(store.collapse_mark);
  }
  element.v = corners.v;
  element.vertex_count = corners.count;
  store.element_location(t).corner_locations = {at[0], at[1], at[2]};
  // A quadrangle keeps one location record for each half along the diagonal from corner 0 to
  // corner 2, so those two corners appear in both records and must be written to both.
  if (element.is_quadrangle()) store.element_locations[element.locations[1]].corner_locations = {at[0], at[2], at[3]};
  kelvra_mpp_update_element_quality(store, t);
  kelvra_mpp_update_element_normal(store, t);
}

// Returns whether v was deleted, so that the caller can clear up what else hung on it. Its edges
// go too, as they would otherwise end at a deleted vertex.
bool delete_if_isolated(kelvra_mpp& store, int v) {
  if (!store.ball(v).empty()) return false;
  store.vertex(v).mark_deleted();
  for (const int e : store.edges_at(v)) kelvra_mpp_delete_edge(store, e);
  return true;
}

void delete_triangle(kelvra_mpp& store, int t, int removed, int kept) {
  kelvra_mpp_element& triangle = store.element(t);
  // Marked before the apex is examined, so that this triangle no longer counts as part of its
  // ball.
  triangle.mark_deleted();
  // Side k runs from corner k to the next, so the corner before k faces it: for side 1, between
  // corners 1 and 2, the apex is corner 0.
  const int apex = triangle.previous(triangle.side_of(removed, kept));
  if (delete_if_isolated(store, triangle.v[apex]) && store.is_second_order()) {
    // This node is the successor that the node map names for the one between `removed` and the
    // apex. With the apex gone no element uses it, and the map deletes only the nodes that it
    // replaces.
    store.vertex(triangle.mid[triangle.side_of(triangle.v[apex], kept)]).mark_deleted();
  }
}

void contract_elements(kelvra_mpp& store, int removed, int kept) {
  for (const int t : store.ball(removed)) {
    const kelvra_mpp_contracted_corners corners(store.element(t), removed, kept);
    if (corners.count < 3) {
      delete_triangle(store, t, removed, kept);
    } else {
      reshape(store, t, corners, removed, kept);
      store.element(t).stamp = store.stamp;
      // Enters t in the ball of `kept`, while the row of `removed` is left as it is for the steps
      // that follow.
      store.ball_hash.insert(kept, t);
    }
  }
  delete_if_isolated(store, kept);
}

// ---- Edges

// The location of `kept` on a CAD edge, or kelvra_mpp_no_location. Where a closed curve gives it two, the vanishing
// edge tells which.
int location_on_curve(const kelvra_mpp& store, int kept, const void* curve, int vanishing) {
  // The edge that vanishes ends at the right one of the two locations, since the neighbouring edge
  // used to meet it at `removed`. If it does not lie on this curve, the last location of `kept`
  // there is taken. `vanishing` must not be 0, and contract_edges gets here only with an edge on
  // the side.
  for (const int id : store.edge(vanishing).locations) {
    const kelvra_mpp_edge_location& location = store.edge_locations[id];
    if (!location.is_on_edge() || location.entity != curve) continue;
    for (const int end : {location.loc0, location.loc1}) {
      if (store.vertex_locations[end].vertex == kept) return end;
    }
  }
  return last_location(store, kept, [&](const kelvra_mpp_vertex_location& location) {
    return location.is_on_edge() && location.entity == curve;
  });
}

void move_end_locations(kelvra_mpp& store, int e, int removed, int kept, int vanishing) {
  for (const int id : store.edge(e).locations) {
    kelvra_mpp_edge_location& location = store.edge_locations[id];
    const int successor = location_on_curve(store, kept, location.entity, vanishing);
    // Where `kept` has no location on the curve, the record keeps its ends. This includes every
    // record on a wire, since only locations on CAD edges are searched.
    if (successor == kelvra_mpp_no_location) continue;
    (store.vertex_locations[location.loc0].vertex == removed ? location.loc0 : location.loc1) = successor;
  }
}

// Edges follow their end along a CAD edge only: dragged across a face they would lie on nothing.
vx_status contract_edges(kelvra_mpp& store, int removed, int kept, kelvra_mpp_vertex_role role) {
  const int vanishing = kelvra_mpp_find_edge(store, removed, kept);
  for (const int e : store.edges_at(removed)) {
    kelvra_mpp_edge& edge = store.edge(e);
    // With no edge on the side there is no curve to follow, so every edge at `removed` is deleted,
    // not just the one that vanishes.
    if (vanishing == 0 || edge.joins(removed, kept)) {
      kelvra_mpp_delete_edge(store, e);
      continue;
    }
    std::ranges::replace(edge.ends, removed, kept);
    store.edge_hash.insert(kept, e);
    // For a corner, kelvra_mpp_contract has already dealt with the edge locations before any edge
    // moves, so they are not searched for again.
    if (!role.corner) move_end_locations(store, e, removed, kept, vanishing);
  }
  // If a vertex c had edges to both ends, both now join c and `kept` and have to become one.
  return kelvra_mpp_merge_parallel_edges(store, kept);
}

// ---- Second-order nodes

void replace_nodes(kelvra_mpp& store, int removed, const kelvra_mpp_node_map& nodes) {
  // Every element with a side at `removed` is in this ball, so no user of a replaced node is
  // missed. Elements on either side of such a side look up the same node and so go on sharing one.
  for (const int t : store.ball(removed)) {
    kelvra_mpp_element& element = store.element(t);
    for (int k = 0; k < element.vertex_count; ++k) element.mid[k] = nodes.successor(element.mid[k]);
    if (element.is_triangle() && element.centre != 0) store.vertex(std::exchange(element.centre, 0)).mark_deleted();
  }
  nodes.delete_vanishing_nodes(store);
}

// Only sides that carry an edge are treated; the nodes of the others stay where they are. The
// edges are looked up by the new corners, so this has to follow contract_edges.
vx_status put_nodes_back_on_curves(kelvra_mpp& store, int t) {
  for (int k = 0; k < store.element(t).vertex_count; ++k) {
    const int e = kelvra_mpp_find_side_edge(store, t, k);
    if (e == 0) continue;
    const int a = store.element(t).v[k], b = store.element(t).v[store.element(t).next(k)];
    bool placed = false;
    VX_TRY(kelvra_mpp_cad_place_on_edge_curves(store, e, a, b, kNodeTarget, placed));
    if (placed) kelvra_mpp_cad_adopt_newest_vertex(store, store.element(t).mid[k]);
  }
  return VX_OK;
}

}  // namespace

// Must be built while the elements still have their old corners. For a triangle r, k, p with nodes
// 11 on r-k, 12 on k-p and 13 on p-r, removing r makes 11 the side node and maps 13 to 12. A
// quadrangle on the side loses the side node only, as its other sides remain apart.
kelvra_mpp_node_map::kelvra_mpp_node_map(const kelvra_mpp& store, int removed, int kept) {
  for (const int t : store.ball(removed)) {
    const kelvra_mpp_element& element = store.element(t);
    const int side = element.side_of(removed, kept);
    if (side < 0) continue;
    side_node_ = element.mid[side];
    if (!element.is_triangle()) continue;
    const int apex = element.v[element.previous(side)];
    replaced_.push_back(element.mid[element.side_of(removed, apex)]);
    successors_.push_back(element.mid[element.side_of(kept, apex)]);
  }
}

// A node that is not replaced is its own successor, so callers can pass every node of an element,
// and a 0 that is not in the list stays 0.
int kelvra_mpp_node_map::successor(int node) const {
  const int* const found = std::ranges::find(replaced_, node);
  return found == replaced_.end() ? node : successors_[static_cast<int>(found - replaced_.begin())];
}

void kelvra_mpp_node_map::delete_vanishing_nodes(kelvra_mpp& store) const {
  // It is 0 when no element had the side.
  if (side_node_ != 0) store.vertex(side_node_).mark_deleted();
  for (const int node : replaced_) store.vertex(node).mark_deleted();
}

bool kelvra_mpp_can_contract(const kelvra_mpp& store, int removed, int kept) {
  for (const int t : store.ball(removed)) {
    const kelvra_mpp_element& element = store.element(t);
    // Two opposite corners of a quadrangle have no side between them, so turn_into_triangle would
    // have no side to drop.
    const bool across_diagonal = element.has_corner(kept) && element.side_of(removed, kept) < 0;
    if (across_diagonal || !kelvra_mpp_corner_locations(store, t)) return false;
  }
  // Reshaped elements need a face location of `kept` to fall back on. With an empty ball there are
  // none, and the requirement is waived.
  return store.ball(removed).empty() || default_face_location(store, kept) != kelvra_mpp_no_location;
}

bool kelvra_mpp_contraction_stays_within(const kelvra_mpp& store, int removed, int kept, double tolerance) {
  const double tolerance2 = vx_square(tolerance);
  for (const int t : store.ball(removed)) {
    const kelvra_mpp_element& element = store.element(t);
    // Elements that hold `kept` are passed over, as are quadrangles, so the rest are triangles
    // that remain triangles and have three corners to read.
    if (element.has_corner(kept) || element.is_quadrangle() || !store.element_location(t).is_on_face()) continue;
    const kelvra_mpp_contracted_corners corners(element, removed, kept);
    const std::array<int, 4> locations = contracted_locations(store, t, corners, removed, kept);
    std::array<vec2, 3> uv;
    std::array<vec3, 3> xyz;
    for (int k = 0; k < 3; ++k) uv[k] = store.uv(locations[k]), xyz[k] = store.xyz(corners.v[k]);
    if (kelvra_mpp_centroid_deviation2(store.face_info(t)->face, uv, xyz, tolerance2) > tolerance2) return false;
  }
  return true;
}

constexpr std::array<std::array<int, 3>, 2> kHalves = {{{0, 1, 2}, {2, 3, 0}}};

// How far the centroid of the element of these corners, a quadrangle by the halves of one diagonal, which between them
// have every corner, lies from its face at most.
double farthest_half_from_face(const kelvra_mpp& store, int t, const std::array<int, 4>& corners,
                               const std::array<int, 4>& locations, int count, double tolerance2) {
  double farthest2 = 0;
  // A triangle has one half, its corners 0, 1, 2, and a quadrangle has two.
  for (int half = 0; half < count - 2; ++half) {
    std::array<vec2, 3> uv;
    std::array<vec3, 3> xyz;
    for (int k = 0; k < 3; ++k) {
      const int corner = kHalves[half][k];
      uv[k] = store.uv(locations[corner]), xyz[k] = store.xyz(corners[corner]);
    }
    farthest2 = std::max(farthest2, kelvra_mpp_centroid_deviation2(store.face_info(t)->face, uv, xyz, tolerance2));
  }
  // The root is needed because the caller adds a tolerance to this distance, which cannot be done
  // with squares.
  return std::sqrt(farthest2);
}

// Judges how much farther from its face each surviving element would lie, not the distance itself.
// With a tolerance of 0.1, an element at 0.30 may go to 0.35 but not to 0.45. Quadrangles count
// too, and one that shrinks is compared as two halves before and one triangle after.
bool kelvra_mpp_contraction_keeps_to_faces(const kelvra_mpp& store, int removed, int kept, double tolerance) {
  const double tolerance2 = vx_square(tolerance);
  for (const int t : store.ball(removed)) {
    if (!store.element_location(t).is_on_face()) continue;
    const kelvra_mpp_element& element = store.element(t);
    const kelvra_mpp_contracted_corners corners(element, removed, kept);
    if (corners.count < 3) continue;
    std::array<int, 4> locations = {};
    for (int k = 0; k < element.vertex_count; ++k) locations[k] = kelvra_mpp_corner_location(store, t, element.v[k]);
    const double before = farthest_half_from_face(store, t, element.v, locations, element.vertex_count, tolerance2);
    const double after = farthest_half_from_face(
        store, t, corners.v, contracted_locations(store, t, corners, removed, kept), corners.count, tolerance2);
    // On a curved face every element lies off it by its sag, which the collapse barely changes.
    if (after > before + tolerance) return false;
  }
  return true;
}

// Makes the collapse without testing it, so a quadrangle with the two vertices at opposite corners
// must have been refused beforehand by kelvra_mpp_can_contract. What the neighbours inherit is
// settled first, while the elements and edges still refer to `removed`.
vx_status kelvra_mpp_contract(kelvra_mpp& store, int removed, int kept, kelvra_mpp_vertex_role role) {
  if (role.corner) kelvra_mpp_collapse_merge_edge_locations(store, removed, kept);
  if (role.fixed) kelvra_mpp_collapse_merge_locations(store, removed);

  // The row of `removed` goes on listing the elements that were its ball.
  const kelvra_mpp_node_map nodes(store, removed, kept);
  // This overwrites the corners by which the node map finds its nodes, so the map has to exist by
  // now.
  contract_elements(store, removed, kept);
  if (store.is_second_order()) replace_nodes(store, removed, nodes);
  store.vertex(removed).mark_deleted();
  VX_TRY(contract_edges(store, removed, kept, role));
  if (store.is_second_order()) {
    for (const int t : store.ball(removed)) VX_TRY(put_nodes_back_on_curves(store, t));
  }
  ++store.collapse_count;
  return VX_OK;
}
