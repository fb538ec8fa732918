// The record behind a mesh handle.
#pragma once

#include "core/context.h"
#include "core/declarations.h"
#include "vornix/mesh.h"

// A fixed number of values for each entity of a kind. It reads as zeros, and takes no memory, until it is written.
template <class T>
class core_column {
 public:
  explicit core_column(int width = 1) : width_(width) {}

  int width() const { return width_; }

  T at(int index, int k = 0) const {
    const size_t position = start(index) + k;
    return position < values_.size() ? values_[position] : T();
  }
  void read(int index, T* output) const {
    for (int k = 0; output && k < width_; ++k) output[k] = at(index, k);
  }
  void write(int index, const T* input, int entity_count) {
    if (start(index) >= values_.size()) values_.resize(start(entity_count + size_t{1}));
    std::copy_n(input, width_, &values_[start(index)]);
  }
  void truncate(int entity_count) { values_.resize(std::min(values_.size(), start(entity_count + size_t{1}))); }

 private:
  size_t start(size_t index) const { return (index - 1) * width_; }

  int width_;
  vx_vector<T> values_;
};

// The entities of one kind.
struct core_entities {
  explicit core_entities(int corner_count = 0, int extra_kind = VORNIX_EXTRA_VERTICES_NONE)
      : extra_kind(extra_kind), corners(corner_count), extra_vertices(extra_kind % 1000) {}

  int size() const { return count; }
  bool has_extra_vertices(int index) const { return extra_vertices.at(index) != 0; }

  int count = 0;
  int extra_kind;
  core_column<double> coordinates{3};
  core_column<int32_t> corners;
  core_column<int32_t> extra_vertices;
  core_column<int32_t> tags;
  core_column<int32_t> periodic_ids;
  core_column<uint8_t> required;
  core_column<uint8_t> sharp;  // a corner vertex or a ridge edge
};

struct core_subdomain {
  int tag = 0;
  int seed_kind = 0;
  int element = 0;
  int orientation = 0;
};

struct core_required_line {
  int reference = 0;
  vx_vector<int32_t> tags;
  vx_vector<double> xyz;
};

// The part of a mesh that a copy takes by assignment.
struct core_mesh_contents {
  int dimension = 3;
  core_entities vertices;
  core_entities edges{2, VORNIX_EXTRA_VERTICES_EDGE};
  core_entities triangles{3, VORNIX_EXTRA_VERTICES_TRIANGLE};
  core_entities quadrangles{4, VORNIX_EXTRA_VERTICES_QUADRANGLE};
  core_entities tetrahedra{4, VORNIX_EXTRA_VERTICES_TETRAHEDRON};
  core_entities pyramids{5, VORNIX_EXTRA_VERTICES_PYRAMID};
  core_entities prisms{6, VORNIX_EXTRA_VERTICES_PRISM};
  core_entities hexahedra{8, VORNIX_EXTRA_VERTICES_HEXAHEDRON};
  vx_vector<core_subdomain> subdomains;
  vx_vector<core_required_line> required_lines;
  core_periodicities periodicities;
};

struct vornix_mesh : core_attached, core_mesh_contents {
  core_tag_system tag_system;
};
