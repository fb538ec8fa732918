#include "postprocess/operators/candidates.h"

#include <algorithm>
#include <optional>

#include "postprocess/intersections/contacts.h"
#include "postprocess/intersections/element_grid.h"

namespace {

using corner_list = std::array<int, 3>;

corner_list first_corners(const kelvra_mpp_element& element) { return {element.v[0], element.v[1], element.v[2]}; }

// The halves of a quadrangle, along either diagonal.
std::array<corner_list, 4> halves_of(const std::array<int, 4>& v) {
  return {corner_list{v[0], v[1], v[2]}, corner_list{v[0], v[2], v[3]}, corner_list{v[0], v[1], v[3]},
          corner_list{v[1], v[2], v[3]}};
}

// Whether the triangle has a contact of any kind with an item of the grid that is not ignored. The grid's own test
// takes the first three corners of a quadrangle only; with `whole_quadrangles` each of its halves is an obstacle.
bool meets_mesh(const kelvra_mpp& store, const corner_list& corners, std::span<const int> ignored_items,
                bool whole_quadrangles = false) {
  const kelvra_mpp_element candidate = kelvra_mpp_intersection_trial_triangle(store, corners);
  const double tolerance = kelvra_mpp_intersection_tolerance(store);
  for (const int item : store.element_grid->items(kelvra_mpp_intersection_element_box(store, candidate))) {
    if (vx_contains(ignored_items, item)) continue;
    if (kelvra_mpp_intersection_triangle_item(store, candidate, item, tolerance) != kelvra_mpp_contact::none) {
      return true;
    }
    if (!whole_quadrangles || item < 0) continue;
    const kelvra_mpp_element& element = store.element(item);
    if (element.is_deleted() || element.is_triangle()) continue;
    // The first half is the one the grid's test took.
    const std::array<corner_list, 4> halves = halves_of(element.v);
    for (const corner_list& half : std::span(halves).subspan(1)) {
      const kelvra_mpp_element obstacle = kelvra_mpp_intersection_trial_triangle(store, half, element.tag);
      if (kelvra_mpp_intersection_triangle_triangle(store, candidate, obstacle, tolerance) != kelvra_mpp_contact::none) {
        return true;
      }
    }
  }
  return false;
}

// The triangles that the elements around `removed` become once `kept` has taken its place: a quadrangle gives its
// halves along either diagonal, as a reader may cut it either way, and one that loses a corner its triangle.
vx_vector<kelvra_mpp_element> reshaped_triangles(const kelvra_mpp& store, int removed, int kept) {
  vx_vector<kelvra_mpp_element> triangles;
  // Each keeps the id of the element it comes from in `mid[0]`, for the halves of one not to be tested together.
  for (const int t : store.ball(removed)) {
    const kelvra_mpp_element& element = store.element(t);
    std::array<int, 4> v = element.v;
    std::ranges::replace(v, removed, kept);
    const size_t first = triangles.size();
    if (element.has_corner(kept)) {
      if (element.is_triangle()) continue;
      corner_list left;
      int count = 0;
      for (int k = 0; k < 4; ++k) {
        if (element.v[k] != removed) left[count++] = v[k];
      }
      triangles.push_back(kelvra_mpp_intersection_trial_triangle(store, left, element.tag));
    } else if (element.is_triangle()) {
      triangles.push_back(kelvra_mpp_intersection_trial_triangle(store, {v[0], v[1], v[2]}, element.tag));
    } else {
      for (const corner_list& half : halves_of(v)) triangles.push_back(kelvra_mpp_intersection_trial_triangle(store, half, element.tag));
    }
    for (kelvra_mpp_element& triangle : std::span(triangles).subspan(first)) triangle.mid[0] = t;
  }
  return triangles;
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

bool kelvra_mpp_collapse_intersects_anywhere(const kelvra_mpp& store, int removed, int kept) {
  kelvra_mpp_id_list<16> replaced;
  for (const int t : store.ball(removed)) replaced.push_back(t);
  for (const int e : store.edges_at(removed)) {
    if (store.edge_location(e).is_on_wire()) replaced.push_back(-e);
  }
  const vx_vector<kelvra_mpp_element> triangles = reshaped_triangles(store, removed, kept);
  for (const kelvra_mpp_element& triangle : triangles) {
    if (meets_mesh(store, {triangle.v[0], triangle.v[1], triangle.v[2]}, replaced, true)) return true;
  }
  // The halves of one quadrangle meet along its sides and diagonals, which is no contact between elements.
  const double tolerance = kelvra_mpp_intersection_tolerance(store);
  for (int i = 0; i < vx_count(triangles); ++i) {
    for (int j = i + 1; j < vx_count(triangles); ++j) {
      if (triangles[i].mid[0] != triangles[j].mid[0] &&
          kelvra_mpp_intersection_triangle_triangle(store, triangles[i], triangles[j], tolerance) !=
          kelvra_mpp_contact::none) {
        return true;
      }
    }
  }
  return false;
}
