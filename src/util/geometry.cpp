#include "util/geometry.h"

#include <utility>

namespace {

// sqrt(3) / 12, which gives an equilateral triangle the quality 1.
constexpr double kEquilateralFactor = 0.14433756729740646;

void eliminate(vx_matrix3& m, vec3& b, int row, int pivot, int column) {
  if (m[row][column] == 0) return;
  const double factor = m[row][column] / m[pivot][column];
  m[row] -= factor * m[pivot];
  b[row] -= factor * b[pivot];
}

}  // namespace

double kelvra_geom_triangle_quality(vec3 a, vec3 b, vec3 c) {
  return kelvra_geom_triangle_quality(a, b, c, distance(a, b), distance(b, c), distance(c, a));
}

double kelvra_geom_triangle_quality(vec3 a, vec3 b, vec3 c, double ab, double bc, double ca) {
  const double area = vx_triangle_area_3d(a, b, c);
  if (area == 0) return vx_infinity;
  return kEquilateralFactor * std::max({ab, bc, ca}) * (ab + bc + ca) / area;
}

double kelvra_geom_solve3(vx_matrix3 m, vec3 b, vec3& x) {
  const double determinant = kelvra_geom_det3(m);
  if (determinant == 0) return 0;

  int first = 0;
  for (const int row : {1, 2}) {
    if (std::abs(m[row].x) >= std::abs(m[first].x)) first = row;
  }
  if (m[first].x == 0) return 0;

  // The row that wins a tie for the second pivot comes first.
  int second = first == 2 ? 0 : 2, third = 3 - first - second;
  eliminate(m, b, second, first, 0);
  eliminate(m, b, third, first, 0);
  if (std::abs(m[third].y) > std::abs(m[second].y)) std::swap(second, third);
  if (m[second].y == 0) return 0;
  eliminate(m, b, third, second, 1);
  if (m[third].z == 0) return 0;

  x.z = b[third] / m[third].z;
  x.y = (b[second] - m[second].z * x.z) / m[second].y;
  x.x = (b[first] - m[first].y * x.y - m[first].z * x.z) / m[first].x;
  return determinant;
}

std::optional<vec2> kelvra_mpp_solve_uv_2x2(vec3 su, vec3 sv, vec3 offset, int i, int j) {
  const double determinant = sv[j] * su[i] - su[j] * sv[i];
  if (determinant == 0) return std::nullopt;
  if (su[i] == 0) {
    const double dv = offset[i] / sv[i];
    return vec2{(offset[j] - dv * sv[j]) / su[j], dv};
  }
  if (sv[j] == 0) {
    const double du = offset[j] / su[j];
    return vec2{du, (offset[i] - du * su[i]) / sv[i]};
  }
  const double dv = (su[i] * offset[j] - su[j] * offset[i]) / determinant;
  return vec2{(offset[i] - dv * sv[i]) / su[i], dv};
}

std::optional<vec2> kelvra_mpp_solve_uv_least_squares(vec3 su, vec3 sv, vec3 offset) {
  const double e = norm2(su), f = dot(su, sv), g = norm2(sv);
  const double determinant = g * e - f * f;
  if (determinant != 0 && e != 0) {
    const double along_u = dot(offset, su), along_v = dot(offset, sv);
    const double dv = (along_v * e - along_u * f) / determinant;
    return vec2{(along_u - dv * f) / e, dv};
  }
  for (const auto& [i, j] : {std::pair{0, 1}, {0, 2}, {1, 2}}) {
    if (const auto step = kelvra_mpp_solve_uv_2x2(su, sv, offset, i, j)) return step;
  }
  return std::nullopt;
}
