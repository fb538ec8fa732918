// Reads a mesh into plain arrays, and measures it.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "util/vec.h"
#include "vornix/mesh.h"

struct mesh_element {
  std::vector<int> corners;  // vertex numbers, from 1
  std::vector<int> extra;    // second-order nodes
  int tag = 0;

  bool operator==(const mesh_element&) const = default;
};

// Two snapshots are equal when the meshes are the same bit for bit.
struct mesh_snapshot {
  std::vector<vec3> points;
  std::vector<int> vertex_tags;
  std::vector<mesh_element> edges;
  std::vector<mesh_element> elements;  // the triangles, then the quadrangles

  vec3 vertex(int number) const { return points.at(number - 1); }
  bool operator==(const mesh_snapshot&) const = default;
};

// A null mesh reads as empty.
mesh_snapshot read_mesh(const vornix_mesh* mesh);

struct statistic {
  double min = vx_infinity;
  double max = -vx_infinity;
  double sum = 0;
  int count = 0;

  double mean() const { return sum / count; }
  void add(double value) {
    min = std::min(min, value);
    max = std::max(max, value);
    sum += value;
    ++count;
  }
};

// A side is a pair of consecutive corners of a triangle or a quadrangle; an edge is what the mesh lists as one.
struct mesh_report {
  int vertices = 0;
  int edges = 0;
  int triangles = 0;
  int quadrangles = 0;

  int free_sides = 0;           // in one element
  int nonmanifold_sides = 0;    // in three or more
  int misoriented_sides = 0;    // run the same way by their two elements
  int degenerate_elements = 0;  // without area, or with a repeated corner
  int duplicate_elements = 0;
  int unused_vertices = 0;       // in no element or edge
  int wire_edges = 0;            // edges that are no side
  int euler_characteristic = 0;  // of the elements alone

  double area = 0;
  double volume = 0;  // positive when a closed surface faces outwards
  box3 box;
  statistic side_length;
  statistic triangle_quality;    // 1 when equilateral, 0 when flat
  statistic quadrangle_quality;  // the smallest sine at a corner: 1 for a rectangle, negative when concave
  std::set<int> element_tags;
  std::set<int> edge_tags;
};

// Throws for a vertex number that does not exist.
mesh_report measure(const mesh_snapshot& mesh);
inline mesh_report measure(const vornix_mesh* mesh) { return measure(read_mesh(mesh)); }

// In degrees, along the flatter diagonal of the quadrangle that folds most: the angle between the normals of the two
// halves, 180 when they lie on each other.
double most_folded_quadrangle(const mesh_snapshot& mesh);

// A manifold, consistently oriented surface of that topology, without degenerate, duplicate or unused entities.
testing::AssertionResult is_sound_surface(const mesh_report& report, int euler_characteristic);
// The same, closed and facing outwards.
testing::AssertionResult is_sound_solid(const mesh_report& report, int euler_characteristic);
