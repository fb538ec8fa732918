/*
 * Keeps a coarse square grid that remembers one vertex per cell, so that the search for a point
 * can start from a vertex close to it. Vertex 0 means an empty cell, and points outside the box
 * are clamped into the border cells.
 */
#include "mesh2d/bucket_grid.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kVerticesPerCell = 10;

}  // namespace

// A capacity of 999 gives ceil(sqrt(1000 / 10)) + 1 = 11 cells a side, 121 in all.
kelvra_mesh2d_bucket_grid::kelvra_mesh2d_bucket_grid(const box2& box, int vertex_capacity)
    : side_(vx_to_int(std::ceil(std::sqrt((vertex_capacity + 1.0) / kVerticesPerCell))) + 1),
      origin_(box.min),
      cell_size_(box.extent() / side_),
      cells_(side_ * side_) {
  for (const int axis : {0, 1}) {
    // A box without extent along an axis would make cell() divide by zero. The negated test
    // catches NaN as well.
    if (!(cell_size_[axis] > 0)) cell_size_[axis] = 1;
  }
}

void kelvra_mesh2d_bucket_grid::add(const vec2& uv, int vertex) {
  if (exists()) cells_[cell(uv, 0) * side_ + cell(uv, 1)] = vertex;
}

// Needs an existing grid, as find_seeds checks first.
int kelvra_mesh2d_bucket_grid::vertex_near(const vec2& uv) const {
  const int i = cell(uv, 0), j = cell(uv, 1);
  for (int radius = 0; radius <= side_ / 2; ++radius) {
    if (const int vertex = first_in_ring(i, j, radius)) return vertex;
  }
  return 0;
}

int kelvra_mesh2d_bucket_grid::cell(const vec2& uv, int axis) const {
  return std::clamp(vx_to_int((uv[axis] - origin_[axis]) / cell_size_[axis]), 0, side_ - 1);
}

int kelvra_mesh2d_bucket_grid::first_in_ring(int i, int j, int radius) const {
  for (int row = std::max(i - radius, 0); row <= std::min(i + radius, side_ - 1); ++row) {
    // The first and last rows of a ring are scanned whole, the rows between only at their two
    // ends: for radius 2 the stride is 4, from j - 2 to j + 2. Radius 0 takes the first case, so
    // the stride is never 0.
    const int stride = std::abs(row - i) == radius ? 1 : 2 * radius;
    for (int column = j - radius; column <= j + radius; column += stride) {
      if (column >= 0 && column < side_ && cells_[row * side_ + column] != 0) return cells_[row * side_ + column];
    }
  }
  return 0;
}
