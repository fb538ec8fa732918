// A uniform bucket grid over the face's box, in which new points look for vertices close to them.
#pragma once

#include <algorithm>
#include <memory>

#include "util/memory.h"
#include "util/vec.h"

struct mesh2d_cell {
  int i = 0, j = 0;
};

// The searches take a visitor of vertices, which ends them by returning true; they tell whether it did.
class kelvra_mesh2d_vgrid {
 public:
  // The cells are about `cell_size_hint` wide, which must be positive.
  kelvra_mesh2d_vgrid(const box2& box, double cell_size_hint);

  vec2 cell_size() const { return cell_size_; }
  mesh2d_cell last_cell() const { return {cells_u_ - 1, cells_v_ - 1}; }
  int index(mesh2d_cell cell) const { return cell.i * cells_v_ + cell.j; }
  vec2 centre(mesh2d_cell cell) const {
    return origin_ + vec2{(cell.i + 0.5) * cell_size_.x, (cell.j + 0.5) * cell_size_.y};
  }
  // The nearest cell, for a point outside the box.
  mesh2d_cell cell_of(vec2 uv) const {
    return {std::clamp(vx_to_int((uv.x - origin_.x) / cell_size_.x), 0, cells_u_ - 1),
            std::clamp(vx_to_int((uv.y - origin_.y) / cell_size_.y), 0, cells_v_ - 1)};
  }

  void add_vertex(vec2 uv, int vertex);
  // Undoes one addition at `uv`, if there was one.
  void remove_vertex(vec2 uv, int vertex);

  // Newest first.
  template <class Visitor>
  bool search_cell(mesh2d_cell cell, Visitor&& visit) const {
    for (int e = heads_[index(cell)]; e != 0; e = entries_[e].next) {
      if (visit(entries_[e].vertex)) return true;
    }
    return false;
  }

  // The cell of `uv`, then rings of cells around it until they have left `window`. The order decides which vertex a
  // point merges with. A vertex may come twice, and some come from outside the window.
  template <class Visitor>
  bool search_rings(vec2 uv, const box2& window, Visitor&& visit) const {
    const mesh2d_cell c = cell_of(uv), low = cell_of(window.min), high = cell_of(window.max);
    const auto search_block = [&](mesh2d_cell from, mesh2d_cell to) {
      for (int i = from.i; i <= to.i; ++i) {
        for (int j = from.j; j <= to.j; ++j) {
          if (search_cell({i, j}, visit)) return true;
        }
      }
      return false;
    };

    if (search_cell(c, visit)) return true;
    const int rings = std::max({c.i - low.i, high.i - c.i, c.j - low.j, high.j - c.j});
    for (int r = 1; r <= rings; ++r) {
      const int left = c.i - r, right = c.i + r, bottom = c.j - r, top = c.j + r;
      const mesh2d_cell from{std::max(left, 0), std::max(bottom, 0)};
      const mesh2d_cell to{std::min(right, high.i), std::min(top, high.j)};
      if (left >= low.i && search_block({left, r == 1 ? c.j : from.j}, {left, to.j})) return true;
      if (right <= high.i && search_block({right, from.j}, {right, to.j})) return true;
      if (bottom >= low.j && search_block({from.i, bottom}, {to.i, bottom})) return true;
      if (top <= high.j && search_block({from.i, top}, {to.i, top})) return true;
    }
    return false;
  }

 private:
  struct entry {
    int vertex = 0;
    int next = 0;  // in the same cell; 0 ends the chain
  };
  struct block_deleter {
    void operator()(int* block) const { vornix_free(block); }
  };

  int cells_u_, cells_v_;
  vec2 origin_, cell_size_;
  // Zeroed by the allocator, not by hand: a thin face touches few pages of what can be a huge grid.
  std::unique_ptr<int[], block_deleter> heads_;
  vx_vector<entry> entries_;
};
