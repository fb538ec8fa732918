/*
 * Converts a metric between two forms: a packed symmetric tensor, and three axes with a size along
 * each. From tensor to frame, two eigen-solvers run, the better answer is kept and sorted, and
 * each positive eigenvalue becomes a size 1/sqrt(value). The way back sums the outer products of
 * the axes, weighted by 1/size². A Metric carries both forms with a validity flag for each: a
 * setter fills one form and invalidates the other, which is recomputed when it is next asked for.
 */
#include "volume/insertion/metric.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "util/eigen.h"
#include "util/vec.h"

namespace ovrin::kernel {
namespace {

constexpr double kHuge = 1e30;
constexpr int kIterations = 100;
constexpr double kOrthogonality = 0.1;

// The symmetric matrix of a tensor stored xx, xy, yy, xz, yz, zz.
vx_matrix3 matrix_of(const double* t) { return {{{t[0], t[1], t[3]}, {t[1], t[2], t[4]}, {t[3], t[4], t[5]}}}; }

vec3 times(const double* t, vec3 v) {
  return {t[0] * v.x + t[1] * v.y + t[3] * v.z, t[1] * v.x + t[2] * v.y + t[4] * v.z,
          t[3] * v.x + t[4] * v.y + t[5] * v.z};
}

struct eigen_result {
  double values[3];
  vec3 vectors[3];
};

// Measures how far the pairs are from satisfying T u = value * u. Pairs with a value of zero or
// less add nothing, so they have no say in which solver wins.
double residual(const double* t, const eigen_result& r) {
  double sum = 0;
  for (int i = 0; i < 3; ++i)
    if (r.values[i] > 0) sum += norm2(times(t, r.vectors[i]) - r.values[i] * r.vectors[i]);
  return std::sqrt(sum);
}

bool by_characteristic_cubic(const double* t, eigen_result& r) {
  const auto eigen = kelvra_geom_sym3_eigen(matrix_of(t));
  if (!eigen) return false;
  for (int i = 0; i < 3; ++i) {
    r.values[i] = eigen->values[i];
    r.vectors[i] = {eigen->vectors[i][0], eigen->vectors[i][1], eigen->vectors[i][2]};
  }
  return true;
}

// Multiplies three rows by the tensor and orthonormalises them again at each step, which turns
// them towards the eigenvectors. A row sent to zero ends it with false. The values are lengths of
// T u and so not negative: an eigenvalue of -2 comes out as 2, and residual then reports 4 for it.
bool by_orthogonal_iteration(const double* t, eigen_result& r) {
  double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int step = 0; step < kIterations; ++step) {
    for (auto& row : v) times(t, vec3::load(row)).store(row);
    if (!metric::Orthonormalize(v)) return false;
  }
  for (int i = 0; i < 3; ++i) {
    const vec3 u = vec3::load(v[i]);
    const double length = norm(u);
    r.vectors[i] = u;
    r.values[i] = length > 0 ? norm(times(t, u)) / length : 0.0;
  }
  return true;
}

}  // namespace

namespace metric {

bool Orthonormalize(double (*v)[3]) {
  vec3 u[3];
  for (int i = 0; i < 3; ++i) {
    vec3 w = vec3::load(v[i]);
    if (norm(w) == 0) return false;
    // The projection uses the already reduced w, which limits rounding error. With u[0] = (1,0,0),
    // the row (1,1,0) becomes (0,1,0).
    for (int j = 0; j < i; ++j) w = w - dot(w, u[j]) * u[j];
    const double length = norm(w);
    if (length == 0) return false;
    u[i] = (1.0 / length) * w;
  }
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      if (std::fabs(dot(u[i], u[j])) > kOrthogonality) return false;
  // Rows are written back only after the checks pass, so a false return leaves the caller's
  // vectors unchanged.
  for (int i = 0; i < 3; ++i) u[i].store(v[i]);
  return true;
}

int EigenDecompose(const double* t, double* values, double (*vectors)[3]) {
  if (!t || !values || !vectors) return 1;
  eigen_result best, candidate;
  bool found = by_characteristic_cubic(t, best);
  double best_residual = found ? residual(t, best) : 0;
  if (by_orthogonal_iteration(t, candidate)) {
    const double r = residual(t, candidate);
    // The comparison is strict, so a tie keeps the result of the cubic.
    if (!found || r < best_residual) best = candidate, found = true;
  }
  if (!found) {
    // Neither method holds: the diagonal and the identity axes.
    best = {{t[0], t[2], t[5]}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  }
  for (int i = 0; i < 3; ++i) {
    values[i] = best.values[i];
    best.vectors[i].store(vectors[i]);
  }
  return 1;
}

void SortedEigenFrame(const double* t, double (*axes)[3], double* values) {
  if (!t || !axes || !values) return;
  double v[3], a[3][3];
  EigenDecompose(t, v, a);
  constexpr int kPermutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  int choice = 0;
  // Picks the permutation whose entries name the source of each output slot. Values (1, 3, 2)
  // reach choice 3, {1, 2, 0}, and come out as 3, 2, 1; equal values keep their input order.
  if (v[0] >= v[1]) {
    choice = v[1] >= v[2] ? 0 : v[0] >= v[2] ? 1 : 4;
  } else {
    choice = v[0] >= v[2] ? 2 : v[1] >= v[2] ? 3 : 5;
  }
  for (int i = 0; i < 3; ++i) {
    const int from = kPermutations[choice][i];
    values[i] = v[from];
    std::copy(a[from], a[from] + 3, axes[i]);
  }
}

void TensorFromFrame(const double* a1, const double* a2, const double* a3, double d1, double d2, double d3,
                     double* t) {
  if (!a1 || !a2 || !a3 || !t) return;
  const double* axes[3] = {a1, a2, a3};
  const double d[3] = {d1, d2, d3};
  std::fill(t, t + 6, 0.0);
  for (int i = 0; i < 3; ++i) {
    const double w = d[i] > 0 ? 1.0 / d[i] : kHuge;
    const double* a = axes[i];
    t[0] += w * a[0] * a[0], t[1] += w * a[0] * a[1], t[2] += w * a[1] * a[1];
    t[3] += w * a[0] * a[2], t[4] += w * a[1] * a[2], t[5] += w * a[2] * a[2];
  }
}

void TensorFromSizes(const double* a1, const double* a2, const double* a3, double h1, double h2, double h3,
                     double* t) {
  TensorFromFrame(a1, a2, a3, h1 * h1, h2 * h2, h3 * h3, t);
}

}  // namespace metric

void Metric::Clear(Metric& m) { m = Metric{}; }

void Metric::SetTensor(Metric& m, const double* t) {
  std::copy(t, t + 6, m.tensor);
  // The frame flag must drop here, or Frame would return early with axes of the previous tensor.
  m.flags = (m.flags | kTensorValid) & ~kFrameValid;
}

void Metric::Tensor(Metric& m, double* t) {
  if (!(m.flags & kTensorValid)) {
    metric::TensorFromSizes(m.axes[0], m.axes[1], m.axes[2], m.sizes[0], m.sizes[1], m.sizes[2], m.tensor);
    m.flags |= kTensorValid;
  }
  std::copy(m.tensor, m.tensor + 6, t);
}

void Metric::Frame(Metric& m) {
  if (m.flags & kFrameValid) return;
  double values[3];
  metric::SortedEigenFrame(m.tensor, m.axes, values);
  // Decreasing eigenvalues give increasing sizes, the same order that SetFrame sorts into. An
  // eigenvalue of 0.25 gives size 2.
  for (int i = 0; i < 3; ++i) m.sizes[i] = values[i] > 0 ? 1.0 / std::sqrt(values[i]) : kHuge;
  m.flags |= kFrameValid;
}

void Metric::SetFrame(Metric& m, const double* a1, const double* a2, const double* a3, double h1, double h2,
                      double h3) {
  const double* axes[3] = {a1, a2, a3};
  const double h[3] = {h1, h2, h3};
  int order[3] = {0, 1, 2};
  std::stable_sort(order, order + 3, [&](int a, int b) { return h[a] < h[b]; });
  for (int i = 0; i < 3; ++i) {
    std::copy(axes[order[i]], axes[order[i]] + 3, m.axes[i]);
    m.sizes[i] = h[order[i]];
  }
  m.flags = (m.flags & ~kTensorValid) | kFrameValid;
}

}  // namespace ovrin::kernel
