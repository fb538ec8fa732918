// Built in place of the reader where Open CASCADE is not installed.
#include <stdexcept>

#include "cad_files/cad_file.h"

example::shared_cad example::read_cad_file(vornix_context*, const std::string& path, const cad_file_options&,
                                           cad_file_summary*) {
  throw std::runtime_error(path + " is not a built-in model, and this program was built without Open CASCADE");
}
