// The spatial indexes through which repairs find the curves near a point. Both list global curve slots, and keep those
// of curves that were removed or freed since: every user filters for itself.
#pragma once

#include <array>
#include <span>

#include "dravel/model/curve.h"

// Cubic cells over the model's box. A line is listed in every cell that it passes within a tolerance of, so one cell
// stands for the neighbourhood of a point.
struct dravel_proximity_grid {
  vec3 origin;
  double cell_edge = 0;
  double tolerance = 0;
  std::array<int, 3> counts{};
  vx_hash_map<dravel_cell, vx_unique<vx_int_array>> cells;  // only those that list something, by cell index
};

// Builds the grid anew from every curve and wire, removed ones included.
void dravel_proximity_grid_build(dravel_model& model);

// The cell of a point, clamped into the grid, which is built first when there is none.
dravel_cell dravel_proximity_cell_of_point(dravel_model& model, vec3 point);

// The slots listed in a cell, in the order of their registration. The list may grow while it is walked: use an index.
const vx_int_array& dravel_proximity_cell(const dravel_model& model, dravel_cell cell);

inline const vx_int_array& dravel_lines_near(dravel_model& model, vec3 point) {
  return dravel_proximity_cell(model, dravel_proximity_cell_of_point(model, point));
}

// Lists a line in a cell, and the cell in the line, unless it is there already.
void dravel_proximity_grid_link(dravel_curve& curve, dravel_cell cell);

// Registers a new or changed curve in the grid, built first when there is none, and in its face's uv grid.
void dravel_proximity_grid_add_curve(dravel_curve& curve);

// Gives a face with many curves a grid of their uv boxes; other faces are scanned directly. Call it again whenever
// curves moved in uv.
void dravel_face_uv_grid_build(dravel_face& face);

// Registers a new or changed curve in its face's uv grid, if there is one.
void dravel_face_uv_grid_add_curve(const dravel_curve& curve);

// A curve that may coincide with another.
struct dravel_curve_candidate {
  dravel_curve_gap gap;
  int global_curve = 0;
};

// By ascending mean distance.
void dravel_curve_candidates_sort(std::span<dravel_curve_candidate> candidates);
