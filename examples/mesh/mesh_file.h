// Reads a surface mesh in the ASCII .mesh format into a mesh of the library.
#pragma once

#include <string>

#include "vornix/mesh.h"

namespace example {

bool is_mesh_file(const std::string& path);

// The mesh belongs to the caller. Throws std::runtime_error, naming the line, for a file that cannot be read.
vornix_mesh* read_mesh_file(vornix_context* context, const std::string& path);

}  // namespace example
