// In debug mode, every file that the CAD repair and the CAD making write goes into the debug directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "mesh/mesh_file.h"
#include "support/mesher_run.h"

namespace {

namespace fs = std::filesystem;

// A current directory of its own for the test's lifetime, holding an empty debug directory "dumps".
struct scratch_home {
  scratch_home() {
    fs::create_directories(directory / "dumps");
    fs::current_path(directory);
  }
  ~scratch_home() {
    fs::current_path(home);
    fs::remove_all(directory);
  }

  std::set<std::string> names(const fs::path& folder) const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
    return found;
  }

  const fs::path home = fs::current_path();
  const fs::path directory = fs::path(testing::TempDir()) / ("debug-dumps-" + std::to_string(getpid()));
};

TEST(DebugDumps, LandInTheDebugDirectoryAndNowhereElse) {
  const struct {
    const char* input;          // a mesh of the examples, or a built-in model
    const char* some_dumps[3];  // files that the run writes, inside the debug directory
  } cases[] = {
      // The CAD made from a mesh dumps its ridges, its parts, its classes and their flattening.
      {"cylinder64.mesh", {"ridge_dump.mesh", "submesh_1.mesh", "t/partition.mesh"}},
      {"sphere.mesh", {"ridge_dump2.mesh", "dump-0_uv.mesh", "t/m0_flat.mesh"}},
      // The repair of a CAD dumps its model.
      {"plate", {"draveldbg.txt", "a.mesh", "kelvradbg.txt"}},
  };
  for (const auto& [input, some_dumps] : cases) {
    SCOPED_TRACE(input);
    const scratch_home scratch;
    const bool from_mesh = std::string_view(input).ends_with(".mesh");
    std::optional<mesher_run> made;
    from_mesh ? made.emplace() : made.emplace(input);
    mesher_run& run = *made;
    vx_owned<vornix_mesh> mesh;
    if (from_mesh) {
      mesh = vx_owned<vornix_mesh>(example::read_mesh_file(run.context(), std::string(INPUT_MESHES "/") + input));
      ASSERT_EQ(run.set_mesh(mesh.get()), VORNIX_OK);
    }
    ASSERT_GE(run.compute({{"debug", "yes"}, {"debug_directory", "dumps"}}), VORNIX_OK) << run.log();
    EXPECT_EQ(scratch.names(scratch.directory), std::set<std::string>{"dumps"});
    for (const char* dump : some_dumps) EXPECT_TRUE(fs::exists(fs::path("dumps") / dump)) << dump;
  }
}

}  // namespace
