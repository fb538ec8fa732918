// Shape and orientation of elements. Qualities run from 0, degenerate, to 1, equilateral or square. The normal of the
// triangle (a, b, c) lies along (c - a) x (b - a): it is opposite to the right-handed one.
#pragma once

#include <optional>

#include "postprocess/store.h"
#include "util/vec.h"

// 4 sqrt(3) area / (longest side x perimeter).
double kelvra_mpp_triangle_quality(vec3 a, vec3 b, vec3 c);
// That of its worst corner triangle, scaled so that a square has 1.
double kelvra_mpp_quad_quality(vec3 a, vec3 b, vec3 c, vec3 d);

// Recomputes the stored quality, unless the element is deleted, and answers it.
double kelvra_mpp_update_element_quality(kelvra_mpp& store, int t);
void kelvra_mpp_compute_qualities(kelvra_mpp& store);
void kelvra_mpp_compute_box(kelvra_mpp& store);

// The first of the shortest or longest sides of element t, from 0.
int kelvra_mpp_shortest_side(const kelvra_mpp& store, int t);
int kelvra_mpp_longest_side(const kelvra_mpp& store, int t);

// Twice the area at or below which an element has none: its corners are collinear or coincide at the precision of
// their coordinates. It is a share of the square of the model's diagonal, so that a model's unit changes nothing; the
// store's box must be computed.
double kelvra_mpp_no_area(const kelvra_mpp& store);

// False for a degenerate triangle, whose normal is the zero vector.
bool kelvra_mpp_triangle_normal(vec3 a, vec3 b, vec3 c, vec3& normal);
// Whether the normals of the four corner triangles lie within 60 degrees of each other. Only then is `normal` written,
// with their mean direction.
bool kelvra_mpp_quad_is_planar(vec3 a, vec3 b, vec3 c, vec3 d, vec3& normal);
// The least cosine between the normals of the four corner triangles: 1 for a flat convex quadrangle, about -1 for a flat
// one with a corner turned in; a degenerate corner triangle counts as 0.
double kelvra_mpp_quad_planarity(vec3 a, vec3 b, vec3 c, vec3 d);

// The cosine of the turn between the two halves of quadrangle t on its diagonal from corner `start`, 0 or 1. None
// where a half has no area: three corners in a line leave it any normal that their rounding gives. The store's box
// must be computed.
std::optional<double> kelvra_mpp_diagonal_turn(const kelvra_mpp& store, int t, int start);
// The corner, 0 or 1, at which the diagonal that bends quadrangle t less starts: a diagonal with a half without area
// bends it most.
int kelvra_mpp_flatter_diagonal(const kelvra_mpp& store, int t);

// Stores the normal of the first three corners in the element, and sets or clears its flag `normal_valid`.
void kelvra_mpp_update_element_normal(kelvra_mpp& store, int t);
