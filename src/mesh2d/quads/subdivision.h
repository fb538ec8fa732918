// A mesh of quadrilaterals alone is made at twice the size, on every other boundary vertex. Each element is then cut
// from a centre to the midpoints of its sides; on the boundary, the midpoints are the vertices that were held back.
#pragma once

#include "mesh2d/mesh2d.h"

// In `edge_midpoints`, for an edge that must stay whole.
inline constexpr int kMesh2dNoMidpoint = -1;

// An element by its corners. Side i runs from corner i to the next.
struct kelvra_mesh2d_outline {
  int size = 0;
  std::array<int, 4> corners{};
  std::array<mesh2d_edge_type, 4> side_types{};

  int corner(int i) const { return corners[i % size]; }
  mesh2d_edge_type side_type(int i) const { return side_types[i % size]; }
  vx_unordered_pair side(int i) const { return {corner(i), corner(i + 1)}; }
};

// That of t, or of its quadrilateral if it is paired.
kelvra_mesh2d_outline kelvra_mesh2d_element_outline(const kelvra_mesh2d& mesh, int t);

// Where an element would be cut in (u,v). None of its sides may be one that must stay whole.
class kelvra_mesh2d_cell {
 public:
  kelvra_mesh2d_cell(const kelvra_mesh2d& mesh, const kelvra_mesh2d_outline& outline);

  const vec2& corner(int i) const { return corners_[i % size_]; }
  const vec2& side_point(int i) const { return side_points_[i % size_]; }
  // That of the quadratic patch through the corners and the side points.
  vec2 centre() const;
  // Whether a cut from that point folds nothing.
  bool is_visible_from(const vec2& point) const;
  // The least sine of a corner of the quadrilaterals cut from the centre: near 0 at a corner that is flat or sharp,
  // negative at one that turns in.
  double least_corner_sine() const;

 private:
  int size_;
  std::array<vec2, 4> corners_, side_points_;
};

// Mends the elements that the midpoint of a curved boundary side would fold.
vx_status kelvra_mesh2d_fix_boundary_midpoints(kelvra_mesh2d& mesh);
