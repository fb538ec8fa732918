// Reads a boundary as a regular polygon or as four sides.
#include "mesh2d/mapped/quadmap.h"
#include "util/containers.h"

namespace {

constexpr int kLeastPolygonVertices = 8;
// On the corners' cosines, and relatively on the squared sides.
constexpr double kRegularityTolerance = 0.001;

// By vertex number.
using neighbour_table = vx_vector<std::array<int, 2>>;

// False unless every vertex has two.
bool find_neighbours(const kelvra_face_mesher_boundary& boundary, neighbour_table& neighbours) {
  // As many edges as vertices give two links per vertex on average. Since `link` refuses a third
  // neighbour, no vertex can then be left with fewer than two.
  if (boundary.edge_count() != boundary.vertex_count()) return false;
  neighbours.resize(boundary.vertex_count() + 1);
  const auto link = [&](int v, int neighbour) {
    std::array<int, 2>& known = neighbours[v];
    return std::exchange(known[known[0] == 0 ? 0 : 1], neighbour) == 0;
  };
  return std::ranges::all_of(boundary.edges, [&](const kelvra_face_mesher_boundary_edge& edge) {
    return link(edge.vertex_a, edge.vertex_b) && link(edge.vertex_b, edge.vertex_a);
  });
}

// False unless the loop through the first vertex holds them all.
bool walk_loop(const neighbour_table& neighbours, kelvra_quadmap& map) {
  // 0 is no vertex number, so the first step goes to the first neighbour of vertex 1. The order of
  // the edges thus decides which way the loop runs.
  int previous = 0, v = 1;
  do {
    map.loop.push_back(v);
    const auto [first, second] = neighbours[v];
    previous = std::exchange(v, first != previous ? first : second);
  } while (v != 1);
  return map.loop.size() == map.points.size();
}

// By vertex number. False when two neighbours coincide.
bool measure_corners(const kelvra_quadmap& map, const neighbour_table& neighbours, vx_vector<double>& cosines) {
  // Entry 0 stays unused. A larger cosine means a sharper corner: -1 where the boundary runs
  // straight on, 0 at a right angle.
  cosines.resize(neighbours.size());
  for (int v = 1; v < vx_count(neighbours); ++v) {
    const vec2 a = map.uv(neighbours[v][0]) - map.uv(v), b = map.uv(neighbours[v][1]) - map.uv(v);
    if (norm2(a) == 0 || norm2(b) == 0) return false;
    cosines[v] = dot(normalized(a), normalized(b));
  }
  return true;
}

// Compares each corner with that of vertex 1, and each side with the one that closes the loop.
bool is_regular_polygon(const kelvra_quadmap& map, const vx_vector<double>& cosines) {
  if (map.loop.size() < kLeastPolygonVertices || map.loop.size() % 2 != 0) return false;
  int previous = map.loop.back();
  const double side2 = distance2(map.uv(previous), map.uv(map.loop.front()));
  return std::ranges::all_of(map.loop, [&](int v) {
    const double length2 = distance2(map.uv(std::exchange(previous, v)), map.uv(v));
    return std::abs(cosines[v] - cosines[1]) <= kRegularityTolerance &&
           std::abs(length2 - side2) <= kRegularityTolerance * side2;
  });
}

// Needs at least four vertices. A later vertex replaces the flattest corner kept so far only if it
// is strictly sharper. With cosines 0, -1, 0, 0, -1, 0 for vertices 1 to 6, vertex 6 takes the
// place of 2. The result is in no particular order.
std::array<int, 4> sharpest_corners(const vx_vector<double>& cosines) {
  std::array corners{1, 2, 3, 4};
  for (int v = 5; v < vx_count(cosines); ++v) {
    int& flattest = *std::ranges::min_element(corners, {}, [&](int corner) { return cosines[corner]; });
    if (cosines[v] > cosines[flattest]) flattest = v;
  }
  return corners;
}

// Side 0 ends at the first corner of the loop.
void cut_sides(kelvra_quadmap& map, const std::array<int, 4>& corners) {
  // Searches back from the end of the loop for the last corner, where side 0 starts. Neighbouring
  // sides share their corner: the loop 1 to 6 with corners 1, 3, 4, 6 gives 6-1, 1-2-3, 3-4 and
  // 4-5-6.
  const int count = vx_count(map.loop);
  int position = count - 1;
  while (!vx_contains(corners, map.loop[position])) --position;
  for (kelvra_quadmap::chain& side : map.sides) {
    side.push_back(map.loop[position]);
    do {
      position = (position + 1) % count;
      side.push_back(map.loop[position]);
    } while (!vx_contains(corners, side.back()));
  }
}

}  // namespace

// The map must come in without a loop, since the walk appends to it. The checks run in this order
// because each relies on what the one before has established.
kelvra_quadmap_shape kelvra_quadmap_classify(const kelvra_face_mesher_boundary& boundary, kelvra_quadmap& map) {
  using enum kelvra_quadmap_shape;
  for (const kelvra_face_mesher_boundary_vertex& vertex : boundary.vertices) map.add_vertex(vertex.uv);
  neighbour_table neighbours;
  vx_vector<double> cosines;
  if (boundary.vertex_count() < 4 || !find_neighbours(boundary, neighbours) || !walk_loop(neighbours, map) ||
      !measure_corners(map, neighbours, cosines)) {
    return unmappable;
  }
  if (is_regular_polygon(map, cosines)) return regular_polygon;

  cut_sides(map, sharpest_corners(cosines));
  // Sides 0 and 2 must match, while 1 and 3 may differ: sizes 4, 6, 4, 5 are tapered, but 4, 6, 5,
  // 6 are unmappable.
  if (map.sides[0].size() != map.sides[2].size()) return unmappable;
  return map.sides[1].size() == map.sides[3].size() ? four_sided : tapered;
}
