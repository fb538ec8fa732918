#include "postprocess/intersections/quad_split.h"

#include "postprocess/store/measures.h"
#include "postprocess/store/messages.h"

namespace {

// Cutting a mesh of a million quadrangles takes more than a second: the host is asked between blocks of them.
constexpr int kQuadrangleCutsPerPoll = 1 << 14;

// Along the diagonal from corner `start` to the one opposite.
kelvra_mpp_split_quad split_quad(kelvra_mpp& store, int t, int start) {
  std::array<int, 4> v, at;
  for (int k = 0; k < 4; ++k) {
    v[k] = store.element(t).v[(start + k) % 4];
    at[k] = kelvra_mpp_corner_location(store, t, v[k]);
  }

  const int added = kelvra_mpp_add_element(store, {v[2], v[3], v[0], 0});
  kelvra_mpp_element &first = store.element(t), &second = store.element(added);
  kelvra_mpp_split_quad record = {t, added, v, at, first.locations, first.built_location_count};
  first.v = {v[0], v[1], v[2], 0};
  first.vertex_count = 3;
  first.locations.truncate(1);
  first.built_location_count = 1;
  second.tag = first.tag;
  second.periodic_id = first.periodic_id;
  second.status = first.status;
  first.flags.set(kelvra_mpp_element_flag::cut_by_prevention);
  second.flags.set(kelvra_mpp_element_flag::cut_by_prevention);

  kelvra_mpp_element_copy_locations(store, added, t);
  store.element_location(t).corner_locations = {at[0], at[1], at[2]};
  store.element_location(added).corner_locations = {at[2], at[3], at[0]};
  store.ball_hash.remove(v[3], t);
  kelvra_mpp_link_element(store, added);
  kelvra_mpp_update_element_quality(store, t);
  kelvra_mpp_update_element_quality(store, added);
  return record;
}

bool halves_are_free_of(const kelvra_mpp& store, const kelvra_mpp_split_quad& quad, kelvra_mpp_element_flag flag) {
  return (store.element(quad.first).flags | store.element(quad.second).flags)
      .none(kelvra_mpp_element_flag::deleted, flag);
}

// Swaps to and fro may have exchanged the two.
bool halves_fit(const kelvra_mpp& store, const kelvra_mpp_split_quad& quad) {
  const auto is_half = [&](int t, int apex) {
    return std::ranges::is_permutation(store.element(t).corners(),
                                       std::array{quad.corners[0], quad.corners[2], quad.corners[apex]});
  };
  return (is_half(quad.first, 1) && is_half(quad.second, 3)) || (is_half(quad.first, 3) && is_half(quad.second, 1));
}

void merge_quad(kelvra_mpp& store, const kelvra_mpp_split_quad& quad) {
  kelvra_mpp_element &first = store.element(quad.first), &second = store.element(quad.second);
  second.mark_deleted();
  for (const int v : second.corners()) store.ball_hash.remove(v, quad.second);

  first.v = quad.corners;
  first.vertex_count = 4;
  first.flags.clear(kelvra_mpp_element_flag::cut_by_prevention);
  first.locations = quad.locations;
  first.built_location_count = quad.built_location_count;
  const auto [at0, at1, at2, at3] = quad.corner_locations;
  store.element_location(quad.first).corner_locations = {at0, at1, at2};
  if (quad.built_location_count == 2) store.element_locations[first.locations[1]].corner_locations = {at0, at2, at3};
  kelvra_mpp_link_element(store, quad.first);
  kelvra_mpp_update_element_quality(store, quad.first);
  store.flags_b.set(kelvra_mpp_state::has_quadrangles);
}

}  // namespace

bool kelvra_mpp_intersection_wants_quadrangles(const kelvra_mpp& store, int t) {
  const kelvra_mpp_face_info* const face = store.face_info(t);
  return store.has(kelvra_mpp_option::full_quad) || (face && face->flags.any(kelvra_mpp_face_flag::quads_only));
}

void kelvra_mpp_cut_quadrangle(kelvra_mpp& store, int t, int start) {
  const kelvra_mpp_split_quad cut = split_quad(store, t, start);
  // The faces that swaps and collapses merged into the quadrangle are under both halves too, so that neither claims a
  // place on a single face.
  for (int i = cut.built_location_count; i < cut.locations.size(); ++i) {
    store.element(cut.first).locations.push_back(cut.locations[i]);
    store.element(cut.second).locations.push_back(cut.locations[i]);
  }
}

vx_status kelvra_mpp_intersection_split_quads(kelvra_mpp& store, vx_vector<kelvra_mpp_split_quad>& quads) {
  quads.clear();
  if (!store.has(kelvra_mpp_state::has_quadrangles)) return VX_OK;
  // The choice of diagonals measures areas against the model.
  if (!store.has(kelvra_mpp_state::box_computed)) kelvra_mpp_compute_box(store);
  for (int t = 1, count = store.element_count(); t <= count; ++t) {
    if (!store.element(t).is_deleted() && store.element(t).is_quadrangle()) {
      if ((vx_count(quads) + 1) % kQuadrangleCutsPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
      quads.push_back(split_quad(store, t, kelvra_mpp_flatter_diagonal(store, t)));
    }
  }
  store.flags_b.clear(kelvra_mpp_state::has_quadrangles);
  return VX_OK;
}

vx_status kelvra_mpp_intersection_merge_quads(kelvra_mpp& store, const vx_vector<kelvra_mpp_split_quad>& quads) {
  // The halves left cut keep their mark: the end of the run counts the triangles that stem from them in the mesh handed
  // over, once the passes after this one have changed it.
  for (const kelvra_mpp_split_quad& quad : quads) {
    if (halves_are_free_of(store, quad, kelvra_mpp_element_flag::touched_by_prevention)) {
      if (!halves_fit(store, quad)) return VX_ERROR;
      merge_quad(store, quad);
    } else if (kelvra_mpp_intersection_wants_quadrangles(store, quad.first) &&
               halves_are_free_of(store, quad, kelvra_mpp_element_flag::intersecting) && halves_fit(store, quad)) {
      merge_quad(store, quad);
    }
  }
  return VX_OK;
}
