// Boundary layers: stacks of thin quadrilaterals grown from boundary edges along rays.
#pragma once

#include <algorithm>
#include <array>

#include "util/boundary_layer.h"
#include "util/memory.h"

// A boundary vertex from which layers grow. Its constrained edges cut its ball into sectors.
struct kelvra_layer_root {
  int vertex = 0;
  // Where its only edge stops inside the face: the rays to the left and to the right, looking ahead. Else zeros.
  std::array<int, 2> free_end_rays{};

  bool is_free_end() const { return free_end_rays[0] != 0; }
};

// The line, in one sector of a root's ball, along which layer vertices are stacked.
struct kelvra_layer_ray {
  int origin = 0;         // the root's vertex
  vx_vector<int> sector;  // triangles, counter-clockwise
  // The edge entries that open and close the sector, and their other ends. A ray at a free end has only one of them.
  int edge_before = 0, edge_after = 0;
  int vertex_before = 0, vertex_after = 0;
  std::array<int, 2> neighbour_rays{};  // at those ends

  const kelvra_boundary_layer* spec = nullptr;  // null when neither edge asks for layers
  int layer_count = 0;
  vx_vector<int> layer_vertices;  // from the boundary outwards
  bool frozen = false;            // the top moves no further
  bool dropped = false;           // the ray carries no layers

  // Level 0 is the origin, and the top stands for all the levels above it.
  int vertex_at(int level) const {
    level = std::min(level, layer_count);
    return level == 0 ? origin : layer_vertices[level - 1];
  }
  int top() const { return vertex_at(layer_count); }
};

// Rays are numbered from 1; 0 means none. The numbers of vertices and triangles hold until the mesh is compacted.
struct kelvra_mesh2d_layers {
  vx_vector<kelvra_layer_ray> rays;
  vx_vector<kelvra_layer_root> roots;
  int max_layer_count = 0;

  kelvra_layer_ray& ray(int number) { return rays[number - 1]; }
  const kelvra_layer_ray& ray(int number) const { return rays[number - 1]; }
};
