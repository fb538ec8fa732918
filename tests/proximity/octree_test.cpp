#include <gtest/gtest.h>

#include "proximity/octree.h"
#include "proximity/slab.h"

namespace {

struct octree_owner {
  vx_octree* tree;
  ~octree_owner() { vx_octree_delete(tree); }
};

// Triangles that do not touch the vertex of the query.
struct not_touching {
  const voxel_surface* surface;
  int vertex;

  static int accept(void* data, int triangle) {
    const not_touching& f = *static_cast<const not_touching*>(data);
    return std::ranges::find(f.surface->triangles[triangle - 1], f.vertex) == f.surface->triangles[triangle - 1].end();
  }
};

octree_owner build(const voxel_surface& s, int threads = 1) {
  return {vx_octree_new(static_cast<int>(s.points.size()), s.points[0].data(), s.points[1].data(),
                        static_cast<int>(s.triangles.size()), s.triangles[0].data(), s.triangles[1].data(), 1,
                        threads)};
}

double brute_force(const voxel_surface& s, not_touching& filter, vec3 p, double max_distance) {
  double best2 = max_distance * max_distance;
  for (int t = 1; t <= static_cast<int>(s.triangles.size()); ++t) {
    if (!not_touching::accept(&filter, t)) continue;
    const auto& v = s.triangles[t - 1];
    const double d2 = vx_octree_triangle_distance2(p, s.points[v[0] - 1], s.points[v[1] - 1], s.points[v[2] - 1]);
    if (d2 >= 0 && d2 < best2) best2 = d2;
  }
  return std::sqrt(best2);
}

// Enough items for a grid of eight cells or more, with a thin slot that makes many near ties.
TEST(Octree, FindsWhatABruteForceSearchFinds) {
  voxel_surface prism(voxel_surface::refined({0, 2, 2.2, 4.2}, 0.3), voxel_surface::refined({0, 2, 4}, 0.3),
                      voxel_surface::refined({0, 3}, 0.3));
  prism.build([](vec3 p) { return !(p.x > 2 && p.x < 2.2 && p.y > 2); });
  ASSERT_GT(prism.points.size() + prism.triangles.size(), 2400u);
  const octree_owner tree = build(prism, 2);
  ASSERT_NE(tree.tree, nullptr);
  for (const double max_distance : {100.0, 0.25}) {
    for (int v = 1; v <= static_cast<int>(prism.points.size()); ++v) {
      not_touching filter{&prism, v};
      const vec3 p = prism.points[v - 1];
      double found = -1;
      const int t = vx_octree_nearest(tree.tree, vx_octree_triangle, p, found, max_distance, not_touching::accept,
                                      &filter, v % 2);
      const double expected = brute_force(prism, filter, p, max_distance);
      ASSERT_EQ(found, expected) << "vertex " << v << " within " << max_distance;
      EXPECT_EQ(t == 0, expected == max_distance) << v;
    }
  }
}

// Triangles whose normal points down and whose plane the point lies under, and the bound of the same from a region.
struct below_downward_planes {
  const voxel_surface* surface;
  int vertex;

  static vec3 normal(const voxel_surface& s, int triangle, vec3& a) {
    const auto& v = s.triangles[triangle - 1];
    a = s.points[v[0] - 1];
    return normalized(cross(s.points[v[1] - 1] - a, s.points[v[2] - 1] - a));
  }
  static int accept(void* data, int triangle) {
    const below_downward_planes& f = *static_cast<const below_downward_planes*>(data);
    vec3 a;
    const vec3 n = normal(*f.surface, triangle, a);
    const vec3 p = f.surface->points[f.vertex - 1];
    return not_touching::accept(data, triangle) && n.z <= -0.5 && dot(n, a - p) >= 0;
  }
  static int may_accept(void* data, const vx_octree_region& region) {
    const below_downward_planes& f = *static_cast<const below_downward_planes*>(data);
    const vec3 offset = f.surface->points[f.vertex - 1] - region.box.centre();
    double lowest = 0;  // of n . offset over the normals' bounds
    for (int axis = 0; axis < 3; ++axis) {
      lowest += std::min(region.normal_min[axis] * offset[axis], region.normal_max[axis] * offset[axis]);
    }
    return region.normal_min.z <= -0.5 && region.height_max - lowest >= -1e-9;
  }
};

// Regions that the filter of regions refuses are left out, which saves work and changes no answer.
TEST(Octree, LeavesOutRegionsThatCannotHoldAnAcceptedTriangle) {
  voxel_surface prism(voxel_surface::refined({0, 2, 2.2, 4.2}, 0.2), voxel_surface::refined({0, 2, 4}, 0.2),
                      voxel_surface::refined({0, 3}, 0.2));
  prism.build([](vec3 p) { return !(p.x > 2 && p.x < 2.2 && p.y > 2); });
  const octree_owner tree = build(prism);
  ASSERT_NE(tree.tree, nullptr);
  int64_t work[2] = {0, 0};
  for (const int pruned : {0, 1}) {
    const int64_t before = vx_octree_work(tree.tree, 0);
    for (int v = 1; v <= static_cast<int>(prism.points.size()); ++v) {
      below_downward_planes filter{&prism, v};
      const vec3 p = prism.points[v - 1];
      double found = -1, expected = 100;
      for (int t = 1; t <= static_cast<int>(prism.triangles.size()); ++t) {
        if (!below_downward_planes::accept(&filter, t)) continue;
        const auto& c = prism.triangles[t - 1];
        const double d2 =
            vx_octree_triangle_distance2(p, prism.points[c[0] - 1], prism.points[c[1] - 1], prism.points[c[2] - 1]);
        if (d2 >= 0) expected = std::min(expected, std::sqrt(d2));
      }
      vx_octree_nearest(tree.tree, vx_octree_triangle, p, found, 100, below_downward_planes::accept, &filter, 0,
                        pruned ? below_downward_planes::may_accept : nullptr);
      ASSERT_EQ(found, expected) << "vertex " << v << (pruned ? ", pruned" : "");
    }
    work[pruned] = vx_octree_work(tree.tree, 0) - before;
  }
  EXPECT_LT(2 * work[1], work[0]);
}

TEST(Octree, AnswersTheMaximumWhenNothingIsAccepted) {
  voxel_surface box({0, 1}, {0, 1}, {0, 1});
  box.build([](vec3) { return true; });
  const octree_owner tree = build(box);
  const auto reject = [](void*, int) { return 0; };
  double distance = 0;
  EXPECT_EQ(vx_octree_nearest(tree.tree, vx_octree_triangle, {5, 5, 5}, distance, 3, reject, nullptr, 0), 0);
  EXPECT_EQ(distance, 3);
  EXPECT_EQ(vx_octree_nearest(tree.tree, vx_octree_triangle, {5, 5, 5}, distance, 1, nullptr, nullptr, 0), 0);
  EXPECT_EQ(distance, 1);
  // No limit, and the nearest vertex.
  EXPECT_NE(vx_octree_nearest(tree.tree, vx_octree_triangle, {5, 5, 5}, distance, 0, nullptr, nullptr, 0), 0);
  EXPECT_DOUBLE_EQ(distance, std::sqrt(3 * 16.0));
  EXPECT_NE(vx_octree_nearest(tree.tree, vx_octree_vertex, {2, 2, 2}, distance, 0, nullptr, nullptr, 0), 0);
  EXPECT_DOUBLE_EQ(distance, std::sqrt(3.0));
  // A thread of its own is needed.
  distance = 7;
  EXPECT_EQ(vx_octree_nearest(tree.tree, vx_octree_triangle, {5, 5, 5}, distance, 0, nullptr, nullptr, 1), 0);
  EXPECT_EQ(distance, 7);
}

// Flat and coincident items, and a box without extent, are no reason to fail or to answer nonsense.
TEST(Octree, SurvivesDegenerateItems) {
  const std::vector<vec3> points = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  const std::vector<std::array<int32_t, 3>> triangles = {{1, 2, 3}, {1, 2, 3}};
  const octree_owner tree{
      vx_octree_new(3, points[0].data(), points[1].data(), 2, triangles[0].data(), triangles[1].data(), 1, 1)};
  ASSERT_NE(tree.tree, nullptr);
  double distance = 0;
  EXPECT_EQ(vx_octree_nearest(tree.tree, vx_octree_triangle, {0, 0, 0}, distance, 0, nullptr, nullptr, 0), 0);
  EXPECT_NE(vx_octree_nearest(tree.tree, vx_octree_vertex, {0, 0, 0}, distance, 0, nullptr, nullptr, 0), 0);
  EXPECT_DOUBLE_EQ(distance, std::sqrt(3.0));
  EXPECT_EQ(vx_octree_new(0, nullptr, nullptr, 0, nullptr, nullptr, 1, 1), nullptr);
  EXPECT_EQ(vx_octree_new(3, points[0].data(), points[1].data(), 0, nullptr, nullptr, 2, 1), nullptr);
}

}  // namespace
