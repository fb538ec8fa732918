/*
 * Decides whether a triangle meets an edge or another triangle, first by the corners they have in
 * common and only then by geometry. With none in common the whole figures are tested; with one,
 * only the parts away from it, since the common corner itself would count as a touch; with two, a
 * pair of triangles can only be folded flat. The geometry is left to the predicates, which read a
 * figure made of the corners' positions and the normal.
 */
#include "postprocess/intersections/contacts.h"

#include "postprocess/store/measures.h"
#include "util/geometry.h"

namespace {

using contact = kelvra_mpp_contact;

// An edge that leaves a corner at a steeper slope than this stays clear of the triangle.
constexpr double kMaxEntrySlope = 0.001;
// The share of the side of a folded triangle that is left out next to the shared vertex.
constexpr double kFoldClearance = 0.1;
// Compared with the absolute cosine, so opposite normals count as parallel too. It allows an angle
// of about 1.4e-5 radians.
constexpr double kParallelCosine = 0.9999999999;

kelvra_mpp_triangle figure_of(const kelvra_mpp& store, const kelvra_mpp_element& triangle) {
  return kelvra_mpp_intersection_figure(store, triangle);
}

// Looks at the first three corners only, so the 0 that fills the fourth place of a trial triangle
// is never matched.
bool is_corner(const kelvra_mpp_element& triangle, int v) {
  return triangle.v[0] == v || triangle.v[1] == v || triangle.v[2] == v;
}

// Wraps round: one step after corner 2 is corner 0.
int corner_after(const kelvra_mpp_element& triangle, int k, int steps) { return triangle.v[(k + steps) % 3]; }

// Whether the edge from the corner `start` to `end` runs into the triangle.
bool enters_from_corner(const kelvra_mpp_element& triangle, const kelvra_mpp_triangle& figure, vec3 start, vec3 end,
                        double tolerance) {
  const auto& [a, b, c] = figure.corners;
  // The volume is right-handed and the normal is not: these two tests look at opposite sides of the plane.
  if (kelvra_geom_orient4(a, b, c, end) > 0) return false;
  // Equal points are caught first, as they have no direction to normalize. An edge that rises 0.01
  // along the normal over a length of 1 is clear; one that rises 0.0005 goes on to the segment
  // test.
  if (start == end || dot(normalized(end - start), triangle.normal) >= kMaxEntrySlope) return false;
  // Without the clearance the segment would touch the triangle at the shared corner. An edge from
  // 0 to 10 is tested from 3 to 10.
  const vec3 near_start = lerp(start, end, kelvra_mpp_edge_clearance);
  return kelvra_mpp_intersection_segment_triangle(figure, end, near_start, tolerance, false) != contact::none;
}

// Corner i of `first` is corner j of `second`. They intersect when the far side of one meets the other.
contact contact_around_vertex(const kelvra_mpp_triangle& first, int i, const kelvra_mpp_triangle& second, int j,
                              double tolerance) {
  // The far side is the one opposite corner k: for k = 1 it joins corners 2 and 0.
  const auto against_far_side = [&](const kelvra_mpp_triangle& triangle, const kelvra_mpp_triangle& other, int k) {
    return kelvra_mpp_intersection_segment_triangle(triangle, other.corners[(k + 1) % 3], other.corners[(k + 2) % 3],
                                                    tolerance, false);
  };
  // Any contact of the first test is reported as a crossing, while the second test's kind is
  // passed on as it is; so `coplanar` can come only from the second.
  return against_far_side(first, second, j) != contact::none ? contact::crossing : against_far_side(second, first, i);
}

bool is_folded_flat(const kelvra_mpp& store, const kelvra_mpp_element& first, const kelvra_mpp_element& second) {
  if (first.tag == second.tag || !first.has_normal() || !second.has_normal()) return false;
  // Neighbours that lie side by side in a plane pass this too; the overlap test below tells them
  // from folded ones.
  if (std::abs(dot(first.normal, second.normal)) < kParallelCosine) return false;
  // Corner 0 is taken untested when 2 and 1 are both shared, which holds because the caller has
  // counted exactly two shared corners.
  int apex = 2;
  while (apex > 0 && is_corner(first, second.v[apex])) --apex;
  return kelvra_mpp_intersection_folds_over(store, first, second.v[apex], corner_after(second, apex, 1),
                                            corner_after(second, apex, 2));
}

contact triangle_edge(const kelvra_mpp& store, const kelvra_mpp_element& triangle, const kelvra_mpp_triangle& figure,
                      int e, double tolerance) {
  auto [a, b] = store.edge(e).ends;
  const bool shares_a = is_corner(triangle, a), shares_b = is_corner(triangle, b);
  if (shares_a && shares_b) return contact::shared_side;
  if (!shares_a && !shares_b) {
    return kelvra_mpp_intersection_segment_triangle(figure, store.xyz(a), store.xyz(b), tolerance, true);
  }
  // From here on `a` is the shared corner, the end at which the clearance is left.
  if (shares_b) std::swap(a, b);
  const bool enters = enters_from_corner(triangle, figure, store.xyz(a), store.xyz(b), tolerance);
  return enters ? contact::shared_vertex : contact::none;
}

contact triangle_triangle(const kelvra_mpp& store, const kelvra_mpp_element& first, const kelvra_mpp_triangle& figure,
                          const kelvra_mpp_element& second, double tolerance) {
  int shared_count = 0, in_first = 0, in_second = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // The two indices keep the last match, so they mean something only when the count is 1.
      // Corners (4, 7, 9) and (9, 2, 3) give 2 and 0, and the far sides are 4-7 and 2-3.
      if (first.v[i] == second.v[j]) ++shared_count, in_first = i, in_second = j;
    }
  }
  switch (shared_count) {
    case 0:
      return kelvra_mpp_intersection_triangle_pair(figure, figure_of(store, second), tolerance) ? contact::crossing
                                                                                                : contact::none;
    case 1:
      return contact_around_vertex(figure, in_first, figure_of(store, second), in_second, tolerance);
    case 2:
      return is_folded_flat(store, first, second) ? contact::shared_side : contact::none;
    default:
      return contact::none;
  }
}

}  // namespace

// `tag` matters to the fold test, which passes over pairs of equal tags. Corners without a normal
// leave the flag off, and then no fold is found.
kelvra_mpp_element kelvra_mpp_intersection_trial_triangle(const kelvra_mpp& store, const std::array<int, 3>& corners,
                                                          int tag) {
  const auto [a, b, c] = corners;
  kelvra_mpp_element triangle;
  triangle.v = {a, b, c, 0};
  triangle.vertex_count = 3;
  triangle.tag = tag;
  triangle.flags.assign(kelvra_mpp_element_flag::normal_valid,
                        kelvra_mpp_triangle_normal(store.xyz(a), store.xyz(b), store.xyz(c), triangle.normal));
  return triangle;
}

// The figure points at the normal inside `triangle`, which must therefore outlive it: keep a trial
// triangle in a variable.
kelvra_mpp_triangle kelvra_mpp_intersection_figure(const kelvra_mpp& store, const kelvra_mpp_element& triangle) {
  return {{store.xyz(triangle.v[0]), store.xyz(triangle.v[1]), store.xyz(triangle.v[2])},
          triangle.has_normal() ? &triangle.normal : nullptr};
}

kelvra_mpp_contact kelvra_mpp_intersection_triangle_edge(const kelvra_mpp& store, const kelvra_mpp_element& triangle,
                                                         int e, double tolerance) {
  return triangle_edge(store, triangle, figure_of(store, triangle), e, tolerance);
}

// The order of the triangles can change the answer: a fold is sought only from the apex of
// `second`, and around a shared vertex the two directions report different kinds.
kelvra_mpp_contact kelvra_mpp_intersection_triangle_triangle(const kelvra_mpp& store, const kelvra_mpp_element& first,
                                                             const kelvra_mpp_element& second, double tolerance) {
  return triangle_triangle(store, first, figure_of(store, first), second, tolerance);
}

kelvra_mpp_contact kelvra_mpp_intersection_triangle_side(const kelvra_mpp& store, const kelvra_mpp_element& triangle,
                                                         const kelvra_mpp_element& other, int k, double tolerance) {
  const int a = other.v[k], b = corner_after(other, k, 1);
  // Stricter than the edge test: one shared end is enough to skip the side, with no look at
  // whether it enters the triangle.
  if (is_corner(triangle, a) || is_corner(triangle, b)) return contact::none;
  return kelvra_mpp_intersection_segment_triangle(figure_of(store, triangle), store.xyz(a), store.xyz(b), tolerance,
                                                  true);
}

kelvra_mpp_contact kelvra_mpp_intersection_triangle_item(const kelvra_mpp& store, const kelvra_mpp_element& triangle,
                                                         int item, double tolerance) {
  return kelvra_mpp_intersection_triangle_item(store, triangle, figure_of(store, triangle), item, tolerance);
}

kelvra_mpp_contact kelvra_mpp_intersection_triangle_item(const kelvra_mpp& store, const kelvra_mpp_element& triangle,
                                                         const kelvra_mpp_triangle& figure, int item,
                                                         double tolerance) {
  // Asked before anything else, since the tests below read corners without checking for deletion.
  // An `item` of 0 would be read as edge 0.
  if (item > 0 ? store.element(item).is_deleted() : store.edge(-item).is_deleted()) return contact::none;
  return item > 0 ? triangle_triangle(store, triangle, figure, store.element(item), tolerance)
                  : triangle_edge(store, triangle, figure, -item, tolerance);
}

bool kelvra_mpp_intersection_folds_onto_neighbour(const kelvra_mpp& store, const kelvra_mpp_element& first,
                                                  const kelvra_mpp_element& second) {
  // With exactly two shared corners each triangle has one left over, so both apexes are set by the
  // time they are used as indices.
  int shared = 0, first_apex = -1, second_apex = -1;
  for (int k = 0; k < 3; ++k) {
    shared += is_corner(second, first.v[k]);
    if (!is_corner(second, first.v[k])) first_apex = k;
    if (!is_corner(first, second.v[k])) second_apex = k;
  }
  if (shared == 3) return true;
  if (shared != 2 || !first.has_normal() || !second.has_normal()) return false;
  if (std::abs(dot(first.normal, second.normal)) < kParallelCosine) return false;
  // Both directions are needed. Over a side from (0, 0) to (1, 0), an apex at (0.5, 10) is tested
  // down to a height of 1 and misses a triangle only 0.01 high, whose own apex lies inside the
  // tall one.
  return kelvra_mpp_intersection_folds_over(store, first, second.v[second_apex], corner_after(second, second_apex, 1),
                                            corner_after(second, second_apex, 2)) ||
         kelvra_mpp_intersection_folds_over(store, second, first.v[first_apex], corner_after(first, first_apex, 1),
                                            corner_after(first, first_apex, 2));
}

// Does not compare the planes: callers make sure first that the normals are parallel.
bool kelvra_mpp_intersection_folds_over(const kelvra_mpp& store, const kelvra_mpp_element& triangle, int apex, int a,
                                        int b) {
  const kelvra_mpp_triangle figure = figure_of(store, triangle);
  const vec3 tip = store.xyz(apex);
  const auto overlaps_towards = [&](vec3 base) {
    // Stops a tenth short of the common side, where the segment would touch in any case: from a
    // tip at height 10 it ends at height 1. A tip that coincides with an end gives no segment to
    // test.
    return base != tip &&
           kelvra_mpp_intersection_segment_triangle_coplanar(figure, tip, lerp(base, tip, kFoldClearance));
  };
  return overlaps_towards(store.xyz(a)) || overlaps_towards(store.xyz(b));
}
