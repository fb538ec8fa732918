// The example host, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "examples/host_run.h"
#include "mesh/suggestions.h"

namespace {

// A folder of the test's own, emptied at the end.
class scratch_folder {
 public:
  scratch_folder()
      : path_(std::filesystem::temp_directory_path() /
              ("vornix-host-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::create_directories(path_);
  }
  ~scratch_folder() { std::filesystem::remove_all(path_); }

  std::string file(const char* name) const { return (path_ / name).string(); }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) found.push_back(entry.path().filename());
    std::ranges::sort(found);
    return found;
  }

 private:
  std::filesystem::path path_;
};

std::string contents(const std::string& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), {}};
}

TEST(ExampleHost, EndsWithASummaryOrOneClearLine) {
  const struct {
    const char* arguments;
    int exit_code;
    const char* last_line_start;
    bool meshes;  // an output or an option that is refused is refused before the meshing
    const char* also_said = "";
  } cases[] = {
      {"box -o /dev/null", 0, "status=0 vertices=", true},
      {"box global_physical_size=0.5r", 0, "status=0 vertices=", true, "the mesh will not be written"},
      {"box -o /no/such/directory/box.mesh", 1,
       "mesh: cannot write /no/such/directory/box.mesh: No such file or directory", false},
      {"box -o /dev", 1, "mesh: cannot write /dev: Is a directory", false},
      {"box -o box.stl", 2, "mesh: cannot write box.stl: the mesh is written in the ASCII .mesh format only", false},
      {"box -o /dev/full", 1, "mesh: cannot write /dev/full: No space left on device", true},
      {"box no_such_option=1", 1, "mesh: unknown option or bad value: no_such_option=1\n", false},
      {"box global_physcal_size=0.1r", 1,
       "mesh: unknown option or bad value: global_physcal_size=0.1r; did you mean global_physical_size?", false},
      {"box --sketch", 2, "mesh: unexpected argument --sketch; did you mean --sketches?", false},
      {"teapot", 1, "mesh: teapot is neither a built-in model nor a STEP, IGES, BREP, .rle or .mesh file", false},
      {"box -o", 2, "mesh: -o needs a file name", false},
      {"box -o a.mesh -o b.mesh", 2, "mesh: -o given twice, for a.mesh and b.mesh", false},
      {"=3 box", 2, "mesh: no option name before '=' in =3", false},
      {"global_physical_size=0.5r box -o /dev/null", 0, "status=0 vertices=", true},
      {"/no/such/input.mesh", 1, "mesh: cannot open /no/such/input.mesh: No such file or directory", false},
      {"box size_computation_ratio=0", 1, "mesh: unknown option or bad value: size_computation_ratio=0", false,
       "it takes a whole number of at least 1.\n"},
      {"", 2, "mesh: no model given", false},
  };
  for (const auto& c : cases) {
    const outcome result = run_host(c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.arguments;
    EXPECT_TRUE(result.last_line.starts_with(c.last_line_start)) << c.arguments << ": " << result.last_line;
    EXPECT_EQ(result.count("status="), c.meshes ? 1 : 0) << c.arguments << ": " << result.output;
    EXPECT_NE(result.output.find(c.also_said), std::string::npos) << c.arguments << ": " << result.output;
  }
}

// Faces that are not joined leave the mesh open, and their borders touch: both are said at the default verbosity,
// with the option that sews them, whether the sewing was left off or turned off; sewn, the box is closed and nothing
// is said.
TEST(ExampleHost, SaysThatTheMeshIsOpenAndHowToSewFacesThatAreNotJoined) {
  constexpr const char* kApart = "box global_physical_size=0.2r discard_input_topology=yes";
  for (const char* sewing : {"", " process_3d_topology=no"}) {
    const outcome apart = run_host(kApart + std::string(sewing));
    EXPECT_EQ(apart.exit_code, 0) << apart.output;
    EXPECT_EQ(apart.count("Warning: the mesh is open: "), 1) << apart.output;
    EXPECT_EQ(apart.count("if faces should meet there, process_3d_topology=yes sews them\n"), 1) << apart.output;
    EXPECT_EQ(apart.count("touch borders of faces that no other face shares"), 1) << apart.output;
    EXPECT_EQ(apart.count("sewing_tolerance"), 0) << apart.output;
  }

  const outcome sewn = run_host(std::string(kApart) + " process_3d_topology=yes");
  EXPECT_EQ(sewn.exit_code, 0) << sewn.output;
  for (const char* said : {"open", "intersection", "borders"}) EXPECT_EQ(sewn.count(said), 0) << sewn.output;
}

// Every option that the docs name in a table's first column or in bold can be suggested for a misspelt one.
TEST(ExampleHost, SuggestsEveryDocumentedOption) {
  const std::span<const std::string_view> known = example::documented_option_names();
  std::ifstream docs(DOCS_DIRECTORY "/options.md");
  ASSERT_TRUE(docs);
  int named = 0;
  for (std::string line; std::getline(docs, line);) {
    const bool in_table = line.starts_with("| ") && !line.starts_with("| Option") && !line.starts_with("| Variable");
    const size_t first_column_end = in_table ? line.find(" |", 1) : 0;
    for (size_t at = line.find('`'); at != std::string::npos; at = line.find('`', at + 1)) {
      const size_t end = line.find('`', at + 1);
      if (end == std::string::npos) break;
      const std::string name = line.substr(at + 1, end - at - 1);
      const bool bold = at >= 2 && line.compare(at - 2, 2, "**") == 0;
      if ((bold || at < first_column_end) &&
          name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789") == std::string::npos) {
        EXPECT_NE(std::ranges::find(known, name), known.end()) << name;
        ++named;
      }
      at = end;
    }
  }
  EXPECT_GT(named, 100);
}

// The mesh goes to a file beside the output, which replaces it only once the whole mesh is written.
TEST(ExampleHost, ReplacesItsOutputOnlyWithAWholeMesh) {
  const scratch_folder folder;
  const std::string path = folder.file("box.mesh");
  std::ofstream(path) << "the previous mesh\n";
  // The shell's file size limit, in blocks of 512 bytes, makes the write fail as a full disk would.
  const outcome failed = run_shell("trap '' XFSZ; ulimit -f 8; MESH box -o '" + path + "'");
  EXPECT_EQ(failed.exit_code, 1);
  // The limit holds for the whole process, so an instrumented build may add its own complaints at exit.
  EXPECT_EQ(failed.count("mesh: cannot write " + path + ": File too large\n"), 1u) << failed.output;
  EXPECT_EQ(contents(path), "the previous mesh\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"box.mesh"});

  // The file that replaces it keeps its permissions.
  namespace fs = std::filesystem;
  constexpr fs::perms kKept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write;
  fs::permissions(path, kKept);
  ASSERT_EQ(run_host("box -o '" + path + "'").exit_code, 0);
  EXPECT_TRUE(contents(path).starts_with("MeshVersionFormatted"));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"box.mesh"});
  EXPECT_EQ(fs::status(path).permissions(), kKept);
}

// The stop makes the stages fail one after the other; the host says once why. The stop comes once the repair has told
// its summary, when the host is meshing.
TEST(ExampleHost, SaysOnceThatARunWasInterrupted) {
  const scratch_folder folder;
  const std::string mesh = folder.file("box.mesh"), log = folder.file("run.log");
  const outcome run = run_shell("MESH box global_physical_size=0.001r verbose=1 -o '" + mesh + "' > '" + log +
                                "' 2>&1 & host=$!; until grep -q Summary '" + log +
                                "' || ! kill -0 $host 2> /dev/null; do sleep 0.05; done; kill -INT $host; wait $host");
  const outcome said{.output = contents(log)};
  EXPECT_EQ(run.exit_code, 128 + SIGINT) << said.output;
  EXPECT_TRUE(said.output.ends_with("\nmesh: interrupted\n")) << said.output;
  EXPECT_EQ(said.count("nterrupted"), 1) << said.output;
  for (const char* failure : {"Failure", "Unable", "error "}) EXPECT_EQ(said.count(failure), 0) << said.output;
  EXPECT_EQ(folder.names(), std::vector<std::string>{"run.log"});
}

// The most threads that the options allow fit an address space of a few gigabytes, as batch systems grant.
TEST(ExampleHost, TheMostThreadsFitABoundedAddressSpace) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reserves more address space than the bound";
#endif
  const outcome run =
      run_shell("ulimit -v 6000000 && MESH box global_physical_size=0.05r max_number_of_threads=1024 verbose=0");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(run.last_line.starts_with("status=0 ")) << run.output;
}

// Outside the meshing, which is the only step that polls for a stop, a Ctrl-C ends the run at once, as a second one
// does: the previous output stays whole, no unfinished file is left and the run says once why. A pipe as the input
// holds the host in its reading.
TEST(ExampleHost, EndsAtOnceOutsideTheMeshingWithoutAnUnfinishedFile) {
  const scratch_folder folder;
  const std::string input = folder.file("input.mesh"), mesh = folder.file("box.mesh"), log = folder.file("run.log");
  ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
  std::ofstream(mesh) << "the previous mesh\n";
  // The shell leaves a Ctrl-C ignored in the commands it starts in the background: env gives it its default again.
  const outcome run = run_shell("env --default-signal=INT MESH '" + input + "' -o '" + mesh + "' > '" + log +
                                "' 2>&1 & host=$!; until ls '" + mesh +
                                "'.*.part > /dev/null 2>&1 || ! kill -0 $host 2> /dev/null; do sleep 0.05; done; "
                                "kill -INT $host; wait $host");
  const outcome said{.output = contents(log)};
  EXPECT_EQ(run.exit_code, 128 + SIGINT) << said.output;
  EXPECT_TRUE(said.output.ends_with("\nmesh: interrupted\n")) << said.output;
  EXPECT_EQ(said.count("nterrupted"), 1) << said.output;
  EXPECT_EQ(contents(mesh), "the previous mesh\n");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"box.mesh", "input.mesh", "run.log"}));

  // Output into a pipe whose reader has gone ends the run as well.
  std::filesystem::remove(mesh);
  run_shell("MESH box global_physical_size=0.05r -o '" + mesh + "' | true");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"input.mesh", "run.log"}));
}

// Once the mesh is written where the user asked, the run has succeeded: a Ctrl-C during the clean-up that follows, as
// the host frees the large mesh and the session, changes nothing. The file takes its name in one step, with a Ctrl-C
// held back, so the shell's Ctrl-C as soon as the name is there always comes after.
TEST(ExampleHost, FinishesARunWhoseMeshIsWrittenWhenACtrlCComes) {
  const scratch_folder folder;
  const std::string mesh = folder.file("box.mesh"), log = folder.file("run.log");
  const outcome run = run_shell("env --default-signal=INT MESH box global_physical_size=0.01r verbose=0 -o '" + mesh +
                                "' > '" + log + "' 2>&1 & host=$!; until [ -e '" + mesh +
                                "' ] || ! kill -0 $host 2> /dev/null; do :; done; kill -INT $host; wait $host");
  const outcome said{.output = contents(log)};
  EXPECT_EQ(run.exit_code, 0) << said.output;
  EXPECT_EQ(said.count("nterrupted"), 0) << said.output;
  EXPECT_TRUE(contents(mesh).ends_with("End\n")) << said.output;
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"box.mesh", "run.log"}));
}

// The percentages that a terminal was shown.
std::vector<int> progress_shown(const std::string& output) {
  std::vector<int> shown;
  constexpr std::string_view kLabel = "\rMeshing:";
  for (size_t at = output.find(kLabel); at != std::string::npos; at = output.find(kLabel, at + 1)) {
    const char* digits = output.data() + output.find_first_not_of(' ', at + kLabel.size());
    int percentage = -1;
    std::from_chars(digits, output.data() + output.size(), percentage);
    shown.push_back(percentage);
  }
  return shown;
}

// On a terminal, the progress moves through the meshing at the default verbosity, and goes on below the texts that a
// higher one adds.
TEST(ExampleHost, ShowsProgressOnATerminal) {
  if (run_shell("command -v script").exit_code != 0)
    GTEST_SKIP() << "script, which gives the host a terminal, is missing";
  const auto on_terminal = [](const std::string& arguments) {
    return run_shell("script -qec \"MESH box global_physical_size=0.01r " + arguments + "\" /dev/null").output;
  };
  const std::vector<int> shown = progress_shown(on_terminal(""));
  EXPECT_TRUE(std::ranges::any_of(shown, [](int p) { return p > 10 && p < 100; })) << testing::PrintToString(shown);
  EXPECT_EQ(shown.back(), 100);

  const std::string verbose = on_terminal("verbose=1");
  const size_t summary = verbose.find("Summary :");
  ASSERT_NE(summary, std::string::npos) << verbose;
  std::istringstream lines(verbose.substr(summary));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    if (line.find("status=") != std::string::npos) continue;
    EXPECT_TRUE(line.starts_with("\rMeshing:")) << "a text left without the progress below it: " << line;
  }
  EXPECT_EQ(progress_shown(on_terminal("verbose=0")), std::vector<int>{});
}

// The host reads back what it writes, second-order meshes included, whose curving nodes it leaves out, and says that
// it reads.
TEST(ExampleHost, RemeshesItsOwnOutputOfEitherOrder) {
  const scratch_folder folder;
  const std::string path = folder.file("box.mesh");
  for (const char* order : {"linear", "quadratic"}) {
    for (const char* elements : {"triangle", "full_quad"}) {
      const std::string options =
          std::string(" global_physical_size=0.1r element_order=") + order + " element_generation=" + elements;
      ASSERT_EQ(run_host("box -o '" + path + "'" + options).exit_code, 0) << options;
      const outcome remeshed = run_host("'" + path + "' -o /dev/null");
      EXPECT_EQ(remeshed.exit_code, 0) << options << ": " << remeshed.last_line;
      EXPECT_TRUE(remeshed.last_line.starts_with("status=0 vertices=")) << options << ": " << remeshed.last_line;
      EXPECT_EQ(remeshed.count("Reading " + path + "... "), 1) << remeshed.output;
    }
  }
}

}  // namespace
