#include "mesh2d/delaunay/locate.h"

namespace {

// A point that makes a smaller triangle than this with an edge lies on that edge.
constexpr double kOnEdgeArea = 1e-7;

using edge_areas = std::array<double, 3>;
using edge_order = std::array<int, 3>;

// Each is positive when the point lies on the inner side of that edge.
edge_areas areas_with(const kelvra_mesh2d& mesh, const vec2& point, const kelvra_mesh2d_triangle& triangle) {
  const vec2 &a = mesh.uv(triangle.vertices[0]), &b = mesh.uv(triangle.vertices[1]), &c = mesh.uv(triangle.vertices[2]);
  return {mesh2d_area(point, b, c), mesh2d_area(point, c, a), mesh2d_area(point, a, b)};
}

int live_start(const kelvra_mesh2d& mesh, int start) {
  if (start == 0) start = 1;
  if (start <= mesh.triangle_count() && mesh.triangles[start].is_live()) return start;
  int t = mesh.triangle_count();
  while (t > 0 && !mesh.triangles[t].is_live()) --t;
  return t;
}

// The sentinel counts as visited, which keeps a search within the triangulation.
int begin_search(kelvra_mesh2d& mesh) { return mesh.triangles[0].stamp = kelvra_mesh2d_stamp_begin(mesh); }

enum side { inner, on, outer };

side side_of(double area) { return area > kOnEdgeArea ? inner : area < -kOnEdgeArea ? outer : on; }

// The edges to cross, most promising first, by the point's side of edges 0, 1 and 2. Blank where the point is found.
constexpr edge_order kCrossingOrder[3][3][3] = {
    {{{}, {}, {2, 0, 1}}, {{}, {1, 2, 0}, {1, 2, 0}}, {{1, 0, 2}, {2, 1, 0}, {1, 2, 0}}},
    {{{}, {2, 0, 1}, {2, 0, 1}}, {{0, 1, 2}, {2, 1, 0}, {2, 1, 0}}, {{1, 0, 2}, {1, 2, 0}, {1, 2, 0}}},
    {{{0, 2, 1}, {0, 2, 1}, {0, 2, 1}}, {{0, 1, 2}, {0, 1, 2}, {0, 2, 1}}, {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}}},
};

// Appends t, and its neighbour for a point on an edge, if they hold the point.
bool claim(const kelvra_mesh2d_triangle& triangle, int t, const std::array<side, 3>& sides, vx_vector<int>& found) {
  if (vx_contains(sides, outer) || std::ranges::count(sides, on) > 1) return false;
  found.push_back(t);
  for (int k = 0; k < 3; ++k) {
    if (sides[k] == on && triangle.neighbours[k] != 0) found.push_back(triangle.neighbours[k]);
  }
  return true;
}

// The first unvisited neighbour of t, or 0. When there are more, t is kept to come back to.
int step_from(const kelvra_mesh2d& mesh, int t, const edge_order& order, vx_vector<int>& forks) {
  int next = 0;
  for (const int k : order) {
    const int n = mesh.triangles[t].neighbours[k];
    if (mesh.triangles[n].stamp == mesh.triangle_stamp) continue;
    if (next != 0) {
      forks.push_back(t);
      break;
    }
    next = n;
  }
  return next;
}

int backtrack(const kelvra_mesh2d& mesh, vx_vector<int>& forks) {
  while (!forks.empty()) {
    const int t = forks.back();
    forks.pop_back();
    if (const int next = step_from(mesh, t, {0, 1, 2}, forks)) return next;
  }
  return 0;
}

}  // namespace

int kelvra_mesh2d_walk(kelvra_mesh2d& mesh, const vec2& point, int start, vx_vector<int>& found) {
  start = live_start(mesh, start);
  const int visited = begin_search(mesh);
  int t = start;
  while (mesh.triangles[t].stamp != visited) {
    kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
    triangle.stamp = visited;
    const edge_areas areas = areas_with(mesh, point, triangle);
    const auto crossed = std::ranges::find(areas, outer, side_of);
    if (crossed == areas.end()) {
      if (std::ranges::min(areas) > kOnEdgeArea) found.push_back(t);
      return t;
    }
    t = triangle.neighbours[crossed - areas.begin()];
  }
  return t != 0 ? t : start;
}

void kelvra_mesh2d_locate_robust(kelvra_mesh2d& mesh, const vec2& point, int start, vx_vector<int>& found) {
  const int visited = begin_search(mesh);
  vx_vector<int> forks;
  int best = 0;
  double least_excess = 0;
  for (int t = live_start(mesh, start); t != 0;) {
    kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
    triangle.stamp = visited;
    const edge_areas areas = areas_with(mesh, point, triangle);
    const std::array sides{side_of(areas[0]), side_of(areas[1]), side_of(areas[2])};
    if (claim(triangle, t, sides, found)) return;

    double excess = 0;
    for (const double area : areas) excess -= std::min(area, 0.0);
    if (best == 0 || excess < least_excess) {
      best = t;
      least_excess = excess;
    }
    t = step_from(mesh, t, kCrossingOrder[sides[0]][sides[1]][sides[2]], forks);
    if (t == 0) t = backtrack(mesh, forks);
  }
  if (best != 0) found.push_back(best);
}
