#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "proximity/loop_kit.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The positions that hilbert_order gives points 1 to n, read from their coordinates.
std::vector<int> curve_positions(const std::vector<vec3>& points, const box3& box) {
  std::vector<double> xyz(3);  // point 0 is not read
  for (const vec3& p : points) xyz.insert(xyz.end(), {p.x, p.y, p.z});
  std::vector<int> table(points.size() + 1, 0);
  EXPECT_EQ(vx_loop_kit::hilbert_order(static_cast<int>(points.size()), box, xyz.data(), table.data()), VX_OK);
  return {table.begin() + 1, table.end()};
}

bool is_permutation_of_positions(std::vector<int> positions) {
  std::vector<int> expected(positions.size());
  std::iota(expected.begin(), expected.end(), 1);
  std::ranges::sort(positions);
  return positions == expected;
}

// The curve runs through the corners of a cube from one to the next along an edge, and points at one place keep the
// order they come in, whatever place it is.
TEST(HilbertOrder, RunsAlongTheEdgesOfACubeAndKeepsPointsOfOnePlaceInOrder) {
  std::vector<vec3> corners;
  for (int i = 0; i < 8; ++i) corners.push_back({double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
  const box3 cube{{0, 0, 0}, {1, 1, 1}};
  const std::vector<int> positions = curve_positions(corners, cube);
  ASSERT_TRUE(is_permutation_of_positions(positions));
  std::vector<vec3> along(8);
  for (int k = 0; k < 8; ++k) along[positions[k] - 1] = corners[k];
  EXPECT_EQ(along.front(), (vec3{0, 0, 0}));
  for (int k = 1; k < 8; ++k) EXPECT_DOUBLE_EQ(norm(along[k] - along[k - 1]), 1) << "step " << k;

  // Twice each corner, the second copies after the first ones, in reverse: each pair keeps its input order.
  std::vector<vec3> twice = corners;
  twice.insert(twice.end(), corners.rbegin(), corners.rend());
  const std::vector<int> paired = curve_positions(twice, cube);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(paired[k], 2 * positions[k] - 1);
    EXPECT_EQ(paired[15 - k], 2 * positions[k]);
  }
}

// Coordinates that are no number, or infinite, or a box without extent or with infinite bounds, still order every
// point once: such a coordinate counts as the low end of its axis.
TEST(HilbertOrder, OrdersPointsThatAreNoNumberOrInfinite) {
  const double inf = vx_infinity;
  struct order_case {
    const char* name;
    std::vector<vec3> points;
    box3 box;
  };
  const std::vector<order_case> cases = {
      {"a coordinate that is no number", {{0.5, 0.5, 0.5}, {kNaN, 0, 0}, {0, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {1, 1, 1}}},
      {"infinite coordinates", {{inf, 0, 0}, {-inf, 0, 0}, {0, inf, -inf}}, {{-1, -1, -1}, {1, 1, 1}}},
      {"a box with infinite bounds", {{inf, 0, 0}, {0, 0, 0}, {-inf, 1, 2}}, {{-inf, -inf, -inf}, {inf, inf, inf}}},
      {"a box with bounds that are no number", {{1, 2, 3}, {0, 0, 0}}, {{kNaN, 0, 0}, {kNaN, 1, 1}}},
      {"a box of one point", {{2, 2, 2}, {2, 2, 2}, {3, 3, 3}}, {{2, 2, 2}, {2, 2, 2}}},
  };
  for (const order_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(is_permutation_of_positions(curve_positions(c.points, c.box)));
  }
  // No number on an axis sorts with the low end of that axis: with a point there, in the order they come.
  const box3 cube{{0, 0, 0}, {1, 1, 1}};
  EXPECT_EQ(curve_positions({{kNaN, 0.25, 0.75}, {0, 0.25, 0.75}}, cube), (std::vector<int>{1, 2}));
  EXPECT_EQ(curve_positions({{0, 0.25, 0.75}, {kNaN, 0.25, 0.75}}, cube), (std::vector<int>{1, 2}));
}

}  // namespace
