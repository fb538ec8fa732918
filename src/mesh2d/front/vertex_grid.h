// A uniform bucket grid over the face's box, in which new points look for vertices close to them.
//
// Its cells have the size of a boundary edge. Where the interior is much finer, a cell turns into a quadtree; that
// makes no difference to a search but for its speed.
#pragma once

#include <algorithm>
#include <memory>

#include "mesh2d/point.h"

struct mesh2d_cell {
  int i = 0, j = 0;
};

// The searches offer a visitor at least those vertices of the cells searched that are within the metric distance
// `radius` of a point. The visitor ends a search by returning true, and the search tells whether it did.
class kelvra_mesh2d_vgrid {
 public:
  // The cells are about `cell_size_hint` wide, which must be positive.
  kelvra_mesh2d_vgrid(const kelvra_mesh2d& mesh, double cell_size_hint);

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

  // A vertex must not move while it is in the grid. Removal undoes one addition, if there was one.
  void add_vertex(int vertex);
  void remove_vertex(int vertex);
  // Adds every vertex that is in the triangulation, but for the corners of the working square.
  void add_triangulation();

  // Newest first.
  template <class Visitor>
  bool search_cell(mesh2d_cell cell, const kelvra_mesh2d_point& point, double radius, Visitor&& visit) {
    const slot head = heads_[index(cell)];
    if (head < 0) {
      return std::ranges::any_of(entries_near(head, point, radius), [&](int e) { return visit(entries_[e].vertex); });
    }
    for (int e = head; e != 0; e = entries_[e].next) {
      if (visit(entries_[e].vertex)) return true;
    }
    return false;
  }

  // The cell of the point, then rings of cells around it until they have left `window`. The order decides which vertex
  // a point merges with. A vertex may come twice, and some come from outside the window.
  template <class Visitor>
  bool search_rings(const kelvra_mesh2d_point& point, double radius, const box2& window, Visitor&& visit) {
    const mesh2d_cell c = cell_of(point.uv), low = cell_of(window.min), high = cell_of(window.max);
    const auto search_block = [&](mesh2d_cell from, mesh2d_cell to) {
      for (int i = from.i; i <= to.i; ++i) {
        for (int j = from.j; j <= to.j; ++j) {
          if (search_cell({i, j}, point, radius, visit)) return true;
        }
      }
      return false;
    };

    if (search_cell(c, point, radius, visit)) return true;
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
  // The first entry of a chain, 0 for none, or minus the number of a node.
  using slot = int;
  struct entry {
    int vertex = 0;
    int next = 0;    // 0 ends the chain
    int length = 0;  // of the chain from here on, when the entry was linked
  };
  struct node {
    vec2 centre;
    box3 bounds;  // in space, of all the vertices below
    slot quadrants[4] = {};

    slot& quadrant_of(vec2 uv) { return quadrants[(uv.x > centre.x) + 2 * (uv.y > centre.y)]; }
  };
  class search_volume;
  struct block_deleter {
    void operator()(int* block) const { vornix_free(block); }
  };

  void link(slot& head, int e);
  void subdivide(slot& head, vec2 middle);
  void collect(slot head, const search_volume& volume);
  const vx_vector<int>& entries_near(slot root, const kelvra_mesh2d_point& point, double radius);

  const kelvra_mesh2d& mesh_;
  int cells_u_, cells_v_;
  vec2 origin_, cell_size_;
  // Zeroed by the allocator, not by hand: a thin face touches few pages of what can be a huge grid.
  std::unique_ptr<slot[], block_deleter> heads_;
  vx_vector<entry> entries_;
  vx_vector<node> nodes_;
  vx_vector<int> collected_;
};
