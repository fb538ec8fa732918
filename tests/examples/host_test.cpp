// The example host, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

struct outcome {
  int exit_code = -1;
  std::string last_line;  // of standard output and standard error together
};

outcome run_host(const std::string& arguments) {
  outcome result;
  std::FILE* output = popen(("'" MESH_PROGRAM "' " + arguments + " 2>&1").c_str(), "r");
  if (!output) return result;
  for (char line[1024]; std::fgets(line, sizeof line, output);) result.last_line = line;
  if (const int status = pclose(output); WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

TEST(ExampleHost, EndsWithASummaryOrOneClearLine) {
  const struct {
    const char* arguments;
    int exit_code;
    const char* last_line_start;
  } cases[] = {
      {"box -o /dev/null", 0, "status=0 vertices="},
      {"box -o /no/such/directory/box.mesh", 1, "mesh: cannot write /no/such/directory/box.mesh"},
      {"box no_such_option=1", 1, "mesh: unknown option or bad value: no_such_option=1"},
      {"teapot", 1, "mesh: teapot is "},
      {"box -o", 2, "mesh: -o needs a file name"},
      {"", 2, "mesh: no model given"},
  };
  for (const auto& c : cases) {
    const outcome result = run_host(c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.arguments;
    EXPECT_TRUE(result.last_line.starts_with(c.last_line_start)) << c.arguments << ": " << result.last_line;
  }
}

// The host reads back what it writes, second-order meshes included, whose curving nodes it leaves out.
TEST(ExampleHost, RemeshesItsOwnOutputOfEitherOrder) {
  const std::string path = (std::filesystem::temp_directory_path() / "vornix_host_test_box.mesh").string();
  for (const char* order : {"linear", "quadratic"}) {
    for (const char* elements : {"triangle", "full_quad"}) {
      const std::string options = std::string(" global_physical_size=0.1r element_order=") + order + " element_generation=" + elements;
      ASSERT_EQ(run_host("box -o '" + path + "'" + options).exit_code, 0) << options;
      const outcome remeshed = run_host("'" + path + "' -o /dev/null");
      EXPECT_EQ(remeshed.exit_code, 0) << options << ": " << remeshed.last_line;
      EXPECT_TRUE(remeshed.last_line.starts_with("status=0 vertices=")) << options << ": " << remeshed.last_line;
    }
  }
  std::filesystem::remove(path);
}

}  // namespace
