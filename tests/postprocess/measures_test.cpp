#include "postprocess/store/measures.h"

#include <gtest/gtest.h>

#include <random>

#include "postprocess/store/jacobian.h"
#include "postprocess/store_fixture.h"
#include "support/curved_elements.h"

namespace {

constexpr std::array<vec3, 3> kTriangle = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
constexpr std::array<vec3, 4> kSquare = {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}};

template <size_t N>
std::array<vec3, N> middles(const std::array<vec3, N>& corners) {
  std::array<vec3, N> nodes;
  for (size_t k = 0; k < N; ++k) nodes[k] = midpoint(corners[k], corners[(k + 1) % N]);
  return nodes;
}

kelvra_mpp_settings scaled_test() {
  kelvra_mpp_settings settings;
  settings.flags_b.set(kelvra_mpp_state::scaled_jacobian);
  settings.scaled_jacobian_threshold = 0.001;
  return settings;
}

// Of a six-node triangle in the plane, over a fine lattice.
double least_sampled_jacobian(const std::array<vec3, 3>& c, const std::array<vec3, 3>& m) {
  constexpr int n = 40;
  double least = vx_infinity;
  for (int i = 0; i <= n; ++i) {
    for (int j = 0; i + j <= n; ++j) {
      const double x = 1.0 * i / n, y = 1.0 * j / n, w = 1 - x - y;
      const vec3 dx = (1 - 4 * w) * c[0] + (4 * x - 1) * c[1] + 4 * (w - x) * m[0] + 4 * y * (m[1] - m[2]);
      const vec3 dy = (1 - 4 * w) * c[0] + (4 * y - 1) * c[2] + 4 * (w - y) * m[2] + 4 * x * (m[1] - m[0]);
      least = std::min(least, cross(dx, dy).z);
    }
  }
  return least;
}

TEST(StoreMeasures, QualityRunsFromDegenerateToRegular) {
  const auto& [a, b, c, d] = kSquare;
  EXPECT_NEAR(kelvra_mpp_triangle_quality(a, b, {0.5, std::sqrt(0.75), 0}), 1, 1e-15);
  EXPECT_NEAR(kelvra_mpp_triangle_quality(a, b, c), std::sqrt(3) / (1 + std::sqrt(2)), 1e-15);
  EXPECT_EQ(kelvra_mpp_triangle_quality(a, b, 2 * b), 0);
  EXPECT_EQ(kelvra_mpp_triangle_quality(a, a, a), 0);
  EXPECT_NEAR(kelvra_mpp_quad_quality(a, b, c, d), 1, 1e-15);
  EXPECT_EQ(kelvra_mpp_quad_quality(a, b, {0.5, 0.5, 0}, d), 0);
}

TEST(StoreMeasures, NormalsAreLeftHandedAndFoldedQuadranglesHaveNone) {
  const auto& [a, b, c, d] = kSquare;
  vec3 normal;
  ASSERT_TRUE(kelvra_mpp_triangle_normal(a, b, c, normal));
  EXPECT_EQ(normal, (vec3{0, 0, -1}));
  EXPECT_FALSE(kelvra_mpp_triangle_normal(a, b, 2 * b, normal));
  ASSERT_TRUE(kelvra_mpp_quad_is_planar(a, b, c, d, normal));
  EXPECT_EQ(normal, (vec3{0, 0, -1}));
  EXPECT_FALSE(kelvra_mpp_quad_is_planar(a, b, c, {0.5, 0.5, 0.7}, normal));
  EXPECT_FALSE(kelvra_mpp_quad_is_planar(a, b, {0.3, 0.3, 0}, d, normal));
}

// A diagonal one of whose halves has no area bends the quadrangle most; of two that bend it alike, the one from corner
// 1 is taken. A corner lifted by the side's length turns the halves that hold it by 60 degrees on one diagonal, and the
// other diagonal's by 54.7.
TEST(StoreMeasures, TheFlatterDiagonalBendsTheQuadrangleLess) {
  struct quadrangle_case {
    const char* name;
    std::array<vec3, 4> corners;
    int start;
  };
  const quadrangle_case cases[] = {
      {"planar", kSquare, 1},
      {"corner 3 lifted", {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}}}, 0},
      {"corner 0 lifted", {{{0, 0, 1}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}, 1},
      {"corners 0, 1, 2 in a line", {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}}}, 1},
      {"corners 1, 2, 3 in a line", {{{1, 1, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}, 0},
      {"all corners in a line", {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}}, 0},
  };
  for (const quadrangle_case& each : cases) {
    store_fixture fixture;
    fixture.add_patch({.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, .elements = {{1, 2, 3, 4}}});
    kelvra_mpp& store = fixture.finish();
    for (int k = 0; k < 4; ++k) store.vertex(store.element(1).v[k]).xyz = each.corners[k];
    kelvra_mpp_compute_box(store);
    EXPECT_EQ(kelvra_mpp_flatter_diagonal(store, 1), each.start) << each.name;
  }
}

TEST(StoreJacobian, AgreesWithDenseSampling) {
  std::mt19937 random(1);
  std::uniform_real_distribution<double> shift(-0.25, 0.25);
  int valid = 0, invalid = 0;
  for (int i = 0; i < 500; ++i) {
    std::array<vec3, 3> nodes = middles(kTriangle);
    for (vec3& node : nodes) node += {shift(random), shift(random), 0};
    const double least = least_sampled_jacobian(kTriangle, nodes);
    const bool verdict = kelvra_mpp_triangle_jacobian({}, kTriangle, nodes).is_valid();
    ++(verdict ? valid : invalid);
    // The coefficients bound the Jacobian from below, so only a narrow margin may be refused.
    EXPECT_TRUE(verdict ? least > 0 : least < 0.5) << "case " << i << ": " << least;
  }
  EXPECT_GT(valid, 100);
  EXPECT_GT(invalid, 100);
}

// A curved element as a mesh of one element, to be sampled by its own shape functions.
template <size_t N>
mesh_snapshot element_mesh(const std::array<vec3, N>& corners, const std::array<vec3, N>& nodes, vec3 centre) {
  mesh_snapshot mesh;
  mesh_element element;
  for (const vec3 p : corners) mesh.points.push_back(p), element.corners.push_back(vx_count(mesh.points));
  for (const vec3 p : nodes) mesh.points.push_back(p), element.extra.push_back(vx_count(mesh.points));
  if (N == 4) mesh.points.push_back(centre), element.extra.push_back(vx_count(mesh.points));
  mesh.elements.push_back(element);
  return mesh;
}

// Curved elements out of their plane, whose straight forms are valid. The tetrahedron erected on a triangle tilts with
// it and misses the middles of its sides, and the corner triangles of a quadrangle are not the quadrangle: an element
// that folds anywhere between its nodes, as it is written, is invalid all the same, and one that folds nowhere is
// given a positive least Jacobian.
TEST(StoreJacobian, AnElementThatFoldsAsWrittenIsInvalid) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> shift(-0.3, 0.3);
  const auto shifted = [&]<size_t N>(std::array<vec3, N> nodes) {
    for (vec3& node : nodes) node += {shift(random), shift(random), 2 * shift(random)};
    return nodes;
  };
  int triangles_folded = 0, quadrangles_folded = 0, quadrangles_unfolded = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::array<vec3, 3> nodes = shifted(middles(kTriangle));
    const double sampled = least_shape_jacobian(element_mesh(kTriangle, nodes, {}), {{1, 2, 3}, {4, 5, 6}});
    const double least = kelvra_mpp_triangle_shape_jacobian(kTriangle, nodes).least;
    // Found where the samples miss it, and only there.
    EXPECT_TRUE(least > 0 ? sampled > 0 : sampled < 0.01) << "triangle " << i << ": " << least << " " << sampled;
    if (!(sampled > 0)) {
      ++triangles_folded;
      EXPECT_FALSE(kelvra_mpp_triangle_jacobian(scaled_test(), kTriangle, nodes).is_valid()) << "triangle " << i;
    }
  }
  for (int i = 0; i < 2000; ++i) {
    const std::array<vec3, 4> nodes = shifted(middles(kSquare));
    const vec3 centre = shifted(std::array<vec3, 1>{vec3{0.5, 0.5, 0}})[0];
    const double sampled =
        least_shape_jacobian(element_mesh(kSquare, nodes, centre), {{1, 2, 3, 4}, {5, 6, 7, 8, 9}});
    const double least = kelvra_mpp_quad_shape_jacobian(kSquare, nodes, centre).least;
    EXPECT_TRUE(least > 0 ? sampled > 0 : sampled < 0.01) << "quadrangle " << i << ": " << least << " " << sampled;
    if (!(sampled > 0)) {
      ++quadrangles_folded;
      EXPECT_FALSE(kelvra_mpp_quad_jacobian(scaled_test(), kSquare, nodes, centre).is_valid()) << "quadrangle " << i;
    } else {
      quadrangles_unfolded += least > 0;
    }
  }
  EXPECT_GT(triangles_folded, 100);
  EXPECT_GT(quadrangles_folded, 100);
  EXPECT_GT(quadrangles_unfolded, 100);
}

TEST(StoreJacobian, NamesTheCornerThatANodeFolds) {
  for (const kelvra_mpp_settings& settings : {scaled_test(), kelvra_mpp_settings{}}) {
    const kelvra_mpp_jacobian straight = kelvra_mpp_triangle_jacobian(settings, kTriangle, middles(kTriangle));
    EXPECT_TRUE(straight.is_valid());
    EXPECT_NEAR(straight.ratio, 1, 1e-9);
    EXPECT_TRUE(kelvra_mpp_quad_jacobian(settings, kSquare, middles(kSquare), {0.5, 0.5, 0}).is_valid());

    // A node nearer to a corner than a quarter of its side turns the side's tangent there backwards.
    for (int k = 0; k < 3; ++k) {
      std::array<vec3, 3> nodes = middles(kTriangle);
      nodes[k] = lerp(kTriangle[k], nodes[k], 0.3);
      const kelvra_mpp_jacobian verdict = kelvra_mpp_triangle_jacobian(settings, kTriangle, nodes);
      EXPECT_EQ(verdict.code, k + 1);
      EXPECT_LT(verdict.value, 0);
    }
    for (int k = 0; k < 4; ++k) {
      std::array<vec3, 4> nodes = middles(kSquare);
      nodes[k] = lerp(kSquare[k], nodes[k], 0.3);
      EXPECT_EQ(kelvra_mpp_quad_jacobian(settings, kSquare, nodes, {0.5, 0.5, 0}).code, k + 1);
    }
  }
}

// A node a hair beyond the quarter of its side all but stops the side's tangent at the corner: the element as written
// is all but singular there. The scaled test of the erected tetrahedron divides that tangent by its length and passes
// it; the element is invalid all the same, at that corner, under the scaled test and under the absolute one with a
// threshold above its Jacobian there.
TEST(StoreJacobian, ATangentThatAllButVanishesAtACornerIsInvalid) {
  kelvra_mpp_settings absolute;
  absolute.absolute_jacobian_threshold = 1e-3;
  for (const kelvra_mpp_settings& settings : {scaled_test(), absolute}) {
    for (int k = 0; k < 3; ++k) {
      std::array<vec3, 3> nodes = middles(kTriangle);
      nodes[k] = lerp(kTriangle[k], nodes[k], 0.5 + 1e-6);
      ASSERT_GT(kelvra_mpp_triangle_shape_jacobian(kTriangle, nodes).least, 0);
      EXPECT_EQ(kelvra_mpp_triangle_jacobian(settings, kTriangle, nodes).code, k + 1) << k;
    }
    for (int k = 0; k < 4; ++k) {
      std::array<vec3, 4> nodes = middles(kSquare);
      nodes[k] = lerp(kSquare[k], nodes[k], 0.5 + 1e-6);
      EXPECT_FALSE(kelvra_mpp_quad_jacobian(settings, kSquare, nodes, {0.5, 0.5, 0}).is_valid()) << k;
    }
  }
  // The unscaled test holds the least Jacobian to the threshold as it is: one above it passes.
  std::array<vec3, 3> nodes = middles(kTriangle);
  nodes[0] = lerp(kTriangle[0], nodes[0], 0.5 + 1e-6);
  EXPECT_TRUE(kelvra_mpp_triangle_jacobian({}, kTriangle, nodes).is_valid());
}

TEST(StoreJacobian, RefusesFlatCorners) {
  const std::array<vec3, 3> needle = {{{0, 0, 0}, {1, 0, 0}, {1, 5e-4, 0}}};
  EXPECT_FALSE(kelvra_mpp_triangle_jacobian(scaled_test(), needle, middles(needle)).is_valid());
  EXPECT_TRUE(kelvra_mpp_triangle_jacobian({}, needle, middles(needle)).is_valid());

  const std::array<vec3, 4> flat_at_third = {{{0, 0, 0}, {1, 0, 0}, {0.5, 0.5, 0}, {0, 1, 0}}};
  EXPECT_EQ(kelvra_mpp_quad_jacobian({}, flat_at_third, middles(flat_at_third), {0.375, 0.375, 0}).code,
            kelvra_mpp_jacobian::degenerate);
}

}  // namespace
