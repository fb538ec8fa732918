#include <gtest/gtest.h>

#include <cfloat>

#include "proximity/octree.h"
#include "proximity/slab.h"
#include "support/processor_time.h"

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

// A soup of triangles of a few parts, each triangle with corners of its own, for searches against brute force.
struct soup {
  std::vector<vec3> points;
  std::vector<std::array<int32_t, 3>> triangles;
  std::vector<int> groups;  // one a triangle
  uint64_t state;

  explicit soup(uint64_t seed) : state(seed) {}

  double uniform() {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) * 0x1p-53;
  }
  vec3 random_point(double low, double high) {
    const double x = uniform(), y = uniform(), z = uniform();
    return {low + (high - low) * x, low + (high - low) * y, low + (high - low) * z};
  }
  int add(vec3 a, vec3 b, vec3 c, int group) {
    const int32_t first = static_cast<int32_t>(points.size()) + 1;
    points.insert(points.end(), {a, b, c});
    triangles.push_back({first, first + 1, first + 2});
    groups.push_back(group);
    return static_cast<int>(triangles.size());
  }
  // Small triangles near the plane through `origin` across `axis`, tilted a little, facing either way; one in five
  // is a sliver whose third corner lies off the line of the others by almost nothing, or nothing.
  void wall(int count, int axis, double origin, int group) {
    for (int k = 0; k < count; ++k) {
      vec3 a = random_point(0, 1);
      a[axis] = origin + 0.02 * (uniform() - 0.5);
      vec3 b = a + 0.08 * (random_point(-1, 1)), c = a + 0.08 * (random_point(-1, 1));
      b[axis] = a[axis] + 0.01 * (uniform() - 0.5), c[axis] = a[axis] + 0.01 * (uniform() - 0.5);
      if (k % 5 == 4) {
        const double off[] = {0, 1e-15, 1e-9};
        c = a + uniform() * (b - a) + vec3::filled(off[k % 3]);
      }
      if (uniform() < 0.5) std::swap(b, c);
      add(a, b, c, group);
    }
  }
  // Unit squares cut into two triangles each on the plane z = height, facing up or down: a point above it lies at
  // exactly the same distance from many of them.
  void lattice(int side, double height, bool up, int group) {
    for (int i = 0; i < side; ++i) {
      for (int j = 0; j < side; ++j) {
        const double h = 1.0 / side;
        const vec3 a{i * h, j * h, height}, b{(i + 1) * h, j * h, height}, c{(i + 1) * h, (j + 1) * h, height},
            d{i * h, (j + 1) * h, height};
        if (up) {
          add(a, b, c, group), add(a, c, d, group);
        } else {
          add(a, c, b, group), add(a, d, c, group);
        }
      }
    }
  }
  // The triangles so far, again, in another group and facing the other way where asked.
  void copy(int group, bool flipped) {
    const size_t count = triangles.size();
    for (size_t t = 0; t < count; ++t) {
      const auto [a, b, c] = triangles[t];
      if (flipped) {
        add(points[a - 1], points[c - 1], points[b - 1], group);
      } else {
        add(points[a - 1], points[b - 1], points[c - 1], group);
      }
    }
  }
  // The points so far turned about an axis through the middle of the unit cube, so that no plane is square to an axis.
  void turn(vec3 axis, double angle) {
    const vec3 u = normalized(axis), middle = vec3::filled(0.5);
    for (vec3& p : points) {
      const vec3 r = p - middle;
      p = middle + std::cos(angle) * r + std::sin(angle) * cross(u, r) + (1 - std::cos(angle)) * dot(u, r) * u;
    }
  }
  vec3 normal(int t) const {
    const auto [a, b, c] = triangles[t - 1];
    return normalized(cross(points[b - 1] - points[a - 1], points[c - 1] - points[a - 1]));
  }
};

// A query as the thickness search makes one: from a point of a part along a direction, triangles of its own part that
// face it, and those of any part whose plane the point lies before or behind as the part's side asks.
struct facing_query {
  const soup* s;
  int vertex;  // whose triangle is left out, or 0
  vec3 point;
  vec3 direction;
  int group;
  std::array<double, 16> side;  // of each group: +1 asks for planes not above the point, -1 not below it

  static constexpr double kFacing = -0.2;
  static constexpr double kTolerance = 1e-9;

  static int accept(void* data, int t) {
    const facing_query& q = *static_cast<const facing_query*>(data);
    const auto& v = q.s->triangles[t - 1];
    if (std::ranges::find(v, q.vertex) != v.end()) return 0;
    const vec3 n = q.s->normal(t);
    const int g = q.s->groups[t - 1];
    if (g == q.group && dot(n, q.direction) > kFacing) return 0;
    return dot(q.s->points[v[0] - 1] - q.point, n) * q.side[g] <= 0;
  }
  static int may_accept(void* data, const vx_octree_region& region) {
    const facing_query& q = *static_cast<const facing_query*>(data);
    const auto lowest = [](vec3 low, vec3 high, vec3 u) {
      double sum = 0;
      for (int axis = 0; axis < 3; ++axis) sum += std::min(low[axis] * u[axis], high[axis] * u[axis]);
      return sum;
    };
    if (region.group == vx_octree_mixed_group) return 1;
    if (region.group == q.group && lowest(region.normal_min, region.normal_max, q.direction) > kFacing + 1e-6) return 0;
    // The height of a triangle's plane above the point: its height above the box's centre less the point's.
    const vec3 offset = q.point - region.box.centre();
    const double point_low = lowest(region.normal_min, region.normal_max, offset);
    const double point_high = -lowest(region.normal_min, region.normal_max, -1.0 * offset);
    if (q.side[region.group] > 0) return region.height_min - point_high <= kTolerance;
    return region.height_max - point_low >= -kTolerance;
  }
  double brute_force(double max_distance) const {
    double best2 = max_distance > 0 ? max_distance * max_distance : DBL_MAX;
    for (int t = 1; t <= static_cast<int>(s->triangles.size()); ++t) {
      if (!accept(const_cast<facing_query*>(this), t)) continue;
      const auto& v = s->triangles[t - 1];
      const double d2 =
          vx_octree_triangle_distance2(point, s->points[v[0] - 1], s->points[v[1] - 1], s->points[v[2] - 1]);
      if (d2 >= 0 && d2 < best2) best2 = d2;
    }
    return best2 == DBL_MAX ? max_distance : std::sqrt(best2);
  }
};

// Parts that cross, lie on each other or stand apart, many of them or few, with slivers and exact ties: the octree's
// bounds of its nodes, of the classes of their triangles and of their runs leave out only what cannot win.
TEST(Octree, FindsWhatABruteForceSearchFindsAmongParts) {
  struct soup_case {
    const char* name;
    void (*make)(soup&);
  };
  const soup_case cases[] = {
      {"crossing walls", [](soup& s) { s.wall(900, 2, 0.5, 0), s.wall(900, 0, 0.5, 1), s.wall(600, 1, 0.3, 2); }},
      {"coincident parts", [](soup& s) { s.wall(700, 2, 0.5, 0), s.wall(500, 0, 0.4, 0), s.copy(1, true); }},
      {"plates at equal distances",
       [](soup& s) { s.lattice(20, 0.25, true, 0), s.lattice(20, 0.75, false, 1), s.wall(400, 0, 0.5, 2); }},
      {"parts of one plate", [](soup& s) { s.lattice(32, 0.5, true, 0), s.copy(1, false), s.copy(2, true); }},
      {"turned plates",
       [](soup& s) {
         s.lattice(24, 0.3, true, 0), s.lattice(24, 0.7, false, 1), s.copy(2, false), s.turn({1, 2, 3}, 0.7);
       }},
      {"many parts",
       [](soup& s) {
         for (int g = 0; g < 15; ++g) s.wall(160, g % 3, 0.2 + 0.04 * g, g);
       }},
  };
  int compared = 0;
  for (const soup_case& c : cases) {
    soup s(compared + 12345);
    c.make(s);
    const octree_owner tree{vx_octree_new(static_cast<int>(s.points.size()), s.points[0].data(), s.points[1].data(),
                                          static_cast<int>(s.triangles.size()), s.triangles[0].data(),
                                          s.triangles[1].data(), 1, 1, {}, {&s.groups[0], &s.groups[1]})};
    ASSERT_NE(tree.tree, nullptr) << c.name;
    for (int k = 0; k < 600; ++k) {
      facing_query q{&s, 0, {}, {}, 0, {}};
      if (k % 3 == 0) {
        q.point = s.random_point(-0.2, 1.2);
        q.group = k % 7;
      } else {
        q.vertex = 1 + static_cast<int>(s.uniform() * (s.points.size() - 1));
        q.point = s.points[q.vertex - 1];
        q.group = s.groups[(q.vertex - 1) / 3];
      }
      q.direction = k % 2 || q.vertex == 0 ? normalized(s.random_point(-1, 1)) : s.normal((q.vertex + 2) / 3);
      for (double& side : q.side) side = s.uniform() < 0.5 ? -1 : 1;
      const double max_distance = k % 4 == 0 ? 0.1 : 0;
      for (const bool pruned : {false, true}) {
        double found = -1;
        const int t = vx_octree_nearest(tree.tree, vx_octree_triangle, q.point, found, max_distance,
                                        facing_query::accept, &q, 0, pruned ? facing_query::may_accept : nullptr);
        const double expected = q.brute_force(max_distance);
        ASSERT_EQ(found, expected) << c.name << ", query " << k << (pruned ? ", pruned" : "");
        if (t != 0) {
          EXPECT_TRUE(facing_query::accept(&q, t)) << c.name << ", query " << k;
        }
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 2 * 600 * 6);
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

// A host that notes the processor time whenever the build has done a period of work since it last noted it.
struct timing_host {
  static constexpr int64_t kPeriod = 1 << 16;

  static int stop(void* data, int64_t work) {
    timing_host& host = *static_cast<timing_host*>(data);
    if (work - host.noted_work < kPeriod) return 0;
    host.noted_work = work;
    host.times.push_back(processor_seconds());
    return 0;
  }

  int64_t noted_work = 0;
  std::vector<double> times;
};

// The build asks the host as it goes, its summary of the leaves' triangles as well as their insertion, which cost
// about as much: no stretch between two polls, or from the last to the end of the build, takes a large share of it.
TEST(Octree, AsksTheHostThroughoutItsBuild) {
  voxel_surface cube(voxel_surface::refined({0, 2}, 0.02), voxel_surface::refined({0, 2}, 0.02),
                     voxel_surface::refined({0, 2}, 0.02));
  cube.build([](vec3) { return true; });
  ASSERT_GT(cube.triangles.size(), 100000u);
  timing_host host;
  const double start = processor_seconds();
  host.times.push_back(start);
  const octree_owner tree{vx_octree_new(static_cast<int>(cube.points.size()), cube.points[0].data(),
                                        cube.points[1].data(), static_cast<int>(cube.triangles.size()),
                                        cube.triangles[0].data(), cube.triangles[1].data(), 1, 1,
                                        {timing_host::stop, &host})};
  host.times.push_back(processor_seconds());
  ASSERT_NE(tree.tree, nullptr);
  double longest = 0;
  for (size_t k = 1; k < host.times.size(); ++k) longest = std::max(longest, host.times[k] - host.times[k - 1]);
  EXPECT_LT(longest, (host.times.back() - start) / 8) << host.times.size() << " polls";
}

// A stop that the host asks for while the build summarises abandons the build.
TEST(Octree, AbandonsItsBuildWhenTheHostAsksToStopWhileItSummarises) {
  voxel_surface cube(voxel_surface::refined({0, 2}, 0.1), voxel_surface::refined({0, 2}, 0.1),
                     voxel_surface::refined({0, 2}, 0.1));
  cube.build([](vec3) { return true; });
  struct counter {
    int calls = 0, stop_at = 0;
    static int stop(void* data, int64_t) {
      counter& c = *static_cast<counter*>(data);
      return ++c.calls == c.stop_at;
    }
  } whole, stopped;
  const auto build_with = [&](counter& host) {
    return octree_owner{vx_octree_new(static_cast<int>(cube.points.size()), cube.points[0].data(),
                                      cube.points[1].data(), static_cast<int>(cube.triangles.size()),
                                      cube.triangles[0].data(), cube.triangles[1].data(), 1, 1,
                                      {counter::stop, &host})};
  };
  ASSERT_NE(build_with(whole).tree, nullptr);
  // One poll follows each item that is inserted; those after them are the summary's.
  const int items = static_cast<int>(cube.points.size() + cube.triangles.size());
  ASSERT_GT(whole.calls, items);
  stopped.stop_at = whole.calls;
  EXPECT_EQ(build_with(stopped).tree, nullptr);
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
