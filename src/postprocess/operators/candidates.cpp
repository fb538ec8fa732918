#include "postprocess/operators/candidates.h"

#include <algorithm>

#include "postprocess/intersections/contacts.h"
#include "postprocess/intersections/element_grid.h"
#include "postprocess/store/measures.h"

namespace {

using corner_list = std::array<int, 3>;

corner_list first_corners(const kelvra_mpp_element& element) { return {element.v[0], element.v[1], element.v[2]}; }

// Whether the triangle has a contact of any kind with an item of the grid that is not ignored.
bool meets_mesh(const kelvra_mpp& store, const corner_list& corners, std::span<const int> ignored_items) {
  const auto [a, b, c] = corners;
  kelvra_mpp_element candidate;
  candidate.v = {a, b, c, 0};
  candidate.vertex_count = 3;
  candidate.flags.assign(kelvra_mpp_element_flag::normal_valid,
                         kelvra_mpp_triangle_normal(store.xyz(a), store.xyz(b), store.xyz(c), candidate.normal));

  const double tolerance = kelvra_mpp_intersection_tolerance(store);
  for (const int item : store.element_grid->items(kelvra_mpp_intersection_element_box(store, candidate))) {
    if (vx_contains(ignored_items, item)) continue;
    if (kelvra_mpp_intersection_triangle_item(store, candidate, item, tolerance) != kelvra_mpp_contact::none) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool kelvra_mpp_swap_intersects(const kelvra_mpp& store, std::array<int, 4> abcd, int t, int n) {
  const auto [a, b, c, d] = abcd;
  const std::array replaced = {t, n};
  return meets_mesh(store, {a, d, c}, replaced) || meets_mesh(store, {b, c, d}, replaced);
}

bool kelvra_mpp_collapse_intersects(const kelvra_mpp& store, int removed, int kept) {
  kelvra_mpp_id_list<16> replaced;
  for (const int t : store.ball(removed)) replaced.push_back(t);
  for (const int e : store.edges_at(removed)) {
    if (store.edge_location(e).is_on_wire()) replaced.push_back(-e);
  }
  for (const int t : store.ball(removed)) {
    corner_list corners = first_corners(store.element(t));
    if (vx_contains(corners, kept)) continue;
    std::ranges::replace(corners, removed, kept);
    if (meets_mesh(store, corners, replaced)) return true;
  }
  return false;
}

vx_status kelvra_mpp_candidate_intersects(const kelvra_mpp& store, int t, int k, int m, std::span<const int> ignore,
                                          bool& found) {
  found = false;
  if (!store.element_grid) return VX_ERROR;
  const auto half_meets_mesh = [&](int replaced_corner) {
    corner_list corners = first_corners(store.element(t));
    corners[replaced_corner] = store.vertex_count();
    return meets_mesh(store, corners, ignore);
  };
  found = ignore.size() == 2 && (half_meets_mesh(k) || half_meets_mesh(m));
  return VX_OK;
}
