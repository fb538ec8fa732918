// Second-order elements of a result mesh, by their own shape functions.
#pragma once

#include "support/mesh_check.h"

// The least Jacobian of a six-node triangle or a nine-node quadrangle, sampled finely, along the normal of its straight
// form (a quadrangle's is that of its diagonals) and over the largest sampled: the element folds where it is not
// positive.
double least_shape_jacobian(const mesh_snapshot& mesh, const mesh_element& element);
