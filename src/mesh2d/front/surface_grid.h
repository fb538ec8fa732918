// Searches of the vertex grid that do not trust distances in (u,v).
#pragma once

#include <optional>

#include "mesh2d/front/front.h"
#include "mesh2d/front/vertex_grid.h"

// Both searches answer the first vertex they meet within the metric distance `radius` of the point, or 0.
class kelvra_mesh2d_sgrid {
 public:
  kelvra_mesh2d_sgrid(kelvra_mesh2d& mesh, kelvra_mesh2d_vgrid& vgrid) : mesh_(mesh), vgrid_(vgrid) {}

  // Through the whole grid, outwards from the point.
  int search(const kelvra_mesh2d_point& point, double radius);

  // From cell to cell for as long as the surface stays as close to the point as the triangle that the point makes with
  // the front is large.
  int search_reach(const kelvra_mesh2d_point& point, double radius, const kelvra_mesh2d_front& front);

 private:
  struct cell_record {
    std::optional<vec3> centre;  // on the surface
    int stamp = 0;               // of the last search that reached the cell
  };
  struct query {
    const kelvra_mesh2d_point& point;
    double radius;
    double reach = 0;  // in space
  };
  struct scan_result {
    int vertex = 0;
    bool failed = false;
  };

  scan_result scan_cell(const query& q, mesh2d_cell cell);
  int scan_cell_reach(const query& q, mesh2d_cell cell);
  std::optional<vec3> eval_cell(mesh2d_cell cell);
  void mark_neighbours(mesh2d_cell cell);
  void mark_reachable(const query& q, mesh2d_cell cell, vec3 centre);
  void mark(mesh2d_cell cell) { cells_[vgrid_.index(cell)].stamp = stamp_; }
  bool is_marked(mesh2d_cell cell) const { return cells_.get(vgrid_.index(cell)).stamp == stamp_; }

  kelvra_mesh2d& mesh_;
  kelvra_mesh2d_vgrid& vgrid_;
  vx_hash_map<int, cell_record> cells_;  // only those that a search has reached
  int stamp_ = 0;
};
