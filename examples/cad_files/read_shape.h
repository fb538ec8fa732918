#pragma once

#include <TopTools_MapOfShape.hxx>
#include <TopoDS_Shape.hxx>
#include <string>

namespace example {

// The shape in a file, whose format is told by its extension. Throws std::runtime_error.
TopoDS_Shape read_shape(const std::string& path);

// The same, with the edges of the file's sketches: the curve sets and wireframe representations that a STEP file may
// carry beside its solids. They bound nothing. The edges are kept without their placement, so that every placement of
// a sketch matches them.
TopoDS_Shape read_shape(const std::string& path, TopTools_MapOfShape& sketch_edges);

}  // namespace example
