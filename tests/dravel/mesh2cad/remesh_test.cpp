// Input meshes remeshed through the public interface: curved patches, threads, cleaning, periodicity.
#include <cmath>
#include <cstdio>
#include <fstream>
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

input_mesh tagged_cube() {
  input_mesh m = cube_of_triangles();
  for (size_t i = 0; i < m.triangles.size(); ++i) m.triangles[i].tag = static_cast<int>(i / 2) + 1;
  return m;
}

vornix_status shift_along_x(const double xyz[3], double image[3], void*) {
  image[0] = xyz[0] + 1;
  image[1] = xyz[1];
  image[2] = xyz[2];
  return VORNIX_OK;
}

bool near(vec3 a, vec3 b) { return distance(a, b) < 1e-9; }

TEST(Remesh, ACubeWithAZeroLengthSideIsCleanedFirst) {
  // A vertex doubles the first corner; a triangle on both is flat, the other uses the double.
  input_mesh m = cube_of_triangles();
  const int twin = m.add(m.vertices[0]);
  auto& split = m.triangles[0].vertices;
  m.triangles.push_back({{split[0], split[1], twin}});
  split[0] = twin;
  std::remove("resilient.mesh");
  remesh_run run(m);
  ASSERT_EQ(run.remesh(), VORNIX_OK) << run.log();
  const mesh_report report = run.report();
  EXPECT_TRUE(is_sound_solid(report, 2));
  EXPECT_NEAR(report.area, 6, 1e-9);
  for (const vec3 corner : cube_of_triangles().vertices) {
    const auto points = run.snapshot().points;
    EXPECT_TRUE(std::any_of(points.begin(), points.end(), [&](vec3 p) { return near(p, corner); }));
  }
  EXPECT_TRUE(std::ifstream("resilient.mesh").good());
}

TEST(Remesh, AFacePeriodicityNeedsOneFacePerTag) {
  for (const bool ambiguous : {false, true}) {
    input_mesh m = tagged_cube();
    // Sides 3 and 4 of the cube are the planes x = 0 and x = 1.
    if (ambiguous) m.triangles[0].tag = m.triangles[1].tag = 3;
    remesh_run run(m);
    const int32_t first = 3, second = 4;
    vornix_mesh_add_face_multiple_periodicity(run.input, &first, 1, &second, 1, shift_along_x, nullptr);
    run.remesh();
    const auto refused = run.messages(3008005);
    ASSERT_EQ(refused.size(), ambiguous ? 1u : 0u) << run.log();
    if (ambiguous) {
      EXPECT_EQ(refused[0].text, "Face periodicity #1 cannot be respected. Issue when processing input mesh\n");
      EXPECT_EQ(refused[0].integers, (std::vector<int>{1, 1, 3, 1, 4}));
    }
  }
}

TEST(Remesh, KeepsRequiredTrianglesDiscretizationsAndFreeLines) {
  input_mesh m = square_grid(8);
  constexpr int kBorderTag = 7, kLineTag = 3;
  // The border y = 0 runs through vertices 1 to 9; it is tagged, and imposed at five of them.
  for (int i = 1; i <= 8; ++i) m.edges.push_back({{i, i + 1}, kBorderTag});
  m.triangles[20].required = true;
  const int a = m.add({0, 0, 1}), b = m.add({0.5, 0, 1}), c = m.add({0.5, 0.5, 1});
  m.edges.push_back({{a, b}, kLineTag});
  m.edges.push_back({{b, c}, kLineTag});
  remesh_run run(m);
  const int32_t imposed[] = {1, 2, 5, 6, 9};
  std::vector<double> xyz;
  for (const int v : imposed) xyz.insert(xyz.end(), {(v - 1) / 8.0, 0, 0});
  vornix_mesh_set_required_discretization_on_reference_line(run.input, kBorderTag, 5, imposed, xyz.data());
  ASSERT_EQ(run.remesh(), VORNIX_OK) << run.log();

  const mesh_snapshot result = run.snapshot();
  std::vector<double> on_border;
  for (const vec3 p : result.points) {
    if (p.z == 0 && std::abs(p.y) < 1e-12) on_border.push_back(p.x);
  }
  std::sort(on_border.begin(), on_border.end());
  ASSERT_EQ(on_border.size(), 5u) << run.log();
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(on_border[i], (imposed[i] - 1) / 8.0, 1e-12);

  const auto corners = m.triangles[20].vertices;
  const bool kept = std::any_of(result.elements.begin(), result.elements.end(), [&](const mesh_element& e) {
    if (e.corners.size() != 3) return false;
    for (int k = 0; k < 3; ++k) {
      if (!near(result.vertex(e.corners[k]), m.vertices[corners[0] - 1])) continue;
      return near(result.vertex(e.corners[(k + 1) % 3]), m.vertices[corners[1] - 1]) &&
             near(result.vertex(e.corners[(k + 2) % 3]), m.vertices[corners[2] - 1]);
    }
    return false;
  });
  EXPECT_TRUE(kept);

  double line_length = 0;
  for (const mesh_element& e : result.edges) {
    if (e.tag == kLineTag) line_length += distance(result.vertex(e.corners[0]), result.vertex(e.corners[1]));
  }
  EXPECT_NEAR(line_length, 1.0, 1e-9);
}

}  // namespace
