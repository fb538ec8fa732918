#include "postprocess/intersections/prevention.h"

#include "postprocess/intersections/element_grid.h"
#include "postprocess/intersections/loop.h"
#include "postprocess/intersections/quad_split.h"
#include "postprocess/store/messages.h"

namespace {

// What the loop gives every element before its first round.
constexpr int kInitialStamp = 1;

// The corrections leave poor triangles on purpose. The optimisation that follows looks for no intersections within a
// face, and would bring the crossings back.
void protect_touched_elements(kelvra_mpp& store) {
  for (kelvra_mpp_element& element : store.elements) {
    if (element.is_deleted() || element.stamp <= kInitialStamp) continue;
    element.flags.set(kelvra_mpp_element_flag::touched_by_prevention);
    for (const int v : element.corners()) store.vertex(v).flags.set(kelvra_mpp_vertex_flag::touched_by_prevention);
  }
}

// Where the rounds met no contact at all, they tested the whole mesh and found it sound: what the count of what remains
// must test again is only what the passes after them change.
void keep_vouched_mesh(kelvra_mpp& store) {
  store.prevention_vouches.reset();
  if (store.prevention_met_contact) return;
  kelvra_mpp::vouched_mesh& kept = store.prevention_vouches.emplace();
  kept.corners.reserve(store.elements.size());
  kept.tags.reserve(store.elements.size());
  kept.positions.reserve(store.vertices.size());
  kept.edge_ends.reserve(store.edges.size());
  kept.on_wire.reserve(store.edges.size());
  for (const kelvra_mpp_element& element : store.elements) {
    kept.corners.push_back(element.v);
    kept.tags.push_back(element.tag);
  }
  for (const kelvra_mpp_vertex& vertex : store.vertices) kept.positions.push_back(vertex.xyz);
  for (int e = 1; e <= store.edge_count(); ++e) {
    kept.edge_ends.push_back(store.edge(e).ends);
    kept.on_wire.push_back(!store.edge(e).is_deleted() && kelvra_mpp_is_wire_edge(store, e));
  }
}

}  // namespace

vx_status kelvra_mpp_intersection_prevent(kelvra_mpp& store) {
  if (!store.has(kelvra_mpp_option::correct_surface_intersections) || store.element_count() == 0) return VX_ERROR;
  vx_vector<kelvra_mpp_split_quad> quads;
  VX_TRY(kelvra_mpp_intersection_split_quads(store, quads));
  kelvra_mpp_intersection_build_grid(store);

  store.prevention_vouches.reset();
  const vx_status status = vx_guard([&] { return kelvra_mpp_intersection_loop(store); });
  if (status == VX_NO_MEMORY) {
    kelvra_mpp_send(store, kelvra_mpp_message::out_of_memory, {}, {},
                    "Not enough memory for intersection prevention algorithm. Abort the process.\n");
  }
  // After a failure the store may be half changed, and post-processing ends: there is nothing to join for.
  VX_TRY(status);
  store.flags_a.set(kelvra_mpp_option::prevention_done);
  protect_touched_elements(store);
  VX_TRY(kelvra_mpp_intersection_merge_quads(store, quads));
  // Without the room for it, the count tests the whole mesh.
  const vx_status kept = vx_guard([&] {
    keep_vouched_mesh(store);
    return VX_OK;
  });
  if (kept != VX_OK) store.prevention_vouches.reset();
  return VX_OK;
}
