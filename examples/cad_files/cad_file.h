// STEP, IGES and BREP files as CADs. Open CASCADE reads the files and evaluates their curves and surfaces.
#pragma once

#include <memory>
#include <string>

#include "vornix/core.h"

namespace example {

// Keeps alive the geometry that its CAD evaluates.
using shared_cad = std::shared_ptr<vornix_cad>;

struct cad_file_options {
  // A STEP file may draw sketches beside its solids: curve sets and wireframe representations, whose curves often run
  // along the solid's edges or across its faces. They bound nothing and are left out unless this is set; then they
  // become wires. The free edges of the shape itself are wires in any case.
  bool with_sketches = false;
};

struct cad_file_summary {
  int sketch_curves_left_out = 0;
  // The faces of an IGES file are turned alike where they meet; these could not be.
  int faces_not_oriented = 0;
};

// Reads a .step, .stp, .iges, .igs, .brep or .rle file. Faces and edges are tagged with their ids, and the result is
// thread-safe. Throws std::runtime_error, with a one-line explanation, when the file cannot be used.
shared_cad read_cad_file(vornix_context* context, const std::string& path, const cad_file_options& options = {},
                         cad_file_summary* summary = nullptr);

}  // namespace example
