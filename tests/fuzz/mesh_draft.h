// An input mesh that a script builds and damages as real files are damaged, with the marks that a file can carry
// beside its elements, and the maps that declare periodicities.
#pragma once

#include <map>
#include <vector>

#include "dravel/mesh2cad/input_meshes.h"
#include "util/handles.h"

// Maps a side of a periodicity onto the other, or fails to: the index picks one of a fixed table, which holds shifts, a
// turn, a mirror, a scaling, the identity, and maps that answer nan or an error. Out of the table it is null.
vornix_transformation_fn transformation_of(int index);

// The entities with the ids `first` are declared to be the image of those with the ids `second`.
struct periodicity_draft {
  std::vector<int32_t> first, second;
  int transformation = 0;
};

// From a script's arguments: the first id, the second, whether the next ids pair up too, and the transformation.
periodicity_draft periodicity_at(const double* arguments);

struct mesh_draft {
  enum list { edges, triangles, quadrangles };

  input_mesh shape;
  std::map<std::pair<list, int>, std::vector<int32_t>> extra_nodes;  // by list and element, numbered from 1
  std::vector<std::pair<int, int>> vertex_tags;                      // vertex and tag
  std::vector<int> required_vertices, corners, ridges;
  std::vector<periodicity_draft> periodicities;  // of the tags of elements
  int closed_shells = 0;                         // made whole by the commands that build closed meshes

  bool empty() const { return shape.triangles.empty() && shape.quadrangles.empty() && shape.edges.empty(); }
  int vertex_count() const { return static_cast<int>(shape.vertices.size()); }
  // The triangles, then the quadrangles, counted round; null when there is neither.
  input_mesh::element* element(double index);
  // The vertex numbered from 1 that the index picks, counted round; 0 when there is none.
  int vertex(double index) const;

  // Appends another mesh, whose vertices are numbered after these.
  void append(const input_mesh& other, bool is_closed_shell = false);

  // The caller owns the result. Its vertices are stretched axis by axis.
  vornix_mesh* make(vornix_context* context, vec3 stretch) const;
  // Whether every side of its elements is run by exactly two of them, with every corner an existing, finite vertex
  // and no element repeating one: a closed surface that a faithful remeshing keeps closed.
  bool is_closed() const;
};
