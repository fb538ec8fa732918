#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/proximity2d.h"
#include "util/handles.h"
#include "util/vec.h"
#include "vornix/sizemap.h"

namespace {

// A grid of rows x columns squares in the plane z = 0, each cut into two triangles, tagged by a function of its
// lower corner.
struct plane_grid {
  std::vector<vec3> points;
  std::vector<std::array<int32_t, 4>> triangles;  // corners from 1, then the tag
  std::vector<std::array<int32_t, 3>> edges;

  plane_grid(
      int columns, int rows, double width, double height, std::function<int(vec3)> tag = [](vec3) { return 7; }) {
    for (int j = 0; j <= rows; ++j) {
      for (int i = 0; i <= columns; ++i) points.push_back({width * i / columns, height * j / rows, 0});
    }
    const auto at = [&](int i, int j) { return j * (columns + 1) + i + 1; };
    for (int j = 0; j < rows; ++j) {
      for (int i = 0; i < columns; ++i) {
        const int t = tag(points[at(i, j) - 1]);
        triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), t});
        triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1), t});
      }
    }
  }

  int vertex_at(double x, double y) const {
    for (size_t v = 0; v < points.size(); ++v) {
      if (std::abs(points[v].x - x) < 1e-9 && std::abs(points[v].y - y) < 1e-9) return static_cast<int>(v) + 1;
    }
    return 0;
  }

  vx_owned<vornix_mesh> mesh(vornix_context* context) const {
    vx_owned<vornix_mesh> mesh(vornix_mesh_new_in_memory(context));
    vornix_mesh_set_vertex_count(mesh.get(), static_cast<int>(points.size()));
    for (size_t v = 0; v < points.size(); ++v) vornix_mesh_set_vertex_coordinates(mesh.get(), v + 1, points[v].data());
    vornix_mesh_set_triangle_count(mesh.get(), static_cast<int>(triangles.size()));
    for (size_t t = 0; t < triangles.size(); ++t) {
      vornix_mesh_set_triangle_vertices(mesh.get(), t + 1, triangles[t].data());
      vornix_mesh_set_triangle_tag(mesh.get(), t + 1, triangles[t][3]);
    }
    vornix_mesh_set_edge_count(mesh.get(), static_cast<int>(edges.size()));
    for (size_t e = 0; e < edges.size(); ++e) vornix_mesh_set_edge_vertices(mesh.get(), e + 1, edges[e].data());
    return mesh;
  }
};

double size_at(const vornix_sizemap* map, int vertex) {
  double size = -1;
  EXPECT_EQ(vornix_sizemap_iso_mesh_vertex_get_size(map, vertex, &size), VORNIX_OK) << vertex;
  return size;
}

TEST(Proximity2D, SizesAStripByItsWidth) {
  const vx_owned<vornix_context> context(vornix_context_new());
  const plane_grid strip(40, 2, 4, 0.1);
  const vx_owned<vornix_mesh> mesh = strip.mesh(context.get());
  vornix_sizemap* map = vornix_proximity2D_compute_core(mesh.get(), 0.5, 2, 0, 1e-6, -0.7);
  ASSERT_NE(map, nullptr);
  int32_t type = 0;
  vornix_sizemap_get_type(map, &type);
  EXPECT_EQ(type, VORNIX_SIZEMAP_VERTEX_SIZE);
  for (int i = 1; i < 40; ++i) {
    EXPECT_NEAR(size_at(map, strip.vertex_at(0.1 * i, 0)), 0.05, 1e-12) << i;
    EXPECT_NEAR(size_at(map, strip.vertex_at(0.1 * i, 0.1)), 0.05, 1e-12) << i;
  }
  EXPECT_EQ(size_at(map, strip.vertex_at(2, 0.05)), 0);  // inside: no wall of its own
  double size = 0;
  EXPECT_EQ(vornix_sizemap_iso_mesh_vertex_get_size(map, 0, &size), VORNIX_ERROR);
}

TEST(Proximity2D, ListedEdgesAreWallsWithinTheReachOfTheMaximum) {
  const vx_owned<vornix_context> context(vornix_context_new());
  plane_grid square(10, 10, 1, 1);
  // A listed line across the middle faces both halves' outer sides from 0.5 away.
  for (int i = 0; i < 10; ++i)
    square.edges.push_back({square.vertex_at(0.1 * i, 0.5), square.vertex_at(0.1 * (i + 1), 0.5), 0});
  const vx_owned<vornix_mesh> mesh = square.mesh(context.get());
  // Walls beyond max_size / factor could only give the maximum: the vertices found nothing.
  vornix_sizemap* map = vornix_proximity2D_compute_core(mesh.get(), 1, 0.4, 0, 1e-6, -0.7);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(size_at(map, square.vertex_at(0.5, 0)), 0);
  EXPECT_EQ(size_at(map, square.vertex_at(0.5, 0.5)), 0);

  vornix_sizemap* fine = vornix_proximity2D_compute_core(mesh.get(), 0.5, 2, 0, 1e-6, -0.7);
  EXPECT_NEAR(size_at(fine, square.vertex_at(0.5, 0)), 0.25, 1e-12);
  EXPECT_NEAR(size_at(fine, square.vertex_at(0.5, 0.5)), 0.25, 1e-12);
}

// Two strips side by side, each of its own tag: their common side bounds both, and neither sees across it.
TEST(Proximity2D, GroupsDoNotSeeEachOther) {
  const vx_owned<vornix_context> context(vornix_context_new());
  const plane_grid strips(20, 2, 2, 0.2, [](vec3 p) { return p.y < 0.1 ? 1 : 2; });
  const vx_owned<vornix_mesh> mesh = strips.mesh(context.get());
  vornix_sizemap* map = vornix_proximity2D_compute_core(mesh.get(), 1, 5, 0, 1e-6, -0.7);
  ASSERT_NE(map, nullptr);
  for (const double y : {0.0, 0.1, 0.2}) EXPECT_NEAR(size_at(map, strips.vertex_at(1, y)), 0.1, 1e-12) << y;
}

// The metric holds the size along the gap, here y, and the maximum across it: m11, m12, m13, m22, m23, m33.
TEST(Proximity2D, AnAnisotropicMapNarrowsOnlyAcrossTheGap) {
  const vx_owned<vornix_context> context(vornix_context_new());
  const plane_grid strip(40, 2, 4, 0.1);
  vx_owned<vornix_mesh> mesh = strip.mesh(context.get());
  vornix_sizemap* map = vornix_proximity2D_compute_core(mesh.get(), 1, 2, 1, 1e-6, -0.7);
  ASSERT_NE(map, nullptr);
  const int vertex = strip.vertex_at(2, 0), inner = strip.vertex_at(2, 0.05);
  mesh.reset();  // the map keeps its values
  double m[6] = {};
  ASSERT_EQ(vornix_sizemap_aniso_mesh_vertex_get_metric(map, vertex, m), VORNIX_OK);
  const double expected[6] = {0.25, 0, 0, 100, 0, 0.25};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(m[k], expected[k], 1e-9) << k;
  EXPECT_EQ(vornix_sizemap_aniso_mesh_vertex_get_metric(map, inner, m), VORNIX_ERROR);
}

// Counts the polls of the interrupt callback, and asks to stop at the `stop_at`th, 0 for never.
struct counting_host {
  int calls = 0;
  int stop_at = 0;

  static vornix_status poll(int32_t* stop, void* self) {
    counting_host& host = *static_cast<counting_host*>(self);
    *stop = ++host.calls == host.stop_at ? 1 : 0;
    return VORNIX_OK;
  }
};

// One strip per column of a grid, each of its own tag, so that its sides are walls; with a reach longer than the grid
// its walls fill one cell, and the search from each end of each wall considers them all.
struct crowded_walls {
  static constexpr int kColumns = 60, kRows = 20;
  static constexpr int64_t kWalls = 2 * kColumns * kRows + 2 * kColumns;  // along the strips, and across their ends
  plane_grid grid{kColumns, kRows, 1, 1, [](vec3 p) { return 1 + static_cast<int>(p.x * kColumns); }};
};

// The work of a search is the walls it considers: every one of them counts, and a poll comes after each period of it.
TEST(Proximity2D, PollsTheContextAsItWorks) {
  const vx_owned<vornix_context> context(vornix_context_new());
  counting_host host;
  vornix_context_set_interrupt_callback(context.get(), counting_host::poll, &host);
  const crowded_walls crowded;
  const vx_owned<vornix_mesh> mesh = crowded.grid.mesh(context.get());
  core_proximity2d_polls polls;
  ASSERT_NE(core_proximity2d_compute(mesh.get(), 1, 100, 0, 1e-6, -0.7, &polls), nullptr);

  constexpr int64_t kPeriod = int64_t{1} << 18;
  EXPECT_GE(polls.work, 2 * crowded_walls::kWalls * crowded_walls::kWalls);
  EXPECT_EQ(host.calls, polls.polls);
  EXPECT_GE(polls.polls, polls.work / (2 * kPeriod));
  EXPECT_LE(polls.longest_unpolled, kPeriod + crowded_walls::kWalls + 1);  // a period, and one cell more
}

// The computation ends at the first poll that is answered with a stop, and gives no map.
TEST(Proximity2D, AStopEndsTheComputation) {
  const vx_owned<vornix_context> context(vornix_context_new());
  const crowded_walls crowded;
  const vx_owned<vornix_mesh> mesh = crowded.grid.mesh(context.get());
  core_proximity2d_polls whole;
  ASSERT_NE(core_proximity2d_compute(mesh.get(), 1, 100, 0, 1e-6, -0.7, &whole), nullptr);
  ASSERT_GT(whole.polls, 6);

  for (const int stop_at : {1, 3}) {
    counting_host host{.stop_at = stop_at};
    vornix_context_set_interrupt_callback(context.get(), counting_host::poll, &host);
    core_proximity2d_polls polls;
    EXPECT_EQ(core_proximity2d_compute(mesh.get(), 1, 100, 0, 1e-6, -0.7, &polls), nullptr) << stop_at;
    EXPECT_EQ(host.calls, stop_at);
    EXPECT_LT(polls.work, whole.work / 2) << stop_at;
  }
}

TEST(Proximity2D, RefusesWhatItCannotSize) {
  const vx_owned<vornix_context> context(vornix_context_new());
  const vx_owned<vornix_mesh> mesh = plane_grid(2, 2, 1, 1).mesh(context.get());
  EXPECT_EQ(vornix_proximity2D_compute_core(nullptr, 1, 1, 0, 1e-6, -0.7), nullptr);
  for (const double factor : {0.0, -1.0, vx_infinity, std::nan("")}) {
    EXPECT_EQ(vornix_proximity2D_compute_core(mesh.get(), factor, 1, 0, 1e-6, -0.7), nullptr) << factor;
    EXPECT_EQ(vornix_proximity2D_compute_core(mesh.get(), 1, factor, 0, 1e-6, -0.7), nullptr) << factor;
  }
  const vx_owned<vornix_mesh> empty(vornix_mesh_new_in_memory(context.get()));
  EXPECT_NE(vornix_proximity2D_compute_core(empty.get(), 1, 1, 0, 1e-6, -0.7), nullptr);
}

}  // namespace
