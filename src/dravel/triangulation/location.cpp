#include "dravel/triangulation/d2d.h"

namespace {

constexpr double kOnSideArea = 1e-5;

// Where a point lies with respect to one side of a triangle.
enum position { within, upon, beyond };

struct placement {
  std::array<position, 3> sides{};
  double penalty = 0;  // how far outside, as a sum of areas

  int count(position wanted) const { return static_cast<int>(std::count(sides.begin(), sides.end(), wanted)); }
};

double area_with_side(const dravel_d2d& d2d, vec2 p, int t, int side) {
  const auto [a, b] = d2d.triangles[t].side(side);
  return dravel_d2d_signed_area(p, d2d.at(a), d2d.at(b));
}

position position_of(double area) { return area > kOnSideArea ? within : area < -kOnSideArea ? beyond : upon; }

placement place(const dravel_d2d& d2d, vec2 p, int t) {
  placement result;
  for (const int side : dravel_d2d_sides) {
    const double area = area_with_side(d2d, p, t, side);
    result.sides[side] = position_of(area);
    result.penalty -= std::min(area, 0.0);
  }
  return result;
}

// The first vertex met in growing squares of cells around the point, or 0.
int vertex_near(const dravel_d2d_grid& grid, vec2 p) {
  if (grid.side == 0) return 0;
  const int column = grid.coordinate(p, 0), row = grid.coordinate(p, 1), last = grid.side - 1;
  for (int reach = 0; reach <= std::max(grid.side / 2, 1); ++reach) {
    for (int i = std::max(column - reach, 0); i <= std::min(column + reach, last); ++i) {
      // The inside of the square is known to be empty.
      const int step = std::abs(i - column) == reach ? 1 : 2 * reach;
      for (int j = row - reach; j <= std::min(row + reach, last); j += step) {
        if (j >= 0 && grid.cell(i, j) != 0) return grid.cell(i, j);
      }
    }
  }
  return 0;
}

int start_triangle(dravel_d2d& d2d, vec2 p) {
  int t = std::max(d2d.vertices[vertex_near(d2d.grid, p)].triangle, 1);
  if (d2d.triangles[t].is_live()) return t;
  for (t = d2d.triangle_count(); t > 1 && !d2d.triangles[t].is_live();) --t;
  return t;
}

// Walks towards the point, and answers where it stopped. That triangle is a hit when the point is strictly inside it.
int dravel_d2d_locate_walk(dravel_d2d& d2d, vec2 p, int start, vx_int_array& hits) {
  dravel_d2d_start_walk(d2d);
  for (int t = start;;) {
    d2d.mark_visited(t);
    bool strictly_inside = true;
    int side = 0;
    for (; side < 3; ++side) {
      const position found = position_of(area_with_side(d2d, p, t, side));
      if (found == beyond) break;
      strictly_inside = strictly_inside && found == within;
    }
    if (side == 3) {
      if (strictly_inside) hits.push_back(t);
      return t;
    }
    t = d2d.triangles[t].neighbours[side];
    if (d2d.visited(t)) return t != 0 ? t : start;
  }
}

// The order in which to try the sides of a triangle that does not hold the point.
std::array<int, 3> exit_order(const placement& found) {
  constexpr std::array<int, 3> kOrders[] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  // By the positions for the sides 0, 1 and 2. The entries of hits are never read.
  constexpr int kOrderOf[3][3][3] = {
      {{0, 0, 4}, {0, 3, 3}, {2, 5, 3}},
      {{0, 4, 4}, {0, 5, 5}, {2, 3, 3}},
      {{1, 1, 1}, {0, 0, 1}, {0, 0, 0}},
  };
  return kOrders[kOrderOf[found.sides[0]][found.sides[1]][found.sides[2]]];
}

// The first unvisited neighbour in that order, or 0. A triangle that has another is kept for later.
int leave(const dravel_d2d& d2d, int t, std::array<int, 3> order, vx_int_array& branches) {
  int next = 0;
  for (const int side : order) {
    const int neighbour = d2d.triangles[t].neighbours[side];
    if (d2d.visited(neighbour)) continue;
    if (next != 0) {
      branches.push_back(t);
      break;
    }
    next = neighbour;
  }
  return next;
}

// Searches depth first, through the whole triangulation if need be.
void dravel_d2d_locate_collect(dravel_d2d& d2d, vec2 p, int start, vx_int_array& hits) {
  dravel_d2d_start_walk(d2d);
  vx_int_array branches;
  int best = 0;
  double least_penalty = vx_infinity;
  for (int t = start; t != 0;) {
    d2d.mark_visited(t);
    const placement found = place(d2d, p, t);
    if (found.count(within) >= 2 && found.count(beyond) == 0) {
      hits.push_back(t);
      for (const int side : dravel_d2d_sides) {
        const int neighbour = d2d.triangles[t].neighbours[side];
        if (found.sides[side] == upon && neighbour != 0) hits.push_back(neighbour);
      }
      return;
    }
    if (found.penalty < least_penalty) best = t, least_penalty = found.penalty;

    t = leave(d2d, t, exit_order(found), branches);
    while (t == 0 && !branches.empty()) {
      const int branch = branches.back();
      branches.pop_back();
      t = leave(d2d, branch, dravel_d2d_sides, branches);
    }
  }
  if (best != 0) hits.push_back(best);
}

}  // namespace

void dravel_d2d_find_triangles(dravel_d2d& d2d, vec2 p, vx_int_array& hits) {
  hits.clear();
  const int reached = dravel_d2d_locate_walk(d2d, p, start_triangle(d2d, p), hits);
  if (hits.empty()) dravel_d2d_locate_collect(d2d, p, reached, hits);
}

void dravel_d2d_find_holders(dravel_d2d& d2d, vec2 p, vx_int_array& hits) {
  hits.clear();
  const int reached = dravel_d2d_locate_walk(d2d, p, start_triangle(d2d, p), hits);
  if (!hits.empty()) return;
  // The walk stopped at a triangle with a corner on the point. Searching on would visit every triangle for nothing: a
  // cavity whose every side the point sees has the point inside, so it would hold every triangle around that corner,
  // and growing never closes such a ring.
  const auto& corners = d2d.triangles[reached].vertices;
  if (std::any_of(corners.begin(), corners.end(), [&](int v) { return d2d.at(v) == p; })) return;
  dravel_d2d_locate_collect(d2d, p, reached, hits);
}

bool dravel_d2d_locate(dravel_d2d& d2d, vec2 uv) {
  const vec2 p = d2d.to_square(uv);
  const box2 square{d2d.at(1), d2d.at(3)};
  if (!square.contains(p)) return false;
  vx_int_array hits;
  dravel_d2d_find_triangles(d2d, p, hits);
  return std::any_of(hits.begin(), hits.end(), [&](int t) { return !d2d.triangles[t].exterior; });
}
