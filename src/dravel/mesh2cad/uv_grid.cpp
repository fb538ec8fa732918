// The bucket grid of a flat face's tessellation: every evaluation of the face starts by finding the triangle under a
// uv, so the triangles are listed once, in every cell of their uv box that they touch.
#include <limits>
#include <new>

#include "dravel/mesh2cad/classes.h"

namespace {

// About this many cells per triangle, within these bounds.
constexpr int kCellsPerTriangle = 51;
constexpr int kMinTriangleCount = 4;
constexpr int kMaxTargetCells = 1000000;
constexpr int kMaxCells = 1500000;
constexpr int kCellCountDivisor = 4;

box2 uv_box_of(const dravel_mesh2cad_tessellation& tess) {
  box2 box{vec2::filled(vx_infinity), vec2::filled(-vx_infinity)};
  for (const dravel_mesh2cad_tess_vertex& vertex : tess.vertices) box.add(vertex.uv);
  return box;
}

// In cells from the grid's origin.
double grid_coordinate(double value, double origin, double size) { return (value - origin) / size; }

int clamped_cell(double coordinate, int count) {
  const int i = vx_to_int(std::trunc(coordinate));
  return std::min(std::max(i, 0), count - 1);
}

int cell_coordinate(double value, double origin, double size, int count) {
  return clamped_cell(grid_coordinate(value, origin, size), count);
}

// A triangle counts as touching the cells within this fraction of a cell of it, so that a point that rounding puts
// on its edge, or just past it, still finds it in its cell.
constexpr double kCellMargin = 1e-3;

struct interval {
  double low = vx_infinity, high = -vx_infinity;
  void add(double value) { low = std::min(low, value), high = std::max(high, value); }
  bool empty() const { return low > high; }
};

// The y range of the part of segment a-b whose x lies within [low, high].
void add_clipped(vec2 a, vec2 b, double low, double high, interval& range) {
  if (a.x == b.x) {
    if (low <= a.x && a.x <= high) range.add(a.y), range.add(b.y);
    return;
  }
  const double t_low = (low - a.x) / (b.x - a.x), t_high = (high - a.x) / (b.x - a.x);
  const double t0 = std::max(0.0, std::min(t_low, t_high)), t1 = std::min(1.0, std::max(t_low, t_high));
  if (t0 > t1) return;
  range.add(a.y + t0 * (b.y - a.y));
  range.add(a.y + t1 * (b.y - a.y));
}

// The cells that a triangle touches, column by column. A sliver's uv box can span a whole block of cells of which the
// sliver meets only a line: listing it in its box would make the grid grow with the square of a fan of slivers.
struct triangle_cover {
  std::array<vec2, 3> corners;  // in cells from the origin
  int j0 = 0, j1 = 0, ny = 0;

  // The cells of column i that the triangle touches, within its box's rows; false for none.
  bool rows(int i, int& first, int& last) const {
    interval range;
    const double low = i - kCellMargin, high = i + 1 + kCellMargin;
    for (int k = 0; k < 3; ++k) add_clipped(corners[k], corners[(k + 1) % 3], low, high, range);
    if (range.empty()) return false;
    first = std::max(j0, clamped_cell(range.low - kCellMargin, ny));
    last = std::min(j1, clamped_cell(range.high + kCellMargin, ny));
    return first <= last;
  }
};

// The new entry heads its cell. Entries are numbered from 1: slot 0 of both lists is unused.
void add_entry(dravel_mesh2cad_uv_grid& grid, int cell, int triangle) {
  grid.next.push_back(grid.heads[cell]);
  grid.triangles.push_back(triangle);
  grid.heads[cell] = vx_count(grid.next) - 1;
}

// Signed areas with the point: on an edge counts as inside.
bool holds(vec2 p, vec2 a, vec2 b, vec2 c) {
  const double s = cross(b - a, c - a) >= 0 ? 1 : -1;
  return s * cross(b - p, c - p) >= 0 && s * cross(c - p, a - p) >= 0 && s * cross(a - p, b - p) >= 0;
}

double segment_distance2(vec2 p, vec2 a, vec2 b) {
  const vec2 ab = b - a;
  const double length2 = norm2(ab);
  const double t = length2 > 0 ? dot(p - a, ab) / length2 : 0;
  if (t <= 0) return distance2(p, a);
  if (t >= 1) return distance2(p, b);
  return distance2(p, a + t * ab);
}

struct search {
  int triangle = 0;  // containing, or the nearest met so far
  bool inside = false;
  double best = vx_infinity;
};

void visit_cell(const dravel_mesh2cad_tessellation& tess, int cell, vec2 p, search& found) {
  const dravel_mesh2cad_uv_grid& grid = tess.grid;
  for (int e = grid.heads[cell]; e != 0; e = grid.next[e]) {
    const int t = grid.triangles[e];
    const auto [a, b, c] = tess.triangle(t).vertices;
    const vec2 ua = tess.vertex(a).uv, ub = tess.vertex(b).uv, uc = tess.vertex(c).uv;
    if (holds(p, ua, ub, uc)) {
      found = {t, true, 0};
      return;
    }
    const double d =
        std::min({segment_distance2(p, ua, ub), segment_distance2(p, ub, uc), segment_distance2(p, uc, ua)});
    if (d < found.best) found.triangle = t, found.best = d;
  }
}

// Visits the cells that triangle t touches within the cell range of its uv box, in the box's order: by column along u,
// then by row along v.
template <class Visit>
void for_each_cell_of(const dravel_mesh2cad_tessellation& tess, int t, Visit visit) {
  const dravel_mesh2cad_uv_grid& grid = tess.grid;
  const vec2 origin = tess.uv_box.min;
  triangle_cover cover{.ny = grid.ny};
  box2 cells;
  for (int k = 0; k < 3; ++k) {
    const vec2 uv = tess.vertex(tess.triangle(t).vertices[k]).uv;
    cover.corners[k] = {grid_coordinate(uv.x, origin.x, grid.cell_size.x),
                        grid_coordinate(uv.y, origin.y, grid.cell_size.y)};
    cells.add(cover.corners[k]);
  }
  const int i0 = clamped_cell(cells.min.x, grid.nx), i1 = clamped_cell(cells.max.x, grid.nx);
  cover.j0 = clamped_cell(cells.min.y, grid.ny);
  cover.j1 = clamped_cell(cells.max.y, grid.ny);
  // A triangle within one column or one row of cells touches every cell of its box.
  const bool whole_box = i0 == i1 || cover.j0 == cover.j1;
  for (int i = i0; i <= i1; ++i) {
    int first = cover.j0, last = cover.j1;
    if (!whole_box && !cover.rows(i, first, last)) continue;
    for (int j = first; j <= last; ++j) visit(i * grid.ny + j);
  }
}

// Counted first, so that the lists are made to measure: the grid of a face of long slivers is most of its memory.
int64_t entry_count(const dravel_mesh2cad_tessellation& tess) {
  int64_t count = 0;
  for (int t = 1; t <= tess.triangle_count(); ++t) for_each_cell_of(tess, t, [&](int) { ++count; });
  return count;
}

}  // namespace

vx_status dravel_mesh2cad_uv_grid_build(dravel_mesh2cad_tessellation& tess) {
  return vx_guard([&] {
    dravel_mesh2cad_uv_grid& grid = tess.grid;
    grid = {};
    const box2 box = uv_box_of(tess);
    const vec2 extent = box.extent();
    const double target =
        std::min(kCellsPerTriangle * std::max(tess.triangle_count(), kMinTriangleCount), kMaxTargetCells);
    const double quotient = extent.x * extent.y / target;
    if (quotient < 0 || !(quotient == quotient)) return VX_ERROR;
    const double h = std::sqrt(quotient);
    int nx = std::max(1, vx_to_int(std::trunc(extent.x / h))), ny = std::max(1, vx_to_int(std::trunc(extent.y / h)));
    while (static_cast<int64_t>(nx) * ny > kMaxCells) {
      nx = std::max(1, nx / kCellCountDivisor);
      ny = std::max(1, ny / kCellCountDivisor);
    }
    const vec2 cell_size{extent.x / nx, extent.y / ny};
    if (!(cell_size.x > 0) || !(cell_size.y > 0)) return VX_ERROR;
    tess.uv_box.min = box.min;
    grid.nx = nx;
    grid.ny = ny;
    grid.cell_size = cell_size;
    grid.heads.assign(nx * ny, 0);
    grid.next.assign(1, 0);
    grid.triangles.assign(1, 0);
    const int64_t entries = entry_count(tess);
    // Entries are numbered in 32 bits.
    if (entries >= std::numeric_limits<int>::max()) throw std::bad_alloc();
    grid.next.reserve(entries + 1);
    grid.triangles.reserve(entries + 1);
    for (int t = 1; t <= tess.triangle_count(); ++t) {
      for_each_cell_of(tess, t, [&](int cell) { add_entry(grid, cell, t); });
    }
    grid.cell_count = nx * ny;
    return VX_OK;
  });
}

int dravel_mesh2cad_uv_grid_locate(const dravel_mesh2cad_tessellation& tess, vec2 uv) {
  const dravel_mesh2cad_uv_grid& grid = tess.grid;
  if (grid.cell_count == 0 || !(grid.cell_size.x > 0) || !(grid.cell_size.y > 0)) return 0;
  const vec2 origin = tess.uv_box.min;
  const int i = cell_coordinate(uv.x, origin.x, grid.cell_size.x, grid.nx);
  const int j = cell_coordinate(uv.y, origin.y, grid.cell_size.y, grid.ny);
  search found;
  for (int r = 0; r <= std::max(grid.nx, grid.ny); ++r) {
    for (int row = i - r; row <= i + r; ++row) {
      if (row < 0 || row >= grid.nx) continue;
      const bool edge_row = row == i - r || row == i + r;
      const int step = edge_row ? 1 : std::max(2 * r, 1);
      for (int column = j - r; column <= j + r; column += step) {
        if (column < 0 || column >= grid.ny) continue;
        visit_cell(tess, row * grid.ny + column, uv, found);
        if (found.inside || found.triangle != 0) return found.triangle;
      }
    }
  }
  return 0;
}
