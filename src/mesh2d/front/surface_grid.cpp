/*
 * Finds a vertex within a metric distance of a point by scanning the cells of the vertex grid in
 * square rings around the point's own cell. One search walks ring after ring until the grid is
 * exhausted. The other scans marked cells only: a cell that offers no vertex evaluates its centre
 * on the surface and marks the neighbours through which the search may go on. Centres are cached
 * from one search to the next, while marks hold for one search, since each carries the number of
 * the search that set it.
 */
#include "mesh2d/front/surface_grid.h"

#include "mesh2d/lengths.h"

namespace {

// Whether p is within r of the segment, and abreast of it.
bool kelvra_geom_point_near_segment(vec3 a, vec3 b, vec3 p, double r) {
  const double length2 = distance2(a, b);
  // Coinciding ends would make the division below one by zero.
  if (!(length2 > 0)) return false;
  const vec3 foot = lerp(a, b, dot(p - a, b - a) / length2);
  // The foot lies on the infinite line, so the box of the segment rejects one beyond its ends.
  // With a = (0,0,0), b = (2,0,0) and p = (3,1,0) the parameter is 6 / 4 = 1.5 and the foot
  // (3,0,0) is outside, whatever r is.
  return distance(foot, p) <= r && box3::around(a, b).contains(foot);
}

// The cells of the grid at r steps from c, rows before columns, until the visitor returns true.
template <class Visitor>
bool search_ring(mesh2d_cell c, int r, mesh2d_cell last, Visitor&& visit) {
  for (const int j : {c.j - r, c.j + r}) {
    if (j < 0 || j > last.j) continue;
    for (int i = std::max(c.i - r, 0); i <= std::min(c.i + r, last.i); ++i) {
      if (visit(mesh2d_cell{i, j})) return true;
    }
  }
  for (const int i : {c.i - r, c.i + r}) {
    if (i < 0 || i > last.i) continue;
    // The rows have already visited the corners, so the columns leave them out: for r = 1 that
    // makes 3 + 3 + 1 + 1 = 8 cells, none of them twice.
    for (int j = std::max(c.j - r + 1, 0); j <= std::min(c.j + r - 1, last.j); ++j) {
      if (visit(mesh2d_cell{i, j})) return true;
    }
  }
  return false;
}

template <class Action>
void for_each_neighbour(mesh2d_cell c, mesh2d_cell last, Action&& act) {
  search_ring(c, 1, last, [&](mesh2d_cell neighbour) {
    act(neighbour);
    return false;
  });
}

}  // namespace

int kelvra_mesh2d_sgrid::search(const kelvra_mesh2d_point& point, double radius) {
  const query q{point, radius};
  const mesh2d_cell c = vgrid_.cell_of(point.uv), last = vgrid_.last_cell();
  // The last ring that still touches the grid: from cell (2,3) with last cell (9,4) it is max(2,
  // 3, 7, 1) = 7.
  const int rings = std::max({c.i, c.j, last.i - c.i, last.j - c.j});
  int found = scan_cell(q, c).vertex;
  for (int r = 1; r <= rings && found == 0; ++r) {
    search_ring(c, r, last, [&](mesh2d_cell cell) {
      found = scan_cell(q, cell).vertex;
      return found != 0;
    });
  }
  return found;
}

int kelvra_mesh2d_sgrid::search_reach(const kelvra_mesh2d_point& point, double radius,
                                      const kelvra_mesh2d_front& front) {
  const vec3 a = mesh_.xyz(front.edge_from), b = mesh_.xyz(front.edge_to);
  const query q{point, radius, std::max({distance(a, b), distance(a, point.xyz), distance(b, point.xyz)})};
  const mesh2d_cell c = vgrid_.cell_of(point.uv);
  // A new number makes all earlier marks stale without a pass over the records. Records start at 0
  // and the first search is 1, so a fresh record is unmarked.
  ++stamp_;
  int found = scan_cell_reach(q, c);
  // The first ring is open whatever the reach says; from there on a cell has to earn its
  // neighbours.
  mark_neighbours(c);

  bool spreading = true;
  // No bound on r is needed: a ring without a marked cell ends the search, and a ring wholly
  // outside the grid has no cells.
  for (int r = 1; spreading && found == 0; ++r) {
    spreading = false;
    search_ring(c, r, vgrid_.last_cell(), [&](mesh2d_cell cell) {
      if (!is_marked(cell)) return false;
      spreading = true;
      found = scan_cell_reach(q, cell);
      return found != 0;
    });
  }
  return found;
}

kelvra_mesh2d_sgrid::scan_result kelvra_mesh2d_sgrid::scan_cell(const query& q, mesh2d_cell cell) {
  scan_result result;
  vgrid_.search_cell(cell, q.point, q.radius, [&](int v) {
    if (!mesh2d_succeeded(kelvra_mesh2d_eval_vertex(mesh_, v))) return false;
    double length = 0;
    // A failed length ends the scan of this cell with vertex 0. The full search then goes on to
    // the next cell, while the reach search does not spread from this one.
    result.failed =
        kelvra_mesh2d_edge_length(mesh_, q.point.xyz, q.point.size, mesh_.xyz(v), mesh_.sizes[v], length) != VX_OK;
    if (!result.failed && length <= q.radius) result.vertex = v;
    return result.failed || result.vertex != 0;
  });
  return result;
}

// A cell without a vertex to offer passes the search on to those of its neighbours that are within reach.
int kelvra_mesh2d_sgrid::scan_cell_reach(const query& q, mesh2d_cell cell) {
  const scan_result scan = scan_cell(q, cell);
  if (scan.vertex != 0 || scan.failed) return scan.vertex;
  const std::optional<vec3> centre = eval_cell(cell);
  if (!centre) return 0;
  // Within reach, all neighbours are opened. Beyond it, only those are for which the line between
  // the two centres passes the point within reach.
  if (distance(*centre, q.point.xyz) < q.reach) {
    mark_neighbours(cell);
  } else {
    mark_reachable(q, cell, *centre);
  }
  return 0;
}

std::optional<vec3> kelvra_mesh2d_sgrid::eval_cell(mesh2d_cell cell) {
  // An evaluation that fails leaves the centre empty, so it is tried again at the next request.
  std::optional<vec3>& centre = cells_[vgrid_.index(cell)].centre;
  if (centre) return centre;
  kelvra_mesh2d_size size;
  vec3 xyz;
  if (mesh2d_succeeded(kelvra_mesh2d_eval_uv(mesh_, mesh_.surface_eval, vgrid_.centre(cell), nullptr, size)) &&
      mesh2d_succeeded(kelvra_mesh2d_surface_eval_point(mesh_.surface_eval, xyz))) {
    centre = xyz;
  }
  return centre;
}

void kelvra_mesh2d_sgrid::mark_neighbours(mesh2d_cell cell) {
  for_each_neighbour(cell, vgrid_.last_cell(), [&](mesh2d_cell neighbour) { mark(neighbour); });
}

void kelvra_mesh2d_sgrid::mark_reachable(const query& q, mesh2d_cell cell, vec3 centre) {
  for_each_neighbour(cell, vgrid_.last_cell(), [&](mesh2d_cell neighbour) {
    const std::optional<vec3> other = eval_cell(neighbour);
    if (other && kelvra_geom_point_near_segment(centre, *other, q.point.xyz, q.reach)) mark(neighbour);
  });
}
