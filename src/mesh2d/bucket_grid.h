#pragma once

#include "util/memory.h"
#include "util/vec.h"

// One vertex per cell of a square grid, the last one registered: a place to start looking for a point.
class kelvra_mesh2d_bucket_grid {
 public:
  kelvra_mesh2d_bucket_grid() = default;
  kelvra_mesh2d_bucket_grid(const box2& box, int vertex_capacity);

  bool exists() const { return side_ > 0; }
  // Does nothing when the grid does not exist.
  void add(const vec2& uv, int vertex);
  // A vertex of the cell of `uv`, else of the nearest ring of cells that has one, else 0.
  int vertex_near(const vec2& uv) const;

 private:
  int cell(const vec2& uv, int axis) const;
  int first_in_ring(int i, int j, int radius) const;

  int side_ = 0;
  vec2 origin_, cell_size_;
  vx_vector<int> cells_;
};
