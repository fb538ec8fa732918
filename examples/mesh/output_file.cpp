#include "mesh/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace example {
namespace {

[[noreturn]] void fail(const std::string& path, int error) {
  throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
}

bool names_mesh_format(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
  return extension == ".mesh";
}

// The file that a path names, through its links, so that the finished file replaces it and not the link.
std::string resolved(const std::string& path) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::canonical(path, error);
  return error ? path : target.string();
}

// A new file beside the target, on the same file system, so that renaming it replaces the target at once. It takes the
// permissions of the file it replaces, if any.
std::string claim_file_beside(const std::string& target, const struct stat* replaced) {
  for (int attempt = 0;; ++attempt) {
    const std::string name =
        target + "." + std::to_string(getpid()) + (attempt ? "-" + std::to_string(attempt) : "") + ".part";
    const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) {
      const int error = replaced && fchmod(descriptor, replaced->st_mode & 07777) != 0 ? errno : 0;
      close(descriptor);
      if (error) {
        unlink(name.c_str());
        fail(target, error);
      }
      return name;
    }
    if (errno != EEXIST) fail(target, errno);
  }
}

// The file being made, from its claim until it replaces the target or is removed.
const char* volatile unfinished_file = nullptr;
// Set once the whole mesh is where the user asked for it.
volatile sig_atomic_t written_in_place = 0;

// Holds a Ctrl-C back while the finished file takes the target's place, so that its handler sees either the old file
// with the unfinished one beside it or the new file in place, never the moment between.
class interrupt_held {
 public:
  interrupt_held() {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt, &previous_);
  }
  interrupt_held(const interrupt_held&) = delete;
  ~interrupt_held() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

}  // namespace

void remove_unfinished_output() noexcept {
  if (const char* path = unfinished_file) unlink(path);
}

bool output_in_place() noexcept { return written_in_place != 0; }

output_file::output_file(const std::string& path) : path_(path), target_(resolved(path)) {
  struct stat status = {};
  const bool exists = stat(path.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) fail(path, EISDIR);
  // A device or a pipe, such as /dev/null, takes the mesh as it comes: there is no file to keep.
  if (exists && !S_ISREG(status.st_mode)) {
    if (access(path.c_str(), W_OK) != 0) fail(path, errno);
    written_path_ = target_;
    return;
  }
  if (!names_mesh_format(path)) {
    throw std::invalid_argument("cannot write " + path +
                                ": the mesh is written in the ASCII .mesh format only, to a "
                                "file whose name ends in .mesh");
  }
  // The rename would replace a file that the user may not write.
  if (exists && access(path.c_str(), W_OK) != 0) fail(path, errno);
  written_path_ = claim_file_beside(target_, exists ? &status : nullptr);
  unfinished_file = written_path_.c_str();
}

output_file::~output_file() {
  if (written_path_ == target_) return;
  unfinished_file = nullptr;
  if (!finished_) std::remove(written_path_.c_str());
}

void output_file::write(const vornix_mesh* mesh) {
  const bool beside = written_path_ != target_;
  errno = 0;
  const bool written = vornix_mesh_write_mesh(mesh, written_path_.c_str()) == VORNIX_OK;
  const int error = errno;
  int rename_error = 0;
  {
    const interrupt_held held;
    finished_ = written && (!beside || std::rename(written_path_.c_str(), target_.c_str()) == 0);
    rename_error = errno;
    if (finished_) {
      unfinished_file = nullptr;
      written_in_place = 1;
    }
  }
  if (!written && error == 0) throw std::runtime_error("cannot write " + path_);
  if (!written) fail(path_, error);
  if (!finished_) fail(path_, rename_error);
}

}  // namespace example
