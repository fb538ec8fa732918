// The mesh of one face, in the face's parametric plane.
#pragma once

#include <array>
#include <span>

#include "util/containers.h"
#include "util/memory.h"
#include "util/vec.h"

enum class kelvra_element_status : int {
  inactive = 0,  // outside the face; kept so that the mesh can serve as a background
  active = 1,
  fixed = 2,  // active, and not to be changed by post-processing
};

struct kelvra_local_element {
  int kind = 3;                   // number of corners: 3 or 4
  std::array<int, 4> vertices{};  // local vertex numbers, from 1
  kelvra_element_status status = kelvra_element_status::active;
};

// Where a boundary vertex comes from: either the first two fields or the third are non-zero.
struct kelvra_vertex_origin {
  int edge = 0;           // position of the edge in its face, from 1
  int position = 0;       // of an inner vertex along that edge, from 1
  int extremity_key = 0;  // of an extremity
};

// What lets a mesh, once it is a background, be matched with the face's next boundary.
struct kelvra_boundary_origins {
  vx_vector<kelvra_vertex_origin> vertices;  // entry v - 1 for local vertex v
  vx_edge_map segment_edges;  // the two vertex numbers of a segment, in either order -> its edge's position
};

// Vertices come in this order: those of the edges, the face's points, the face mesher's own.
// Local vertex number v is entry v - 1 of `uv`, of `origins` and of the face's vertex map.
struct kelvra_face_local_mesh {
  vx_vector<vec2> uv;
  std::array<vec2, 4> box_corners{};  // of the face mesher's box: the vertices numbered after the last one
  int edge_vertex_count = 0;
  int point_vertex_count = 0;

  vx_unique<kelvra_boundary_origins> origins;  // made by the detailed boundary assembly only

  vx_vector<kelvra_local_element> elements;  // the active ones first
  int active_count = 0;

  int vertex_count() const { return vx_count(uv); }
  int boundary_vertex_count() const { return edge_vertex_count + point_vertex_count; }
  int element_count() const { return vx_count(elements); }
  std::span<const kelvra_local_element> active_elements() const {
    return {elements.data(), static_cast<size_t>(active_count)};
  }

  // The position of a vertex or box corner by its number.
  const vec2& uv_of(int number) const {
    return number <= vertex_count() ? uv[number - 1] : box_corners[number - vertex_count() - 1];
  }
};
