// Sides that more than two elements share, and the splits that part those elements.
#include <algorithm>
#include <numeric>

#include "postprocess/cad/split.h"
#include "postprocess/passes/passes.h"
#include "util/cad_access.h"

namespace {

constexpr int kScans = 3;
constexpr int kSplitsPerPinch = 50;
constexpr kelvra_mpp_target kMiddle = {.ratio = 0.5, .tolerance = 0.2};

struct crowded_side {
  int a = 0, b = 0;
  kelvra_mpp_id_list<6> elements;  // even ids first, then odd ones, each ascending: the order in which they are tried
};

// The crowded sides whose lowest element is among `suspects`, which ascend, in the order of that element and its sides.
vx_vector<crowded_side> find_crowded_sides(const kelvra_mpp& store, const vx_vector<int>& suspects) {
  vx_vector<crowded_side> sides;
  for (const int t : suspects) {
    const kelvra_mpp_element& element = store.element(t);
    if (element.is_deleted()) continue;
    for (int k = 0; k < element.vertex_count; ++k) {
      crowded_side side = {element.v[k], element.v[element.next(k)], {}};
      for (const int u : store.ball_hash.row(side.a)) {
        if (!store.element(u).is_deleted() && store.element(u).side_of(side.a, side.b) >= 0) side.elements.push_back(u);
      }
      if (side.elements.size() <= 2 || std::ranges::min(side.elements) != t) continue;
      std::ranges::sort(side.elements, {}, [](int u) { return std::pair(u % 2, u); });
      sides.push_back(std::move(side));
    }
  }
  return sides;
}

vx_vector<crowded_side> find_crowded_sides(const kelvra_mpp& store) {
  vx_vector<int> all(store.elements.size());
  std::iota(all.begin(), all.end(), 1);
  return find_crowded_sides(store, all);
}

// After splits, a side is crowded only if it was so before or ends at one of the vertices from `first_new_vertex` on.
vx_vector<crowded_side> find_again(const kelvra_mpp& store, const vx_vector<crowded_side>& sides, int first_new_vertex) {
  vx_vector<int> suspects;
  for (const crowded_side& side : sides) suspects.insert(suspects.end(), side.elements.begin(), side.elements.end());
  for (int v = first_new_vertex; v <= store.vertex_count(); ++v) {
    for (const int t : store.ball(v)) suspects.push_back(t);
  }
  std::ranges::sort(suspects);
  suspects.erase(std::unique(suspects.begin(), suspects.end()), suspects.end());
  return find_crowded_sides(store, suspects);
}

bool has_periodic_twins(const kelvra_mpp& store, int t) {
  return store.has(kelvra_mpp_state::has_periodic_relations) && !store.periodic_element_pairs.row(t).empty();
}

// The new vertex, or 0. A split that fails leaves its pinch to the other elements.
int split_in(kelvra_mpp& store, int t, const crowded_side& side, bool face_only) {
  kelvra_mpp_split_result result;
  vx_tolerate(kelvra_mpp_cad_split_edge(store, t, side.a, side.b, {.target = kMiddle, .face_only = face_only}, result));
  return result.vertex;
}

// ---- Sides inside faces

bool is_inner_side_of_triangles(const kelvra_mpp& store, const crowded_side& side) {
  return !kelvra_mpp_edge_has_status(store, side.a, side.b, kelvra_mpp_status::free) &&
         std::ranges::all_of(side.elements, [&](int t) { return store.element(t).is_triangle(); });
}

// Whether both elements still hold the side, at the same place on the same face.
bool meet_on_face(const kelvra_mpp& store, int t, int u, const crowded_side& side) {
  return std::ranges::all_of(std::array{side.a, side.b}, [&](int v) {
    const int location = kelvra_mpp_corner_location(store, t, v);
    return location != kelvra_mpp_no_location && location == kelvra_mpp_corner_location(store, u, v);
  });
}

// Gives each sheet of triangles through the side a vertex of its own there. Tells whether a split was tried.
bool part_sheets(kelvra_mpp& store, const crowded_side& side) {
  bool tried = false, parted = false;
  for (int i = 0; i < side.elements.size(); ++i) {
    const int t = side.elements[i];
    if (has_periodic_twins(store, t)) continue;
    for (int j = i + 1; j < side.elements.size(); ++j) {
      if (!meet_on_face(store, t, side.elements[j], side)) continue;
      tried = true;
      parted |= split_in(store, t, side, false) != 0;
    }
  }
  store.pinch_correction_count += parted;
  return tried;
}

// ---- Any side

bool borders_face_of(const kelvra_mpp& store, int e, int t) {
  const kelvra_mpp_face_info* const info = store.face_info(t);
  return info && std::ranges::any_of(store.edge(e).locations, [&](int id) {
           const kelvra_mpp_edge_location& location = store.edge_locations[id];
           return location.is_on_edge() && vx_get(vornix_cad_edge_get_face, location.cad_edge()) == info->face;
         });
}

// Splits the side in the first element that has no business on it. Answers the new vertex, or 0.
int split_in_intruder(kelvra_mpp& store, const crowded_side& side) {
  const int e = kelvra_mpp_find_edge(store, side.a, side.b);
  if (e != 0 && store.edge_location(e).face_count == side.elements.size()) return 0;
  for (const int t : side.elements) {
    if (has_periodic_twins(store, t) || (e != 0 && borders_face_of(store, e, t))) continue;
    if (const int vertex = split_in(store, t, side, true)) return vertex;
  }
  return 0;
}

// Answers the new vertex, or 0.
int correct_first_pinch(kelvra_mpp& store, const vx_vector<crowded_side>& sides) {
  for (const crowded_side& side : sides) {
    const int vertex = split_in_intruder(store, side);
    if (vertex == 0) continue;
    store.protected_pairs.insert({side.a, vertex});
    store.protected_pairs.insert({side.b, vertex});
    store.protected_vertices.insert(vertex);
    ++store.pinch_correction_count;
    return vertex;
  }
  return 0;
}

}  // namespace

vx_status kelvra_mpp_remove_pinches(kelvra_mpp& store) {
  vx_vector<crowded_side> sides = find_crowded_sides(store);
  for (int scan = 1; scan <= kScans; ++scan) {
    const int first_new_vertex = store.vertex_count() + 1;
    bool tried = false;
    for (const crowded_side& side : sides) {
      if (is_inner_side_of_triangles(store, side)) tried |= part_sheets(store, side);
    }
    if (!tried) break;
    sides = find_again(store, sides, first_new_vertex);
  }
  return VX_OK;
}

vx_status kelvra_mpp_remove_pinches_manifold(kelvra_mpp& store) {
  vx_vector<crowded_side> sides = find_crowded_sides(store);
  for (int64_t budget = int64_t{kSplitsPerPinch} * store.pinch_count; budget > 0; --budget) {
    const int vertex = correct_first_pinch(store, sides);
    if (vertex == 0) break;
    sides = find_again(store, sides, vertex);
  }
  return VX_OK;
}
