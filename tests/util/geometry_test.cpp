/*
 * Checks the geometric primitives, the small linear solvers, the metric conversions and the
 * projection onto a parametric face. Expected values are worked out by hand where exact
 * conventions matter, such as signs, clamping and degenerate input; elsewhere random vectors from
 * the fixture are put through a computation whose answer is known beforehand. Exact comparisons
 * are deliberate where a result must not change even in its last bits.
 */
#include "util/geometry.h"

#include <gtest/gtest.h>

#include <random>

#include "util/handles.h"
#include "util/metric.h"
#include "util/projection.h"
#include "util/random.h"

namespace {

class Geometry : public testing::Test {
 protected:
  vec3 random_vector() { return {draw_(random_), draw_(random_), draw_(random_)}; }

 private:
  // The test framework builds a new fixture for each test, so each starts from the same seed and
  // its draws do not depend on which tests ran before.
  std::mt19937 random_{3};
  std::uniform_real_distribution<double> draw_{-1, 1};
};

TEST_F(Geometry, NormalsPointAwayFromPositiveVolumes) {
  const vec3 o, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  // The normal is opposite to cross(x, y), so it points away from z, the apex that makes the
  // volume positive.
  EXPECT_EQ(kelvra_geom_triangle_normal(o, x, y), -z);
  EXPECT_DOUBLE_EQ(kelvra_geom_orient4(o, x, y, z), 1.0 / 6);
  EXPECT_DOUBLE_EQ(kelvra_geom_triangle_quality(x, y, z), 1);
  EXPECT_EQ(kelvra_geom_triangle_quality(x, x, z), vx_infinity);
}

TEST_F(Geometry, SegmentsMeetWithinTheTolerance) {
  EXPECT_TRUE(vx_segment2d_intersect({0, 0}, {1, 0}, {1, 0}, {2, 1}, 0));
  // The parallel segments are exactly 0.01 apart: a gap equal to the tolerance still counts as
  // meeting.
  EXPECT_TRUE(vx_segment2d_intersect({0, 0}, {1, 0}, {0, 0.01}, {1, 0.01}, 0.01));
  EXPECT_FALSE(vx_segment2d_intersect({0, 0}, {1, 0}, {0, 0.01}, {1, 0.01}, 0.005));
  // The second segment stops at (0.6, 0.4), short of the diagonal that it would cross at (0.5,
  // 0.5).
  EXPECT_FALSE(vx_segment2d_intersect({0, 0}, {1, 1}, {1, 0}, {0.6, 0.4}, 0));
}

TEST_F(Geometry, TwoSegmentsAreAsFarApartAsTheirNearestPoints) {
  const vec3 o, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  const struct {
    vec3 a, b, c, d;
    double distance2;
  } cases[] = {
      {-x, x, -y, y, 0},                        // crossing
      {-x, x, 2 * z - y, 2 * z + y, 4},         // skew, nearest inside both
      {-x, x, 2 * x + z, 2 * x + y + z, 2},     // nearest at an end of each
      {o, 2 * x, x + z, 3 * x + z, 1},          // parallel and overlapping
      {o, x, 3 * x + y, 3 * x + y, 5},          // a point
      {2 * y, 2 * y, o, o, 4},                  // two points
  };
  for (const auto& [a, b, c, d, distance2] : cases) {
    EXPECT_DOUBLE_EQ(vx_segment_segment_dist2(a, b, c, d), distance2);
    // Swapping the segments and reversing both must not change the distance.
    EXPECT_DOUBLE_EQ(vx_segment_segment_dist2(d, c, b, a), distance2);
  }
  // Against the nearest of many points along each.
  constexpr int kSteps = 200;
  for (int draw = 0; draw < 50; ++draw) {
    const vec3 a = random_vector(), b = random_vector(), c = random_vector(), d = random_vector();
    double sampled = vx_infinity;
    for (int i = 0; i <= kSteps; ++i) {
      for (int j = 0; j <= kSteps; ++j) {
        sampled = std::min(sampled, distance2(lerp(a, b, 1.0 * i / kSteps), lerp(c, d, 1.0 * j / kSteps)));
      }
    }
    const double exact = vx_segment_segment_dist2(a, b, c, d);
    EXPECT_LE(exact, sampled + 1e-12);
    // A step is at most 2 * sqrt(3) / 200, about 0.0173, and the ends are sampled too, so the
    // squared distance is overestimated by about 3e-4 at most.
    EXPECT_LT(sampled - exact, 1e-3);
  }
}

TEST_F(Geometry, PrimitivesKeepTheirConventionsAtDegenerateInput) {
  EXPECT_EQ(vx_triangle_area_2d({0, 0}, {2, 0}, {0, 1}), 1);
  EXPECT_EQ(vx_triangle_area_2d({0, 0}, {0, 1}, {2, 0}), -1);
  EXPECT_EQ(vx_triangle_area_3d({0, 0, 5}, {0, 2, 5}, {0, 0, 6}), 1);

  const vec3 a{1, 1, 1};
  // The second point is the apex. An arm of zero length answers 0 instead of dividing by zero.
  EXPECT_EQ(vx_angle_cosine(a, a, {2, 3, 4}), 0);
  EXPECT_EQ(vx_angle_cosine(a + vec3{1, 0, 0}, a, a + vec3{2, 0, 0}), 1);
  EXPECT_EQ(vx_angle_cosine(a - vec3{1, 0, 0}, a, a + vec3{2, 0, 0}), -1);

  double t = -1;
  EXPECT_EQ(vx_point_segment_dist2(vec2{3, 4}, vec2{}, vec2{}, t), 25);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(vx_point_segment_dist2(vec2{1, 2}, vec2{}, vec2{4, 0}, t), 4);
  EXPECT_EQ(t, 0.25);
  // The foot of the perpendicular would be at t = 1.25; t is held at 1, and the distance is taken
  // to the end (4, 0).
  EXPECT_EQ(vx_point_segment_dist2(vec2{5, 1}, vec2{}, vec2{4, 0}, t), 2);
  EXPECT_EQ(t, 1);
}

TEST(RandomDraw, FollowsItsRecurrenceAndLeavesTheStateForCertainAnswers) {
  uint32_t state = 0;
  // Probabilities 0 and 1 are answered without a draw, so they do not shift the sequence that
  // later calls see.
  EXPECT_FALSE(vx_random_draw(state, 0));
  EXPECT_TRUE(vx_random_draw(state, 1));
  EXPECT_EQ(state, 0u);
  EXPECT_TRUE(vx_random_draw(state, 0.5f));
  EXPECT_EQ(state, 12345u);
  EXPECT_FALSE(vx_random_draw(state, 0.5f));
  EXPECT_EQ(state, 1406932606u);
}

// A zero in the first row's u or in the second row's v takes the one-variable forms, whose answers differ in the last
// bits from those of the determinant.
TEST(SolveUv, TakesTheDirectFormsAndTriesTheRowsInOrder) {
  // Rows 0 and 2 read 2v = 0.1 and 3u = 0.7, so each unknown comes from one division.
  const vec2 u_zero = *kelvra_mpp_solve_uv_2x2({0, 1, 3}, {2, 1, 0}, {0.1, 5, 0.7}, 0, 2);
  EXPECT_EQ(u_zero, (vec2{0.7 / 3, 0.1 / 2}));
  const vec2 v_zero = *kelvra_mpp_solve_uv_2x2({0.3, 1, 3}, {2, 1, 0}, {0.1, 5, 0.7}, 0, 2);
  EXPECT_EQ(v_zero, (vec2{0.7 / 3, (0.1 - 0.7 / 3 * 0.3) / 2}));
  EXPECT_FALSE(kelvra_mpp_solve_uv_2x2({1, 2, 0}, {2, 4, 0}, {1, 1, 1}, 0, 1));

  // Normal equations that underflow to singular fall back on rows (0, 1), then (0, 2), then (1, 2), which disagree.
  const vec3 su{1, 0, 0}, tiny_v{0, 1e-170, 1e-170}, offset{2, 3e-170, 5e-170};
  // The square of 1e-170 underflows to zero. Rows (0, 1) then give v = 3e-170 / 1e-170 = 3; in the
  // two calls after this, zero rows rule out the earlier pairs and row 2 gives 5.
  const vec2 step = *kelvra_mpp_solve_uv_least_squares(su, tiny_v, offset);
  EXPECT_EQ(step.x, 2);
  EXPECT_DOUBLE_EQ(step.y, 3);
  EXPECT_DOUBLE_EQ(kelvra_mpp_solve_uv_least_squares(su, {0, 0, 1e-170}, offset)->y, 5);
  EXPECT_DOUBLE_EQ(kelvra_mpp_solve_uv_least_squares({0, 1, 0}, {0, 0, 1e-170}, offset)->y, 5);
}

TEST_F(Geometry, SolversRecoverAKnownSolution) {
  for (int i = 0; i < 200; ++i) {
    vx_matrix3 m{random_vector(), random_vector(), random_vector()};
    // Moves a zero through all nine places of the matrix, so the solvers also meet zero pivots.
    m[i % 3][i / 3 % 3] = 0;
    const vec3 x = random_vector();
    vec3 found;
    ASSERT_NE(kelvra_geom_solve3(m, {dot(m[0], x), dot(m[1], x), dot(m[2], x)}, found), 0);
    EXPECT_LT(distance(found, x), 1e-9);

    const vec3 in_plane = x.x * m[0] + x.y * m[1];
    EXPECT_LT(distance(*kelvra_mpp_solve_uv_2x2(m[0], m[1], in_plane, 0, 1), {x.x, x.y}), 1e-9);
    // The added normal component lies outside the plane of the two vectors, so least squares must
    // ignore it.
    EXPECT_LT(distance(*kelvra_mpp_solve_uv_least_squares(m[0], m[1], in_plane + cross(m[0], m[1])), {x.x, x.y}), 1e-9);
  }
  EXPECT_FALSE(kelvra_mpp_solve_uv_least_squares({}, {0, 1, 0}, {1, 1, 1}));
}

TEST_F(Geometry, AMetricSurvivesItsTensor) {
  for (const std::array<float, 3> sizes : {std::array{1.f, 2.f, 4.f}, {0.01f, 0.3f, 0.3f}, {0.1f, 0.1f, 5.f}}) {
    for (int i = 0; i < 100; ++i) {
      const vec3 first = normalized(random_vector());
      const kelvra_metric metric{narrow(first), narrow(normalized(cross(first, random_vector()))), sizes};
      kelvra_tensor tensor;
      kelvra_metric back;
      ASSERT_EQ(kelvra_metric_to_tensor(metric, tensor), VX_OK);
      ASSERT_EQ(kelvra_metric_from_tensor(tensor, back), VX_OK);
      for (int axis = 0; axis < 3; ++axis) {
        // Compares sizes along the given axes, not the axes themselves: where two sizes are equal,
        // any pair of directions in their plane is as good.
        EXPECT_NEAR(kelvra_metric_size_along(back, metric.axis(axis)), sizes[axis], 0.01 * sizes[axis]);
      }
    }
  }
  kelvra_metric unused;
  EXPECT_EQ(kelvra_metric_from_tensor(kelvra_tensor{}, unused), VX_ERROR);
}

TEST_F(Geometry, AnIntersectionKeepsTheFirstAxesAndMayOverwriteItsInput) {
  const kelvra_metric a{{1, 0, 0}, {0, 1, 0}, {1, 4, 4}, kelvra_priority_imposed};
  kelvra_metric b{{0, 1, 0}, {0, 0, 1}, {2, 8, 3}};
  // Along x, y and z, b has sizes 3, 2 and 8 against 1, 4 and 4 in a, and the lesser of each is 1,
  // 2 and 4.
  kelvra_metric_intersect(a, b, b);
  EXPECT_EQ(b, (kelvra_metric{a.axis1, a.axis2, {1, 2, 4}, kelvra_priority_imposed}));
  kelvra_metric_clamp(1.25, 10, 0.5, b);
  // The 1 rises to the minimum 1.25, and the 4 falls to 1.25 / 0.5 = 2.5, since the smallest size
  // may not be less than half the largest.
  EXPECT_EQ(b.h, (std::array{1.25f, 2.f, 2.5f}));
}

vornix_status paraboloid(const double uv[2], double* xyz, double* su, double* sv, double*, double*, double*, void*) {
  // The caller passes null for outputs it does not want.
  if (xyz) vec3{uv[0], uv[1], uv[0] * uv[0] + uv[1] * uv[1]}.store(xyz);
  if (su) vec3{1, 0, 2 * uv[0]}.store(su);
  if (sv) vec3{0, 1, 2 * uv[1]}.store(sv);
  return VORNIX_OK;
}

TEST_F(Geometry, AProjectionConvergesAndStaysInTheRange) {
  const vx_owned<vornix_cad_face> face(vornix_cad_face_new(nullptr, 1, paraboloid, nullptr));
  const double range[2] = {0, 1};
  vornix_cad_face_set_surface_parametric_range(face.get(), range, range);
  vec2 uv{0.4, 0.4};
  vec3 xyz;
  ASSERT_EQ(kelvra_geom_project_on_face(face.get(), {0.5, 0.3, 0.34}, uv, xyz), VX_OK);
  EXPECT_LT(distance(uv, {0.5, 0.3}), 1e-8);
  // This point is on the paraboloid at u = 2, outside the range, so u must end near the bound 1,
  // with a small overshoot allowed.
  ASSERT_EQ(kelvra_geom_project_on_face(face.get(), {2, 0.3, 4.09}, uv, xyz), VX_OK);
  EXPECT_GT(uv.x, 0.99);
  EXPECT_LE(uv.x, 1.002);
}

}  // namespace

TEST(MetricTensor, KeepsItsDirectionsInAnyUnit) {
  for (const float h : {1e-3f, 1.0f, 400.0f, 1e6f}) {
    const kelvra_metric given{{0.6f, 0.8f, 0}, {-0.8f, 0.6f, 0}, {h, 10 * h, 3 * h}};
    kelvra_tensor tensor;
    kelvra_metric found;
    ASSERT_EQ(kelvra_metric_to_tensor(given, tensor), VX_OK);
    ASSERT_EQ(kelvra_metric_from_tensor(tensor, found), VX_OK);
    // Dividing by the given size makes the tolerance relative, the same for sizes from 1e-3 to
    // 1e7.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(kelvra_metric_size_along(found, given.axis(i)) / given.h[i], 1, 1e-4) << h;
  }
}
