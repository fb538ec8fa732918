// Structured grids of quadrilaterals, mapped onto a boundary of one loop. All of it happens in raw (u,v).
#pragma once

#include <array>
#include <optional>
#include <span>

#include "mesh2d/face_mesher.h"

enum class kelvra_quadmap_shape { unmappable, four_sided, tapered, regular_polygon };

// Vertices are numbered from 1, the boundary's first.
struct kelvra_quadmap {
  using chain = vx_vector<int>;

  vx_vector<vec2> points;
  chain loop;
  std::array<chain, 4> sides;           // in the loop's order, each with both its corners; empty for a regular polygon
  vx_vector<std::array<int, 4>> quads;  // turning as the loop does

  vec2 uv(int v) const { return points[v - 1]; }
  int add_vertex(vec2 at) {
    points.push_back(at);
    return vx_count(points);
  }
  // The quadrilaterals between two chains of one length, the first on their right when the loop is counter-clockwise.
  void add_band(std::span<const int> from, std::span<const int> to) {
    for (size_t k = 1; k < from.size(); ++k) quads.push_back({from[k - 1], from[k], to[k], to[k - 1]});
  }
};

// Fills the points, the loop and the sides. A tapered loop has sides 0 and 2 of one length, and sides 1 and 3 of two.
kelvra_quadmap_shape kelvra_quadmap_classify(const kelvra_face_mesher_boundary& boundary, kelvra_quadmap& map);

// Each adds the inner vertices and the quadrilaterals for one shape, or answers false.
bool kelvra_quadmap_four_sided(kelvra_quadmap& map);
bool kelvra_quadmap_structured(kelvra_quadmap& map, bool quad_dominant);
bool kelvra_quadmap_o_grid(kelvra_quadmap& map);

// Of the lines p0-p1 and q0-q1; nothing when they are parallel.
std::optional<vec2> kelvra_quadmap_line_intersection(vec2 p0, vec2 p1, vec2 q0, vec2 q1);
