// The eigen-decomposition of a symmetric 3 x 3 matrix, through the roots of its characteristic polynomial.
#pragma once

#include <optional>

#include "util/geometry.h"

enum class kelvra_root_kind { failed = 0, distinct = 1, one_double = 2, triple = 3 };

// The three real roots of x^3 + a2 x^2 + a1 x + a0; a double root comes first.
kelvra_root_kind kelvra_geom_cubic_roots(double a0, double a1, double a2, vec3& roots);

struct kelvra_eigensystem {
  vec3 values;
  vx_matrix3 vectors{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
};

// Nothing when the roots cannot be confirmed.
std::optional<kelvra_eigensystem> kelvra_geom_sym3_eigen(vx_matrix3 m);
