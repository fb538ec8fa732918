// Input meshes remeshed through the public interface: curved patches, threads, cleaning, periodicity.
#include <cmath>
#include <map>

#include "input_meshes.h"
#include "support/mesher_run.h"
#include "util/cad_access.h"

namespace {

// A session that is given a surface mesh in place of a CAD.
struct remesh_run : mesher_run {
  explicit remesh_run(const input_mesh& described) : input(described.make(context())) {}

  vornix_status remesh(const mesher_options& options = {}) {
    set({{"physical_size_mode", "global"}, {"global_physical_size", "0.25"}, {"valid", "1"}, {"verbose", "10"}});
    set(options);
    if (!given) {
      const vornix_status status = vornix_kelvra_set_mesh(session(), input);
      if (status != VORNIX_OK) return status;
      given = true;
    }
    return vornix_kelvra_compute_mesh(session());
  }

  vornix_mesh* input;
  bool given = false;
};

input_mesh icosphere(int subdivisions) {
  input_mesh m;
  const double t = (1 + std::sqrt(5.0)) / 2;
  const vec3 corners[] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                          {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  for (const vec3 p : corners) m.add(normalized(p));
  std::vector<std::array<int, 3>> faces = {{1, 12, 6}, {1, 6, 2},  {1, 2, 8},  {1, 8, 11}, {1, 11, 12},
                                           {2, 6, 10}, {6, 12, 5}, {12, 11, 3}, {11, 8, 7}, {8, 2, 9},
                                           {4, 10, 5}, {4, 5, 3},  {4, 3, 7},  {4, 7, 9},  {4, 9, 10},
                                           {5, 10, 6}, {3, 5, 12}, {7, 3, 11}, {9, 7, 8},  {10, 9, 2}};
  for (int s = 0; s < subdivisions; ++s) {
    std::map<std::pair<int, int>, int> middles;
    const auto middle = [&](int a, int b) {
      const auto key = std::minmax(a, b);
      if (const auto found = middles.find(key); found != middles.end()) return found->second;
      return middles[key] = m.add(normalized(midpoint(m.vertices[a - 1], m.vertices[b - 1])));
    };
    std::vector<std::array<int, 3>> finer;
    for (const auto [a, b, c] : faces) {
      const int ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
      finer.insert(finer.end(), {{a, ab, ca}, {b, bc, ab}, {c, ca, bc}, {ab, bc, ca}});
    }
    faces = std::move(finer);
  }
  for (const auto [a, b, c] : faces) m.triangles.push_back({{a, b, c}});
  return m;
}


TEST(Remesh, AnOpenCylinderBecomesFlatPatchesOnAnyNumberOfThreads) {
  std::vector<mesh_snapshot> results;
  for (const char* threads : {"1", "4"}) {
    remesh_run run(open_cylinder(32, 4));
    ASSERT_EQ(run.remesh({{"max_number_of_threads", threads}}), VORNIX_OK) << run.log();
    EXPECT_TRUE(run.logged("   plane        : 0 entities made of 0 faces \n")) << run.log();
    EXPECT_TRUE(run.logged("   unclassified : 0 faces \n"));
    EXPECT_FALSE(run.logged("   flat         : 0 entities")) << run.log();
    const mesh_report report = run.report();
    EXPECT_TRUE(is_sound_surface(report, 0));
    EXPECT_EQ(report.free_sides > 0, true);
    const mesh_snapshot result = run.snapshot();
    for (const vec3 p : result.points) {
      const double radius = std::hypot(p.x, p.y);
      EXPECT_GE(radius, std::cos(std::numbers::pi / 32) - 1e-9);
      EXPECT_LE(radius, 1 + 1e-9);
    }
    results.push_back(result);
  }
  EXPECT_TRUE(results[0] == results[1]);
}

TEST(Remesh, ASphereIsCutIntoSeveralFlatPatchesWhenDeformationIsHigh) {
  remesh_run run(icosphere(3));
  ASSERT_EQ(run.remesh({{"deformation_control_level", "high"}}), VORNIX_OK) << run.log();
  EXPECT_TRUE(is_sound_solid(run.report(), 2));
  EXPECT_FALSE(run.logged("   flat         : 1 entities")) << run.log();
  EXPECT_FALSE(run.logged("   flat         : 0 entities")) << run.log();
}

}  // namespace
