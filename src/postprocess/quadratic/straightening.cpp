// The last resort for an invalid element, when the host lets nodes leave the geometry.
#include "postprocess/quadratic/nodes.h"
#include "postprocess/quadratic/quadratic.h"
#include "postprocess/store/jacobian.h"
#include "postprocess/store/messages.h"

namespace {

// A sweep measures every element of the mesh, which takes seconds on a large one: the host is asked between blocks.
constexpr int kElementsPerPoll = 1 << 14;

bool is_blocked(const kelvra_mpp_vertex& node) {
  return node.locations.size() == 1 && node.node_retry_counter >= kelvra_mpp_max_node_retries;
}

// False when the node can give no more.
bool pull_node(kelvra_mpp& store, kelvra_mpp_jacobian_worklist& worklist, int t, kelvra_mpp_curved_side side) {
  if (is_blocked(store.vertex(side.node))) return false;
  const bool at_once = store.face_info(t)->flags.any(kelvra_mpp_face_flag::has_degenerated_edge);
  for (const kelvra_mpp_curved_side moved : kelvra_mpp_quadratic_straighten_node(store, side, at_once)) {
    store.off_geometry_vertices.insert(moved.node);
    kelvra_mpp_jacobian_worklist_queue_edge(store, worklist, t, {moved.a, moved.b});
  }
  return true;
}

// Whether the centre of quadrangle t alone folds it: at its blended place the element would be valid.
bool is_folded_by_centre(const kelvra_mpp& store, int t) {
  if (!store.element(t).is_quadrangle()) return false;
  kelvra_mpp_curved_shape shape(store, t);
  shape.centre = kelvra_mpp_quadratic_blended_centre(store, t);
  return shape.verdict(store).is_valid();
}

bool pull_centre(kelvra_mpp& store, int t) {
  const bool at_once = store.face_info(t)->flags.any(kelvra_mpp_face_flag::has_degenerated_edge);
  if (!kelvra_mpp_quadratic_straighten_centre(store, t, at_once)) return false;
  store.off_geometry_vertices.insert(store.element(t).centre);
  return true;
}

}  // namespace

void kelvra_mpp_quadratic_fix_element(kelvra_mpp& store, kelvra_mpp_jacobian_worklist& worklist, int t, int corner) {
  if (!store.element_location(t).is_on_face()) return;
  worklist.queue(t);
  // The centre is this element's own: moving it spoils no other.
  if (is_folded_by_centre(store, t) && pull_centre(store, t)) return;

  const kelvra_mpp_element& element = store.element(t);
  const int k = corner - 1, before = element.previous(k);
  const bool ahead = pull_node(store, worklist, t, kelvra_mpp_side(element, k));
  const bool behind = pull_node(store, worklist, t, {element.v[k], element.v[before], element.mid[before]});
  if (!ahead && !behind) pull_node(store, worklist, t, kelvra_mpp_side(element, element.next(k)));
  if (element.is_quadrangle()) pull_centre(store, t);
}

namespace {

// Puts every node of element t, its centre too, at once where its straight form has it. True when one moved.
bool straighten_whole(kelvra_mpp& store, int t) {
  bool moved = false;
  const kelvra_mpp_element& element = store.element(t);
  for (int k = 0; k < element.vertex_count; ++k) {
    const kelvra_mpp_curved_side side = kelvra_mpp_side(element, k);
    const vec3 from = store.xyz(side.node);
    for (const kelvra_mpp_curved_side each : kelvra_mpp_quadratic_straighten_node(store, side, true)) {
      store.off_geometry_vertices.insert(each.node);
    }
    moved = moved || store.xyz(side.node) != from;
  }
  if (element.is_quadrangle() && kelvra_mpp_quadratic_straighten_centre(store, t, true)) {
    store.off_geometry_vertices.insert(element.centre);
    moved = true;
  }
  return moved;
}

}  // namespace

vx_status kelvra_mpp_quadratic_straighten_folded(kelvra_mpp& store) {
  // A node put straight stays so, and an element whose nodes are all straight is its straight form, which unfolds: each
  // sweep that moves anything straightens a node for good, so the sweeps end.
  for (bool moved = true; moved;) {
    VX_TRY(kelvra_mpp_poll(store));
    moved = false;
    for (int t = 1; t <= store.element_count(); ++t) {
      if (t % kElementsPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
      if (store.element(t).is_deleted() || !store.element_location(t).is_on_face()) continue;
      if (kelvra_mpp_element_least_jacobian(store, t).is_unfolded()) continue;
      if (!kelvra_mpp_straight_element_unfolds(store, t)) continue;
      moved = straighten_whole(store, t) || moved;
    }
  }
  return VX_OK;
}
