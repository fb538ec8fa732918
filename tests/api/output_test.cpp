// The library tells its host everything through the message callback, and writes nothing on the standard streams.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "api/host.h"
#include "support/mesher_run.h"

namespace {

// Sends standard output and standard error to a file for its lifetime, and reads back what they received.
class captured_streams {
 public:
  captured_streams() : file_(std::tmpfile()) {
    std::fflush(stdout), std::fflush(stderr);
    saved_[0] = dup(STDOUT_FILENO), saved_[1] = dup(STDERR_FILENO);
    dup2(fileno(file_), STDOUT_FILENO), dup2(fileno(file_), STDERR_FILENO);
  }
  ~captured_streams() {
    restore();
    std::fclose(file_);
  }

  std::string text() {
    restore();
    std::string content(static_cast<size_t>(std::ftell(file_)), '\0');
    std::rewind(file_);
    content.resize(std::fread(content.data(), 1, content.size(), file_));
    return content;
  }

 private:
  void restore() {
    if (saved_[0] < 0) return;
    std::fflush(stdout), std::fflush(stderr);
    dup2(saved_[0], STDOUT_FILENO), dup2(saved_[1], STDERR_FILENO);
    close(saved_[0]), close(saved_[1]);
    saved_[0] = saved_[1] = -1;
    std::fseek(file_, 0, SEEK_END);
  }

  std::FILE* file_;
  int saved_[2] = {-1, -1};
};

TEST(Output, NoFunctionOfTheLibraryWritesOnStandardOutputOrError) {
  scratch_directory directory;
  setenv("FenloTarnSelkForceDebugTiming", "1", 1);
  std::string written;
  size_t messages = 0;
  {
    captured_streams streams;
    const std::vector<mesher_options> runs = {
        {{"verbose", "10"}, {"valid", "3"}, {"gradation", "1.3"}, {"element_order", "quadratic"}},
        {{"debug", "yes"}, {"debug_directory", directory.path}, {"allow_patch_independent", "yes"}},
        {{"debug", "yes"}, {"debug_directory", "/no/such/directory"}},
    };
    for (const mesher_options& options : runs) {
      mesher_run run("plate");
      run.compute({{"global_physical_size", "0.1r"}});
      run.compute(options);
      messages += run.messages().size();
      vornix_kelvra_set_param(run.session(), "max_size", "0,5");
      vornix_kelvra_set_param(run.session(), "colour", "red");
    }
    written = streams.text();
  }
  unsetenv("FenloTarnSelkForceDebugTiming");
  EXPECT_EQ(written, "");
  EXPECT_GT(messages, 100u);  // the runs did speak, to their host
}

}  // namespace
