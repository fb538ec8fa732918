// The bucket grid of a flat face's tessellation: every evaluation of the face starts by finding the triangle under a
// uv, so the triangles are listed once, in every cell that their uv box touches.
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

box2 triangle_box(const dravel_mesh2cad_tessellation& tess, const dravel_mesh2cad_tess_triangle& t) {
  const auto [a, b, c] = t.vertices;
  return box2::around(tess.vertex(a).uv, tess.vertex(b).uv, tess.vertex(c).uv);
}

int cell_coordinate(double value, double origin, double size, int count) {
  const int i = vx_to_int(std::trunc((value - origin) / size));
  return std::min(std::max(i, 0), count - 1);
}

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
    grid.next.reserve(tess.triangle_count() + 1);
    grid.triangles.reserve(tess.triangle_count() + 1);
    for (int t = 1; t <= tess.triangle_count(); ++t) {
      const box2 b = triangle_box(tess, tess.triangle(t));
      const int i0 = cell_coordinate(b.min.x, box.min.x, cell_size.x, nx),
                i1 = cell_coordinate(b.max.x, box.min.x, cell_size.x, nx);
      const int j0 = cell_coordinate(b.min.y, box.min.y, cell_size.y, ny),
                j1 = cell_coordinate(b.max.y, box.min.y, cell_size.y, ny);
      for (int i = i0; i <= i1; ++i) {
        for (int j = j0; j <= j1; ++j) add_entry(grid, i * ny + j, t);
      }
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
