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

// Whether the faces of a file of this format share no edges, each being turned as its surface happens to run.
bool has_unsewn_faces(const std::string& path);

struct oriented_shape {
  TopoDS_Shape shape;
  int faces_left = 0;  // that no turn makes agree with their neighbours
};

// The faces of the shape, each turned as its neighbours once they are sewn within the mesher's sewing tolerance, and
// its free edges. The faces are those of the shape, unsewn: the mesher sews them.
oriented_shape orient_faces_alike(const TopoDS_Shape& shape);

}  // namespace example
