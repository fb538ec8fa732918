/*
 * Maintains the triangulation record: its frame, start grid, neighbour links, visit tags, inside
 * and outside, and the stretches that undo a change. The box has to come first, because vertices
 * are stored through its scale and offset and the grid is laid over it. Searches share one visit
 * tag, so a new one ends the meaning of the last. Marking the domain follows the neighbour links
 * and the side marks, so both must be in place by then. Compaction renumbers triangles, after
 * which each vertex has to be given its triangle anew.
 */
#include "dravel/triangulation/d2d.h"

#include "util/checked_point.h"

namespace {

using vertex_flag = dravel_d2d_vertex_flag;

constexpr double kSquareSide = 10000;
constexpr double kHalfSidePerExtent = 1.11;
constexpr double kVerticesPerCell = 10;
constexpr double kGridSlack = 0.05;
constexpr int kLastVisitTag = 10000001;
constexpr double kTrustedDoubleArea = 1;
// On a scale where an equilateral triangle has 1.
constexpr double kFlatShape = 1e6;

double longest_side_times_perimeter(vec2 a, vec2 b, vec2 c) {
  const double ab = distance(a, b), bc = distance(b, c), ca = distance(c, a);
  return std::max({ab, bc, ca}) * (ab + bc + ca);
}

void make_enclosing_square(dravel_d2d& d2d) {
  const vx_flags flags(vertex_flag::in_use, vertex_flag::corner, vertex_flag::inserted, vertex_flag::wanted);
  d2d.vertices = {{},
                  {{0, 0}, {}, 1, flags},
                  {{kSquareSide, 0}, {}, 1, flags},
                  {{kSquareSide, kSquareSide}, {}, 2, flags},
                  {{0, kSquareSide}, {}, 2, flags}};
  // Side 1 of both triangles is the diagonal between vertices 1 and 3. Record 0 is a placeholder
  // in both lists, so that numbers start at 1.
  d2d.triangles = {{}, {{1, 2, 3}, {0, 2, 0}}, {{3, 4, 1}, {0, 1, 0}}};
  d2d.adjacency_valid = true;
}

// Colours what can be reached from `seed` without crossing a boundary, and lists the triangles across one in `beyond`.
void flood(dravel_d2d& d2d, int seed, bool exterior, vx_int_array& beyond) {
  vx_int_array region{seed};
  d2d.mark_visited(seed);
  for (size_t i = 0; i < region.size(); ++i) {
    dravel_d2d_triangle& triangle = d2d.triangles[region[i]];
    triangle.exterior = exterior;
    for (const int side : dravel_d2d_sides) {
      const int neighbour = triangle.neighbours[side];
      if (d2d.visited(neighbour)) continue;
      if (triangle.marks[side] == dravel_d2d_mark::boundary) {
        // The same flood may still reach this triangle around the end of a boundary that closes
        // nothing, so the caller checks again whether it was visited.
        beyond.push_back(neighbour);
      } else {
        d2d.mark_visited(neighbour);
        region.push_back(neighbour);
      }
    }
  }
}

void move_last_triangle(dravel_d2d& d2d, int slot) {
  const int last = d2d.triangle_count();
  const dravel_d2d_triangle moved = d2d.triangles[slot] = d2d.triangles[last];
  d2d.triangles.pop_back();
  // A dead last triangle leaves the slot dead, and dravel_d2d_compact tries the same slot again.
  if (!moved.is_live()) return;
  for (const int neighbour : moved.neighbours) d2d.triangles[neighbour].relink(last, slot);
}

}  // namespace

void dravel_d2d_init_box(dravel_d2d& d2d, const box2& uv_box) {
  double half_side = kHalfSidePerExtent * std::max(uv_box.extent().x, uv_box.extent().y);
  // A box without extent would make the division below fail; the test is written so that a value
  // that is not a number is caught too.
  if (!(half_side > 0)) half_side = kSquareSide;
  // An extent of 100 by 40 gives a half side of 111 and a scale of 10000 / 222, about 45. The
  // offset then puts the centre of the box at (5000, 5000).
  d2d.scale = kSquareSide / (2 * half_side);
  d2d.offset = -d2d.scale * (uv_box.centre() - vec2::filled(half_side));
  d2d.box = {d2d.to_square(uv_box.min), d2d.to_square(uv_box.max)};
  make_enclosing_square(d2d);
  dravel_d2d_grid_build(d2d);
}

void dravel_d2d_reserve_vertices(dravel_d2d& d2d, int count) {
  if (count <= d2d.vertex_count()) return;
  d2d.vertices.resize(count + 1);
  dravel_d2d_grid_build(d2d);
}

vx_status dravel_d2d_add_vertex(dravel_d2d& d2d, int number, vec2 uv, const vec3* xyz) {
  vec3 position = xyz ? *xyz : vec3{};
  if (!xyz) {
    if (!d2d.surface) return VX_ERROR;
    VX_TRY(vx_surface_point(d2d.surface, d2d.surface_data, uv, position));
  }
  if (number > d2d.vertex_count()) d2d.vertices.resize(number + 1);
  d2d.vertices[number] = {d2d.to_square(uv), position, 0, {vertex_flag::in_use, vertex_flag::wanted}};
  return VX_OK;
}

void dravel_d2d_grid_build(dravel_d2d& d2d) {
  dravel_d2d_grid& grid = d2d.grid;
  const int side = vx_to_int(std::ceil(std::sqrt(vx_count(d2d.vertices) / kVerticesPerCell)) + 1);
  // 1001 records give ceil(sqrt(100.1)) + 1 = 12 cells a side. A present side of 30 is kept when
  // 31 is wanted, since 1.5 > 1, but not when 32 is.
  if (kGridSlack * grid.side > std::abs(side - grid.side)) return;

  grid.cells.resize(0);
  grid.cells.resize(side * side);
  grid.side = side;
  grid.origin = d2d.box.min;
  for (const int axis : {0, 1}) {
    const double size = d2d.box.extent()[axis] / side;
    // A box that is flat along one axis would otherwise make coordinate() divide by zero.
    grid.cell_size[axis] = size > 0 ? size : 1;
  }
  for (int v = 1; v <= d2d.vertex_count(); ++v) {
    // Only inserted vertices can start a walk. The last one in a cell wins, and corners of the
    // square, which lie outside the box, are clamped into the outermost cells.
    if (d2d.vertices[v].triangle != 0) grid.cell(d2d.at(v)) = v;
  }
}

void dravel_d2d_refresh_vertex_triangles(dravel_d2d& d2d) {
  for (int t = 1; t <= d2d.triangle_count(); ++t) {
    if (!d2d.triangles[t].is_live()) continue;
    for (const int v : d2d.triangles[t].vertices) d2d.vertices[v].triangle = t;
  }
}

void dravel_d2d_build_adjacency(dravel_d2d& d2d) {
  if (d2d.adjacency_valid) return;
  // The triangles of an edge form a ring, in which each new one goes between the last and the first.
  struct ring {
    int first, last, last_side;
  };
  vx_hash_map<vx_unordered_pair, ring> rings(2 * d2d.triangle_count());
  for (int t = 1; t <= d2d.triangle_count(); ++t) {
    dravel_d2d_triangle& triangle = d2d.triangles[t];
    if (!triangle.is_live()) continue;
    for (const int side : dravel_d2d_sides) {
      const auto [a, b] = triangle.side(side);
      ring& around = rings.value(rings.insert({a, b}, {t, 0, 0}));
      // With triangles 4, 7 and 9 on one edge, 4 first gets 0; then 7 points to 4 and 4 to 7; then
      // 9 points to 4 and 7 to 9. A side with a single triangle keeps 0.
      triangle.neighbours[side] = around.last != 0 ? around.first : 0;
      if (around.last != 0) d2d.triangles[around.last].neighbours[around.last_side] = t;
      around = {around.first, t, side};
    }
  }
  d2d.adjacency_valid = true;
}

void dravel_d2d_next_visit_tag(dravel_d2d& d2d) {
  // Tags in use start at 1, so a new triangle, whose tag is 0, reads as unvisited in any search.
  // Starting over without clearing would make old tags look current.
  if (d2d.visit >= kLastVisitTag) {
    for (dravel_d2d_triangle& triangle : d2d.triangles) triangle.visit = 0;
    d2d.visit = 0;
  }
  ++d2d.visit;
}

double dravel_d2d_signed_area(vec2 p, vec2 a, vec2 b) {
  const double doubled = cross(a - p, b - a);
  if (doubled >= kTrustedDoubleArea) return doubled / 2;
  if (doubled == 0) return 0;
  // Over a base of 100, a point above the middle at height h gives about 57.7 / h, so below a
  // height of roughly 5.8e-5 the area counts as 0.
  const double shape = longest_side_times_perimeter(p, a, b) * std::numbers::sqrt3 / 12 / (std::abs(doubled) / 2);
  return shape > kFlatShape ? 0 : doubled / 2;
}

void dravel_d2d_mark_domain(dravel_d2d& d2d) {
  dravel_d2d_start_walk(d2d);
  // The first vertex is a corner of the square, so its triangles are outside.
  vx_int_array front{d2d.vertices[1].triangle};
  // Each round colours one layer and collects the seeds of the next: outside the contour true,
  // inside it false, in a hole true again.
  for (bool exterior = true; !front.empty(); exterior = !exterior) {
    for (const int seed : std::exchange(front, {})) {
      if (!d2d.visited(seed)) flood(d2d, seed, exterior, front);
    }
  }
  dravel_d2d_grid_build(d2d);
  dravel_d2d_refresh_vertex_triangles(d2d);
}

void dravel_d2d_compact(dravel_d2d& d2d) {
  const int count_before = d2d.triangle_count();
  // With slots 2 and 5 of 5 dead, slot 2 first receives the dead 5, then the live 4, and three
  // triangles remain.
  for (int slot = 1; slot <= d2d.triangle_count(); ++slot) {
    while (slot <= d2d.triangle_count() && !d2d.triangles[slot].is_live()) move_last_triangle(d2d, slot);
  }
  if (d2d.triangle_count() == count_before) return;
  dravel_d2d_refresh_vertex_triangles(d2d);
  dravel_d2d_grid_build(d2d);
}

void dravel_d2d_watch(dravel_d2d& d2d) {
  d2d.vertices.begin_stretch();
  d2d.triangles.begin_stretch();
  d2d.grid.cells.begin_stretch();
  d2d.watch_points.push_back({d2d.inserted_limit, d2d.restored_limit, d2d.constraints.size(), d2d.visit,
                              d2d.adjacency_valid, d2d.grid.side, d2d.grid.origin, d2d.grid.cell_size,
                              d2d.rejected_vertices, d2d.rejected_edges});
}

int dravel_d2d_watched_stretches(const dravel_d2d& d2d) { return vx_count(d2d.watch_points); }

void dravel_d2d_forget_oldest_stretches(dravel_d2d& d2d, int count) {
  count = std::min(count, vx_count(d2d.watch_points));
  d2d.vertices.forget_oldest(count);
  d2d.triangles.forget_oldest(count);
  d2d.grid.cells.forget_oldest(count);
  d2d.watch_points.erase(d2d.watch_points.begin(), d2d.watch_points.begin() + count);
}

void dravel_d2d_stop_watching(dravel_d2d& d2d) {
  d2d.vertices.forget();
  d2d.triangles.forget();
  d2d.grid.cells.forget();
  d2d.watch_points.clear();
}

bool dravel_d2d_take_back(dravel_d2d& d2d, int count) {
  if (count <= 0) return true;
  if (count > vx_count(d2d.watch_points)) return false;
  // With 3 stretches watched and a count of 2, this is the second one, which holds the state from
  // before both.
  dravel_d2d_watch_point& point = d2d.watch_points[d2d.watch_points.size() - count];
  if (d2d.constraints.size() < point.constraint_count) return false;
  while (d2d.constraints.size() > point.constraint_count) {
    d2d.constraints.remove(d2d.constraints.key(d2d.constraints.size()));
  }
  d2d.vertices.take_back(count);
  d2d.triangles.take_back(count);
  d2d.grid.cells.take_back(count);
  d2d.inserted_limit = point.inserted_limit;
  d2d.restored_limit = point.restored_limit;
  d2d.adjacency_valid = point.adjacency_valid;
  d2d.grid.side = point.grid_side;
  d2d.grid.origin = point.grid_origin;
  d2d.grid.cell_size = point.grid_cell_size;
  d2d.rejected_vertices = point.rejected_vertices;
  d2d.rejected_edges = point.rejected_edges;
  // Copied out, because `point` refers into the list that shrinks next. The record's own tag is
  // not put back, so that it stays ahead of the tags in the restored triangles.
  const int visit = point.visit;
  d2d.watch_points.resize(d2d.watch_points.size() - count);
  // Visits that the tags wrapped since would read as current in the records put back.
  if (d2d.visit < visit) {
    for (int t = 1; t <= d2d.triangle_count(); ++t) d2d.triangles[t].visit = 0;
  }
  return true;
}
