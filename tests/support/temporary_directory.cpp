// Gives each test program a temporary directory of its own, so that programs run side by side, of one build or of
// several, never write over each other's files of the same name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class private_temporary_directory : public testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vornix-tests-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;  // the shared directory then serves, as before
    path_ = pattern;
    setenv("TEST_TMPDIR", path_.c_str(), 1);
  }

  void TearDown() override {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::string path_;
};

const testing::Environment* const kTemporaryDirectory =
    testing::AddGlobalTestEnvironment(new private_temporary_directory);

}  // namespace
