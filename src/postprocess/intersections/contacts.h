// Whether entities of the store intersect. Meeting at shared vertices or along a shared side is no intersection.
//
// The tests read the first three corners of an element, its tag and, when flagged valid, its normal. The element need
// not belong to the store, so an operator can try a triangle before making it. Pass live entities only.
#pragma once

#include <array>

#include "postprocess/intersections/predicates.h"
#include "postprocess/store.h"

// The `tolerance` of all tests on this store.
inline double kelvra_mpp_intersection_tolerance(const kelvra_mpp& store) { return 1e-10 * store.box.diagonal(); }

// The share of an edge that is left out next to the corner that it shares with a triangle.
constexpr double kelvra_mpp_edge_clearance = 0.3;

kelvra_mpp_triangle kelvra_mpp_intersection_figure(const kelvra_mpp& store, const kelvra_mpp_element& triangle);

// A triangle of these corners of the store, for the tests only: with the tag given and, where it has one, its normal.
kelvra_mpp_element kelvra_mpp_intersection_trial_triangle(const kelvra_mpp& store, const std::array<int, 3>& corners,
                                                          int tag = 0);

// Any contact. An edge that is a side of the triangle is `shared_side`, wherever it lies.
kelvra_mpp_contact kelvra_mpp_intersection_triangle_edge(const kelvra_mpp& store, const kelvra_mpp_element& triangle,
                                                         int e, double tolerance);

// `crossing`; `coplanar`, for some overlaps around a shared vertex; or `shared_side`, when triangles of different tags
// lie folded flat onto each other. Triangles with the same three corners have no contact.
kelvra_mpp_contact kelvra_mpp_intersection_triangle_triangle(const kelvra_mpp& store, const kelvra_mpp_element& first,
                                                             const kelvra_mpp_element& second, double tolerance);

// Side k of `other` against `triangle`; `none` when that side ends at one of its corners.
kelvra_mpp_contact kelvra_mpp_intersection_triangle_side(const kelvra_mpp& store, const kelvra_mpp_element& triangle,
                                                         const kelvra_mpp_element& other, int k, double tolerance);

// Against an item of the element grid: the triangle `item`, or the edge `-item`. A deleted one has no contact.
kelvra_mpp_contact kelvra_mpp_intersection_triangle_item(const kelvra_mpp& store, const kelvra_mpp_element& triangle,
                                                         int item, double tolerance);

// The same, with the figure of `triangle` made once for the many items that a query tests it against. The figure holds
// the corners as they were and the address of the normal in the store: make it again after any change to the mesh.
kelvra_mpp_contact kelvra_mpp_intersection_triangle_item(const kelvra_mpp& store, const kelvra_mpp_element& triangle,
                                                         const kelvra_mpp_triangle& figure, int item, double tolerance);

// Whether triangles that share a side lie folded flat onto each other, whatever their tags, or share all three corners.
// The contact tests leave such neighbours on one face alone; the count of what remains in the final mesh does not.
bool kelvra_mpp_intersection_folds_onto_neighbour(const kelvra_mpp& store, const kelvra_mpp_element& first,
                                                  const kelvra_mpp_element& second);

// Whether the triangle (apex, a, b) seems to lie over `triangle`, which has the side ab, seen along the latter's
// normal.
bool kelvra_mpp_intersection_folds_over(const kelvra_mpp& store, const kelvra_mpp_element& triangle, int apex, int a,
                                        int b);
