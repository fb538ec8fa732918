// The file that receives the mesh. It is claimed before meshing, so that a name that cannot be written is refused at
// once, and written beside the old file, which the finished file replaces only when all of it was written.
#pragma once

#include <string>

#include "vornix/mesh.h"

namespace example {

class output_file {
 public:
  // Throws std::invalid_argument for a name that does not say .mesh, the only format that the library writes, and
  // std::runtime_error, with the system's reason, when no file can be made there.
  explicit output_file(const std::string& path);
  output_file(const output_file&) = delete;
  ~output_file();  // removes the unfinished file

  // Throws std::runtime_error when the mesh could not be written, leaving the old file as it was.
  void write(const vornix_mesh* mesh);

 private:
  std::string path_;
  std::string target_;        // the file that the path names, through its links
  std::string written_path_;  // the temporary file, or the target itself when that is a device or a pipe
  bool finished_ = false;
};

// Removes the file that is being made, if there is one. Safe in a signal handler that then ends the program, so that
// no unfinished file outlives it.
void remove_unfinished_output() noexcept;

// Whether the whole mesh has been written where the user asked for it: from then on the run has succeeded, whatever
// its clean-up meets. Safe in a signal handler.
bool output_in_place() noexcept;

}  // namespace example
