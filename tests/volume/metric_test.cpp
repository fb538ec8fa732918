// The metric algebra of the volume kernel, on tensors whose frames are known, and an anisotropic kernel run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "volume/insertion/metric.h"

namespace {

using ovrin::kernel::Metric;
namespace metric = ovrin::kernel::metric;
using axes3 = std::array<std::array<double, 3>, 3>;

// Orthonormal axes turned away from the coordinate axes.
axes3 turned_axes() {
  // Row 0 has squared length c² + s²(c2² + s2²) = 1, and the other rows work out alike, so the
  // tests can use the rows as unit axes without normalizing them.
  const double c = std::cos(0.7), s = std::sin(0.7), c2 = std::cos(0.3), s2 = std::sin(0.3);
  // Rotation about z by 0.7, then about x by 0.3: its rows are orthonormal.
  return {{{c, s * c2, s * s2}, {-s, c * c2, c * s2}, {0, -s2, c2}}};
}

// Sums values[i] · u uᵀ over the axes, so values are eigenvalues and not sizes. The six entries
// are packed as xx, xy, yy, xz, yz, zz, the order in which the kernel's tensors are compared
// below.
std::array<double, 6> tensor_of(const axes3& a, std::array<double, 3> values) {
  std::array<double, 6> t{};
  for (int i = 0; i < 3; ++i) {
    const auto& u = a[i];
    const double l = values[i];
    t[0] += l * u[0] * u[0], t[1] += l * u[0] * u[1], t[2] += l * u[1] * u[1];
    t[3] += l * u[0] * u[2], t[4] += l * u[1] * u[2], t[5] += l * u[2] * u[2];
  }
  return t;
}

// Unpacks the symmetric storage: the third row is t[3], t[4], t[5], and t[1], t[3], t[4] each
// serve two mirrored entries.
std::array<double, 3> times(const std::array<double, 6>& t, const double* v) {
  return {t[0] * v[0] + t[1] * v[1] + t[3] * v[2], t[1] * v[0] + t[2] * v[1] + t[4] * v[2],
          t[3] * v[0] + t[4] * v[1] + t[5] * v[2]};
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// With a repeated eigenvalue the axes are not unique, so the computed axes are not compared with
// the given ones. The test asks instead that they are orthonormal and that the tensor maps each
// axis to its eigenvalue times itself.
TEST(VolumeMetric, SortedFramesOfKnownTensors) {
  const axes3 turned = turned_axes(), identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  struct tensor_case {
    const char* what;
    axes3 axes;
    std::array<double, 3> values;
  } cases[] = {
      {"diagonal, out of order", identity, {2, 5, 0.5}},
      {"three simple roots", turned, {0.25, 4, 1}},
      {"a double root", turned, {2, 1, 2}},
      {"a triple root", turned, {3, 3, 3}},
      {"tiny coefficients", turned, {4e-7, 1e-7, 2e-7}},
      {"a zero eigenvalue", turned, {0, 1, 9}},
  };
  for (const tensor_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::array<double, 6> t = tensor_of(c.axes, c.values);
    std::array<double, 3> expected = c.values;
    // Reverse iterators sort in decreasing order, the order the kernel must return: {2, 5, 0.5}
    // becomes {5, 2, 0.5}.
    std::sort(expected.rbegin(), expected.rend());
    double axes[3][3], values[3];
    metric::SortedEigenFrame(t.data(), axes, values);
    // Tolerances follow the largest eigenvalue, which is positive in all cases. For the tiny
    // coefficients 1e-9 * scale is 4e-16, where a fixed 1e-9 would accept nearly any answer.
    const double scale = expected[0];
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(values[i], expected[i], 1e-9 * scale) << i;
      EXPECT_NEAR(dot(axes[i], axes[i]), 1.0, 1e-12) << i;
      for (int j = i + 1; j < 3; ++j) EXPECT_NEAR(dot(axes[i], axes[j]), 0.0, 1e-9) << i << j;
      const std::array<double, 3> image = times(t, axes[i]);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(image[k], values[i] * axes[i][k], 1e-9 * scale) << i << k;
    }
    // The tensor comes back from its frame.
    std::array<double, 6> back{};
    // The last numbers are squared sizes, the inverses of the eigenvalues. A zero eigenvalue has
    // no inverse, so 1 is passed in its place.
    metric::TensorFromFrame(axes[0], axes[1], axes[2], 1 / values[0], 1 / values[1], values[2] > 0 ? 1 / values[2] : 1,
                            back.data());
    // That substitute 1 would rebuild an eigenvalue of 1 instead of 0, so the round trip is
    // compared only when the smallest eigenvalue is clearly positive.
    if (values[2] > 1e-9 * scale) {
      for (int k = 0; k < 6; ++k) EXPECT_NEAR(back[k], t[k], 1e-9 * scale) << k;
    }
  }
}

TEST(VolumeMetric, FramesAndTensorsFollowEachOther) {
  const axes3 a = turned_axes();
  Metric m;
  // The sizes arrive as 3, 1, 2 and must be stored in increasing order, with their axes moved
  // along.
  Metric::SetFrame(m, a[0].data(), a[1].data(), a[2].data(), 3, 1, 2);
  EXPECT_EQ(m.flags, Metric::kFrameValid);
  const double sizes[3] = {1, 2, 3};
  // Where each sorted axis came from: size 1 belonged to a[1], size 2 to a[2] and size 3 to a[0].
  const int from[3] = {1, 2, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(m.sizes[i], sizes[i]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m.axes[i][k], a[from[i]][k]);
  }
  double t[6];
  // The tensor is computed on demand from the frame, and the frame stays valid beside it.
  Metric::Tensor(m, t);
  EXPECT_EQ(m.flags, Metric::kFrameValid | Metric::kTensorValid);
  // An eigenvalue is one over the squared size, so sizes 1, 2, 3 give 1, 1/4, 1/9.
  const std::array<double, 6> expected = tensor_of({a[1], a[2], a[0]}, {1.0, 0.25, 1.0 / 9});
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(t[k], expected[k], 1e-14) << k;

  // A new tensor drops the frame, which is then recomputed from it; a non-positive eigenvalue is an unbounded size.
  const std::array<double, 6> flat = tensor_of(a, {4, 0, -1});
  Metric::SetTensor(m, flat.data());
  EXPECT_EQ(m.flags, Metric::kTensorValid);
  Metric::Frame(m);
  EXPECT_EQ(m.flags, Metric::kFrameValid | Metric::kTensorValid);
  // The eigenvalue 4 gives the size 1 / sqrt(4) = 0.5. The eigenvalues 0 and -1 have no such size
  // and get the bound 1e30.
  EXPECT_NEAR(m.sizes[0], 0.5, 1e-12);
  EXPECT_EQ(m.sizes[1], 1e30);
  EXPECT_EQ(m.sizes[2], 1e30);
  // An eigenvector is defined up to its sign, so the axis may point either way along a[0].
  EXPECT_NEAR(std::fabs(dot(m.axes[0], a[0].data())), 1.0, 1e-12);

  double d[6];
  // A squared size of zero or less is capped to the eigenvalue 1e30 rather than divided by.
  metric::TensorFromFrame(a[0].data(), a[1].data(), a[2].data(), 1, 0, -2, d);
  const std::array<double, 6> capped = tensor_of(a, {1, 1e30, 1e30});
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(d[k], capped[k], 1e-14 * 1e30) << k;
}

TEST(VolumeMetric, GramSchmidtRefusesVanishingVectors) {
  double general[3][3] = {{2, 0, 0}, {1, 3, 0}, {1, 1, 5}};
  ASSERT_TRUE(metric::Orthonormalize(general));
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(dot(general[i], general[i]), 1.0, 1e-15);
    for (int j = i + 1; j < 3; ++j) EXPECT_NEAR(dot(general[i], general[j]), 0.0, 1e-15);
  }
  // The first vector is only scaled, so {2, 0, 0} gives exactly {1, 0, 0}; the later ones also
  // lose their parts along those before them.
  EXPECT_EQ(general[0][0], 1.0);
  double zero[3][3] = {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}};
  EXPECT_FALSE(metric::Orthonormalize(zero));
  // The second vector is twice the first, so nothing is left of it once its part along the first
  // is removed.
  double dependent[3][3] = {{1, 0, 0}, {2, 0, 0}, {0, 0, 1}};
  EXPECT_FALSE(metric::Orthonormalize(dependent));
  EXPECT_EQ(dependent[1][0], 2.0);  // left as it was
}

}  // namespace
