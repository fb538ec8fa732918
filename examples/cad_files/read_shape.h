#pragma once

#include <TopoDS_Shape.hxx>
#include <string>

namespace example {

// The shape in a file, whose format is told by its extension. Throws std::runtime_error.
TopoDS_Shape read_shape(const std::string& path);

}  // namespace example
