// STEP, IGES and BREP files as CADs. Open CASCADE reads the files and evaluates their curves and surfaces.
#pragma once

#include <memory>
#include <string>

#include "vornix/core.h"

namespace example {

// Keeps alive the geometry that its CAD evaluates.
using shared_cad = std::shared_ptr<vornix_cad>;

// Reads a .step, .stp, .iges, .igs, .brep or .rle file. Faces and edges are tagged with their ids, and the result is
// thread-safe. Throws std::runtime_error, with a one-line explanation, when the file cannot be used.
shared_cad read_cad_file(vornix_context* context, const std::string& path);

}  // namespace example
