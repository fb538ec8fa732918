// Input meshes with slivers: a face narrower than the tolerances along a ridge, fans of hundreds to thousands of
// slivers around a point, and triangles flat in space, remeshed through the public interface.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "dravel/mesh2cad/classes.h"
#include "input_meshes.h"
#include "support/crossings.h"
#include "support/mesher_run.h"

namespace {

// A flat fan of n slivers around the origin of the uv plane, the apex its vertex 1.
dravel_mesh2cad_tessellation flat_fan(int n) {
  dravel_mesh2cad_tessellation t;
  t.vertices.push_back({{0, 0}, {0, 0, 0}});
  for (int i = 0; i <= n; ++i) {
    const double angle = 2 * std::numbers::pi * i / n;
    const vec2 p{std::cos(angle), std::sin(angle)};
    t.vertices.push_back({p, {p.x, p.y, 0}});
  }
  for (int i = 1; i <= n; ++i) t.triangles.emplace_back().vertices = {1, i + 1, i + 2};
  return t;
}

TEST(UvGrid, ListsASliverOnlyInTheCellsThatItCrosses) {
  constexpr int kSlivers = 500;
  dravel_mesh2cad_tessellation t = flat_fan(kSlivers);
  ASSERT_EQ(dravel_mesh2cad_uv_grid_build(t), VX_OK);
  // A sliver from the centre to the rim crosses about half a row of cells; its uv box holds a quarter of the grid on
  // the diagonals.
  const int entries = vx_count(t.grid.triangles) - 1;
  EXPECT_LT(entries, kSlivers * (t.grid.nx + t.grid.ny));

  // Inside each sliver, near the apex, midway and at the rim, and on its corners.
  for (int i = 0; i < kSlivers; ++i) {
    const double angle = 2 * std::numbers::pi * (i + 0.5) / kSlivers;
    for (const double r : {0.01, 0.5, 0.999}) {
      EXPECT_EQ(dravel_mesh2cad_uv_grid_locate(t, r * vec2{std::cos(angle), std::sin(angle)}), i + 1) << i << " " << r;
    }
    const int found = dravel_mesh2cad_uv_grid_locate(t, t.vertex(i + 2).uv);
    EXPECT_TRUE(found == i + 1 || found == (i + kSlivers - 1) % kSlivers + 1) << i << ": " << found;
  }
  EXPECT_NE(dravel_mesh2cad_uv_grid_locate(t, {0, 0}), 0);
}

// A closed bicone of radius 1 and height 2 over a circle of n vertices: a fan of n slivers around each apex.
input_mesh bicone_fans(int n) {
  input_mesh m;
  for (int i = 0; i < n; ++i) {
    const double angle = 2 * std::numbers::pi * i / n;
    m.add({std::cos(angle), std::sin(angle), 0});
  }
  const int top = m.add({0, 0, 1}), bottom = m.add({0, 0, -1});
  for (int i = 1; i <= n; ++i) {
    const int next = i % n + 1;
    m.triangles.push_back({{i, next, top}});
    m.triangles.push_back({{next, i, bottom}});
  }
  return m;
}

// The unit cube in two triangles a side, but for its bottom, which is cut into four around p.
input_mesh cube_with_bottom_around(vec3 p) {
  input_mesh m;
  for (const double z : {0.0, 1.0}) {
    for (const vec2 corner : {vec2{0, 0}, {1, 0}, {1, 1}, {0, 1}}) m.add({corner.x, corner.y, z});
  }
  const int centre = m.add(p);
  m.triangles = {{{5, 6, 7}}, {{5, 7, 8}}, {{1, 2, 6}}, {{1, 6, 5}}, {{2, 3, 7}}, {{2, 7, 6}}, {{3, 4, 8}},
                 {{3, 8, 7}}, {{4, 1, 5}}, {{4, 5, 8}}};
  for (int k = 1; k <= 4; ++k) m.triangles.push_back({{k, centre, k % 4 + 1}});
  // Tagged as the triangles of a file of one surface are.
  for (input_mesh::element& triangle : m.triangles) triangle.tag = 1;
  return m;
}

// A bottom cut around a point so near its edge y = 0 that the triangle on that edge is narrower than the model's
// tolerances, too thin to have a normal. It made no ridge with the front face, so the bottom and the front were one
// region that no plane fitted; unfolded, the bottom kept a needle between the cube's edge and the sliver's other sides,
// which the mesh filled with slivers that crossed one another.
TEST(InputSlivers, ANeedleAlongAnEdgeLeavesNoSliverAndNoCrossing) {
  const vec3 needles[] = {{0.5, 1e-9, 0}, {0.5, 1e-8, 0}, {0.5, 5e-8, 0}, {0.5, 1e-9, 1e-9}};
  for (const vec3 p : needles) {
    SCOPED_TRACE(testing::Message() << "bottom around " << p.x << " " << p.y << " " << p.z);
    mesher_run run;
    const vx_owned<vornix_mesh> input(cube_with_bottom_around(p).make(run.context()));
    ASSERT_EQ(run.set_mesh(input.get()), VORNIX_OK);
    ASSERT_EQ(run.compute({{"global_physical_size", "0.05r"}}), VORNIX_OK) << run.log();
    const mesh_report report = run.report();
    EXPECT_TRUE(is_sound_solid(report, 2));
    EXPECT_NEAR(report.area, 6, 1e-6);
    EXPECT_GT(report.triangle_quality.min, 0.5);
    EXPECT_EQ(intersecting_pairs(run.snapshot()), 0) << "-1: TetGen is missing or failed (scripts/install-dependencies)";
  }
}

struct remeshed {
  vornix_status status = VORNIX_ERROR;
  bool sound = false;
};

remeshed remesh(const input_mesh& described) {
  mesher_run run;
  const vx_owned<vornix_mesh> input(described.make(run.context()));
  remeshed result;
  if (run.set_mesh(input.get()) != VORNIX_OK) return result;
  result.status = run.compute();
  result.sound = static_cast<bool>(is_sound_solid(run.report(), 2));
  return result;
}

double resident_megabytes(const rusage& usage) { return usage.ru_maxrss / 1024.0; }

// The memory that `work` adds at its peak to a process of its own, which neither the earlier tests nor the test
// framework weigh on. Negative when the process could not be made or did not end normally.
struct measured {
  double peak_megabytes = -1;
  remeshed outcome;
};

measured in_own_process(const std::function<remeshed()>& work) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    measured m{.outcome = work()};
    getrusage(RUSAGE_SELF, &after);
    m.peak_megabytes = resident_megabytes(after) - resident_megabytes(before);
    const bool written = write(channel[1], &m, sizeof m) == sizeof m;
    _exit(written ? 0 : 1);
  }
  close(channel[1]);
  measured m;
  const bool read_all = child > 0 && read(channel[0], &m, sizeof m) == sizeof m;
  close(channel[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  return read_all && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? m : measured{};
}

// Each sliver of a fan crosses the uv grid of its flat face from the apex to the rim: listed in every cell of its uv
// box, 2,000 of them took 650 MB, and 8,000 more than 4 GB.
TEST(InputSlivers, FansTakeMemoryInProportionToTheirSlivers) {
  constexpr int kSlivers = 2000;
#if defined(__SANITIZE_ADDRESS__)
  constexpr double kSanitizerShare = 3;  // shadow memory and freed blocks held back
#else
  constexpr double kSanitizerShare = 1;
#endif
  constexpr double kMostMegabytes = 200 * kSanitizerShare;
  const measured run = in_own_process([] { return remesh(bicone_fans(kSlivers)); });
  ASSERT_GE(run.peak_megabytes, 0) << "the measuring process failed";
  EXPECT_EQ(run.outcome.status, VORNIX_OK);
  EXPECT_TRUE(run.outcome.sound);
  EXPECT_LT(run.peak_megabytes, kMostMegabytes) << kSlivers << " slivers around each apex";
}

// A cone unfolds into a sector, and the face that closes its fan across the gap of the sector was laid down in uv as
// wide as the gap while in space it is a sliver. Squeezed hundreds of times, it was kept in the unfolding: the mesh
// of that face came out with slivers from a few hundred slivers around each apex, and crossed itself from thousands.
TEST(InputSlivers, FansAroundAnApexComeOutWithoutCrossingOrSlivers) {
  const double lateral_area = 2 * std::numbers::pi * std::numbers::sqrt2;
  for (const int slivers : {300, 4000}) {
    SCOPED_TRACE(testing::Message() << slivers << " slivers around each apex");
    mesher_run run;
    const vx_owned<vornix_mesh> input(bicone_fans(slivers).make(run.context()));
    ASSERT_EQ(run.set_mesh(input.get()), VORNIX_OK);
    ASSERT_EQ(run.compute(), VORNIX_OK) << run.log();
    const mesh_report report = run.report();
    EXPECT_TRUE(is_sound_solid(report, 2));
    EXPECT_NEAR(report.area, lateral_area, 0.01);
    EXPECT_GT(report.triangle_quality.min, 0.3);
    EXPECT_EQ(intersecting_pairs(run.snapshot()), 0) << "-1: TetGen is missing or failed (scripts/install-dependencies)";
  }
}

// The side (b, c) of triangle `face` (a, b, c) cut at its middle m, and the crack between (a, b, m), (a, m, c) and the
// triangle beyond the side closed by the triangle (b, c, m), flat in space: a T-junction patched as repair tools do.
input_mesh with_flat_triangle(input_mesh m, int face) {
  const std::vector<int> corners = m.triangles[face - 1].vertices;
  const int a = corners[0], b = corners[1], c = corners[2];
  const int middle = m.add(midpoint(m.vertices[b - 1], m.vertices[c - 1]));
  m.triangles[face - 1].vertices = {a, b, middle};
  m.triangles.push_back({{a, middle, c}});
  m.triangles.push_back({{b, c, middle}});
  return m;
}

// No patch of the surface can lay a triangle without area flat, so it was left to a plane face of its own, with no
// area: its mesh came out with triangles of shape 1e-15, turned over, or with a hole, by where it lay and the level.
TEST(InputSlivers, ATriangleFlatInSpaceLeavesNoDegenerateFace) {
  const struct {
    int face;
    const char* level;
  } cases[] = {{1, "low"}, {687, "low"}, {785, "low"}, {295, "high"}, {883, "high"}};
  for (const auto& [face, level] : cases) {
    SCOPED_TRACE(testing::Message() << "flat triangle beside face " << face << ", deformation level " << level);
    mesher_run run;
    const vx_owned<vornix_mesh> input(with_flat_triangle(icosphere(3), face).make(run.context()));
    ASSERT_EQ(run.set_mesh(input.get()), VORNIX_OK);
    ASSERT_EQ(run.compute({{"deformation_control_level", level}}), VORNIX_OK) << run.log();
    const mesh_report report = run.report();
    EXPECT_TRUE(is_sound_solid(report, 2));
    EXPECT_NEAR(report.area, 4 * std::numbers::pi, 0.1);
    EXPECT_GT(report.triangle_quality.min, 0.1);
    EXPECT_EQ(intersecting_pairs(run.snapshot()), 0) << "-1: TetGen is missing or failed (scripts/install-dependencies)";
  }
}

}  // namespace
