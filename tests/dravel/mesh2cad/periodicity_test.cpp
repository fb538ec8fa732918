// Face periodicities declared on an input mesh, through the public interface.
#include <gtest/gtest.h>

#include <filesystem>

#include "input_meshes.h"
#include "support/mesher_run.h"
#include "util/cad_access.h"

namespace {

// The cube with each side tagged from 1: x = 0, x = 1, y = 0, y = 1, z = 0, z = 1 (its triangles list the sides
// z = 0, z = 1, y = 0, y = 1, x = 0, x = 1).
input_mesh tagged_cube() {
  input_mesh m = cube_of_triangles();
  const int side_tags[6] = {5, 6, 3, 4, 1, 2};
  for (size_t t = 0; t < m.triangles.size(); ++t) m.triangles[t].tag = side_tags[t / 2];
  return m;
}

// The sides x = 0 and x = 1 of the tagged cube, which `shift_along_x` carries one onto the other.
constexpr int32_t kLowX = 1, kHighX = 2;

vornix_status shift_along_x(const double xyz[3], double image[3], void*) {
  image[0] = xyz[0] + 1, image[1] = xyz[1], image[2] = xyz[2];
  return VORNIX_OK;
}

// Runs in a directory of its own, where the road writes its files.
struct scratch_run : mesher_run {
  explicit scratch_run(const input_mesh& described) : input(described.make(context())) {
    std::filesystem::create_directories(directory);
    std::filesystem::current_path(directory);
    EXPECT_EQ(set_mesh(input.get()), VORNIX_OK);
  }
  ~scratch_run() {
    std::filesystem::current_path(home);
    std::filesystem::remove_all(directory);
  }

  void declare(std::vector<int32_t> first, std::vector<int32_t> second) {
    ASSERT_EQ(vornix_mesh_add_face_multiple_periodicity(input.get(), first.data(), int(first.size()), second.data(),
                                                        int(second.size()), shift_along_x, nullptr),
              VORNIX_OK);
  }

  vornix_status remesh() {
    return compute({{"physical_size_mode", "global"}, {"global_physical_size", "0.25"}, {"valid", "1"}});
  }

  const std::filesystem::path home = std::filesystem::current_path();
  const std::filesystem::path directory =
      std::filesystem::path(testing::TempDir()) / ("mesh2cad-" + std::to_string(getpid()));
  vx_owned<vornix_mesh> input;
};

// Every vertex of the side x = 0 has its image on the side x = 1, and the other way round.
void expect_matching_sides(const mesh_snapshot& mesh) {
  std::vector<vec3> low, high;
  for (const vec3 p : mesh.points) {
    if (p.x == 0) low.push_back(p);
    if (p.x == 1) high.push_back(p);
  }
  EXPECT_EQ(low.size(), high.size());
  for (const vec3 p : low) {
    EXPECT_TRUE(std::ranges::any_of(high, [&](vec3 q) { return distance(q, p + vec3{1, 0, 0}) < 1e-9; })) << p.y;
  }
}

}  // namespace

TEST(Periodicity, OfAnInputMeshMatchesTheVerticesOfItsSides) {
  scratch_run run(tagged_cube());
  run.declare({kLowX}, {kHighX});
  const vornix_status status = run.remesh();
  ASSERT_EQ(status, VORNIX_OK) << run.log();
  EXPECT_TRUE(is_sound_solid(run.report(), 2));
  expect_matching_sides(run.snapshot());
}

TEST(Periodicity, OfATagOnTwoSidesCannotBeRespected) {
  input_mesh m = tagged_cube();
  for (auto& t : m.triangles) {
    if (t.tag == 3) t.tag = 5;
  }
  scratch_run run(m);
  run.declare({5}, {6});
  EXPECT_GE(run.compute({{"physical_size_mode", "global"}, {"global_physical_size", "0.25"}}), VORNIX_OK);
  const auto found = run.messages(3008005);
  ASSERT_EQ(found.size(), 1u) << run.log();
  EXPECT_NE(found[0].text.find("Issue when processing input mesh"), std::string::npos);
}

TEST(Periodicity, SurvivesTheCleaningOfAZeroLengthSide) {
  // Vertex 9 lies on vertex 1: the triangle (1, 3, 9) has no area and the side 1-9 no length.
  input_mesh m = tagged_cube();
  m.add(m.vertices[0]);
  m.triangles[0].vertices = {9, 3, 4};
  m.triangles.push_back({{1, 3, 9}, m.triangles[0].tag});
  for (const bool periodic : {false, true}) {
    SCOPED_TRACE(periodic);
    scratch_run run(m);
    if (periodic) run.declare({kLowX}, {kHighX});
    // The cleaned copy goes to the debug directory in debug mode, and nowhere otherwise.
    const std::filesystem::path dumps = run.directory / "dumps";
    std::filesystem::create_directories(dumps);
    if (periodic) run.set({{"debug", "yes"}, {"debug_directory", dumps.string()}});
    const vornix_status status = run.remesh();
    ASSERT_EQ(status, VORNIX_OK) << run.log();
    EXPECT_FALSE(std::filesystem::exists(run.directory / "resilient.mesh"));
    EXPECT_EQ(std::filesystem::exists(dumps / "resilient.mesh"), periodic);
    const mesh_report report = run.report();
    EXPECT_TRUE(is_sound_solid(report, 2));
    EXPECT_NEAR(report.area, 6, 1e-9);
    if (periodic) expect_matching_sides(run.snapshot());
  }
}
