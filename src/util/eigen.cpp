#include "util/eigen.h"

namespace {

constexpr double kExactResidual = 1e-15;
constexpr double kRootTolerance = 1e-10;
constexpr int kMaxNewtonSteps = 50;
constexpr double kNegligibleOffDiagonal = 1e-15;

struct cubic {
  double a0, a1, a2;

  double operator()(double x) const { return ((x + a2) * x + a1) * x + a0; }
  double slope(double x) const { return (3 * x + 2 * a2) * x + a1; }
  double inflection() const { return -a2 / 3; }
  bool has_root(double x) const { return std::abs((*this)(x)) <= kRootTolerance; }
};

double newton_root(const cubic& f) {
  double x = f.inflection();
  for (int step = 0; step < kMaxNewtonSteps; ++step) {
    const double previous = x;
    x -= f(x) / f.slope(x);
    if (std::abs(f(x)) < kExactResidual || std::abs((x - previous) / x) < kRootTolerance) break;
  }
  return x;
}

kelvra_root_kind distinct_roots(const cubic& f, vec3& roots) {
  const double root = newton_root(f);
  const double sum = root + f.a2;
  const double discriminant = sum * sum - 4 * (root * sum + f.a1);
  if (!f.has_root(root) || discriminant <= 0) return kelvra_root_kind::failed;
  roots = {root, (-sum + std::sqrt(discriminant)) / 2, (-sum - std::sqrt(discriminant)) / 2};
  return f.has_root(roots.y) && f.has_root(roots.z) ? kelvra_root_kind::distinct : kelvra_root_kind::failed;
}

vx_matrix3 shifted(vx_matrix3 m, double value) {
  for (int i = 0; i < 3; ++i) m[i][i] -= value;
  return m;
}

// The direction that a matrix of rank 2 sends to zero.
vec3 null_vector(const vx_matrix3& m) {
  const auto shorter = [](vec3 a, vec3 b) { return norm2(a) < norm2(b); };
  return normalized(std::max({cross(m[0], m[2]), cross(m[0], m[1]), cross(m[1], m[2])}, shorter));
}

vx_matrix3 vectors_of_distinct_roots(const vx_matrix3& m, vec3 roots) {
  vx_matrix3 vectors;
  for (int i = 0; i < 3; ++i) vectors[i] = null_vector(shifted(m, roots[i]));
  // The first root lies between the others. When rounding split a double root it is one of the halves, whose vectors
  // come out far from orthogonal; the other two vectors always are.
  const vec3 square = normalized(cross(vectors[1], vectors[2]));
  if (square != vec3{}) vectors[0] = dot(square, vectors[0]) < 0 ? -square : square;
  return vectors;
}

vx_matrix3 vectors_of_double_root(const vx_matrix3& m, double simple_root) {
  const vx_matrix3 rows = shifted(m, simple_root);
  const vec3 third = null_vector(rows);
  const vec3 first = normalized(norm2(rows[0]) > norm2(rows[1]) ? rows[0] : rows[1]);
  return {first, normalized(cross(third, first)), third};
}

}  // namespace

kelvra_root_kind kelvra_geom_cubic_roots(double a0, double a1, double a2, vec3& roots) {
  const cubic f{a0, a1, a2};
  const double discriminant = vx_square(2 * a2) - 12 * a1;
  const double tolerance = vx_square(2 * a2) * kRootTolerance;
  if (discriminant <= tolerance) {
    if (std::abs(discriminant) >= tolerance) return kelvra_root_kind::failed;
    roots = vec3::filled(f.inflection());
    return f.has_root(roots.x) ? kelvra_root_kind::triple : kelvra_root_kind::failed;
  }
  for (const double sign : {1, -1}) {
    const double critical = (sign * std::sqrt(discriminant) - 2 * a2) / 6;
    if (std::abs(f(critical)) < kExactResidual) {
      roots = {critical, critical, -a2 - 2 * critical};
      return f.has_root(roots.z) ? kelvra_root_kind::one_double : kelvra_root_kind::failed;
    }
  }
  return distinct_roots(f, roots);
}

std::optional<kelvra_eigensystem> kelvra_geom_sym3_eigen(vx_matrix3 m) {
  kelvra_eigensystem eigen{{m[0].x, m[1].y, m[2].z}};
  const double off_diagonal = std::max({std::abs(m[0].y), std::abs(m[0].z), std::abs(m[1].z)});
  const double scale = std::max({std::abs(m[0].x), std::abs(m[1].y), std::abs(m[2].z), off_diagonal});
  // Only ratios count: the entries of a metric are tiny whenever its sizes are large.
  if (scale == 0 || off_diagonal / scale < kNegligibleOffDiagonal) return eigen;

  for (vec3& row : m) row /= scale;
  const double trace = m[0].x + m[1].y + m[2].z;
  const double minors =
      m[0].x * m[1].y + m[0].x * m[2].z + m[1].y * m[2].z - vx_square(m[0].y) - vx_square(m[0].z) - vx_square(m[1].z);
  switch (kelvra_geom_cubic_roots(-kelvra_geom_det3(m), minors, -trace, eigen.values)) {
    case kelvra_root_kind::failed:
      return std::nullopt;
    case kelvra_root_kind::distinct:
      eigen.vectors = vectors_of_distinct_roots(m, eigen.values);
      break;
    case kelvra_root_kind::one_double:
      eigen.vectors = vectors_of_double_root(m, eigen.values.z);
      break;
    case kelvra_root_kind::triple:
      break;
  }
  eigen.values *= scale;
  return eigen;
}
