// Second-order elements of a result mesh, by their own shape functions.
#pragma once

#include "support/mesh_check.h"

// The point of a six-node triangle or a nine-node quadrangle at (s, t) in [0, 1]^2, collapsed for a triangle.
vec3 point_of(const mesh_snapshot& mesh, const mesh_element& element, double s, double t);
// The cross product of its derivatives there, not normalised.
vec3 normal_of(const mesh_snapshot& mesh, const mesh_element& element, double s, double t);

// The least Jacobian of a six-node triangle or a nine-node quadrangle, sampled finely, along the normal of its straight
// form (a quadrangle's is that of its diagonals) and over the largest sampled: the element folds where it is not
// positive.
double least_shape_jacobian(const mesh_snapshot& mesh, const mesh_element& element);
