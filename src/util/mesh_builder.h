// Builds a core-library mesh entity by entity.
#pragma once

#include "util/handles.h"
#include "util/memory.h"
#include "util/status.h"
#include "util/vec.h"

// Vertices are only ever appended, so a number once answered stays good for the builder's life.
// Corner numbers are stored as given, without a check against the vertices.
class vx_mesh_builder {
 public:
  // Answers the vertex's number, from 1.
  int add_vertex(vec3 xyz, int tag = 0) {
    vertices_.push_back({xyz, tag});
    return vx_count(vertices_);
  }
  int add_vertex(vec2 uv, int tag = 0) { return add_vertex(vec3{uv.x, uv.y, 0}, tag); }

  void add_edge(int a, int b, int tag) { edges_.push_back({{a, b}, tag}); }
  void add_triangle(int a, int b, int c, int tag) { triangles_.push_back({{a, b, c}, tag}); }
  void add_quadrangle(int a, int b, int c, int d, int tag) { quadrangles_.push_back({{a, b, c, d}, tag}); }

  // Copies the entities into an empty mesh.
  vx_status fill(vornix_mesh* mesh) const;
  // Leaves the builder unchanged, so more entities can be added and the whole written again.
  vx_status write(vornix_context* context, const vx_string& path) const;

 private:
  struct vertex {
    vec3 xyz;
    int tag;
  };
  struct element {
    // Slots that a kind does not use are zero: add_edge(4, 7, 1) stores 4, 7, 0, 0.
    int32_t vertices[4];
    int tag;
  };

  vx_vector<vertex> vertices_;
  vx_vector<element> edges_, triangles_, quadrangles_;
};
