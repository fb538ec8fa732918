// Regions are flooded from a corner of the working square, one wave for each depth of nesting.
#include <utility>

#include "mesh2d/delaunay/boundary.h"

namespace {

// An edge type that separates two regions. The sides have no order: a crossing may go either way.
struct border {
  mesh2d_edge_type type;
  mesh2d_region one_side, other_side;
};

// Types not listed, such as internal, are no borders, and the flood passes over them.
constexpr border kBorders[] = {
    {mesh2d_edge_type::boundary, mesh2d_region::outside, mesh2d_region::inside},
    {mesh2d_edge_type::degenerate, mesh2d_region::outside, mesh2d_region::inside},
    {mesh2d_edge_type::island, mesh2d_region::inside, mesh2d_region::island},
    {mesh2d_edge_type::island_boundary, mesh2d_region::outside, mesh2d_region::island},
    {mesh2d_edge_type::island_degenerate, mesh2d_region::outside, mesh2d_region::island},
};

// Null for an edge that separates nothing.
const border* border_of(mesh2d_edge_type type) {
  const border* found = std::ranges::find(kBorders, type, &border::type);
  return found != std::end(kBorders) ? found : nullptr;
}

// Spreads the seed's region over all the unvisited triangles that no border keeps from it.
void flood(kelvra_mesh2d& mesh, int seed, vx_vector<int>& filled) {
  // The list doubles as the queue and grows while it is read, hence the loop by index. Triangles
  // are stamped as they are queued, so none enters twice.
  filled.assign(1, seed);
  mesh.triangles[seed].stamp = mesh.triangle_stamp;
  for (size_t i = 0; i < filled.size(); ++i) {
    const kelvra_mesh2d_triangle& triangle = mesh.triangles[filled[i]];
    for (int k = 0; k < 3; ++k) {
      kelvra_mesh2d_triangle& neighbour = mesh.triangles[triangle.neighbours[k]];
      if (neighbour.stamp == mesh.triangle_stamp || border_of(triangle.edge_type[k])) continue;
      neighbour.stamp = mesh.triangle_stamp;
      neighbour.region = triangle.region;
      filled.push_back(triangle.neighbours[k]);
    }
  }
}

// The unvisited neighbours of a flooded triangle lie beyond borders: they seed the next wave.
void cross_borders(kelvra_mesh2d& mesh, const kelvra_mesh2d_triangle& triangle, vx_vector<int>& seeds) {
  // Call this only after the flood is complete. An unstamped neighbour then has to lie behind a
  // border, which is why the result of border_of can be dereferenced unchecked.
  for (int k = 0; k < 3; ++k) {
    kelvra_mesh2d_triangle& neighbour = mesh.triangles[triangle.neighbours[k]];
    if (neighbour.stamp == mesh.triangle_stamp) continue;
    const border& crossed = *border_of(triangle.edge_type[k]);
    // From outside, a boundary edge leads inside, and from inside, an island edge leads to an
    // island. If the triangle's region is on neither side of the border, the neighbour keeps the
    // region it had.
    if (triangle.region == crossed.one_side) neighbour.region = crossed.other_side;
    if (triangle.region == crossed.other_side) neighbour.region = crossed.one_side;
    if (neighbour.region == mesh2d_region::island) mesh.island = true;
    seeds.push_back(triangle.neighbours[k]);
  }
}

// Corners have the lowest vertex numbers, so the smallest of the three settles it. The test for
// live triangles comes first because a dropped one has vertex 0, which would pass for a corner.
bool reaches_square(const kelvra_mesh2d_triangle& triangle) {
  return triangle.is_live() && triangle.region != mesh2d_region::outside &&
         std::ranges::min(triangle.vertices) <= kMesh2dCornerCount;
}

}  // namespace

vx_status kelvra_mesh2d_extract_domain(kelvra_mesh2d& mesh) {
  // Triangle 0 stands for a missing neighbour. With the current stamp it counts as visited, so no
  // wave runs off the mesh.
  mesh.triangles[0].stamp = kelvra_mesh2d_stamp_begin(mesh);
  mesh.island = false;
  // Vertex 1 is a corner of the working square, so its triangle lies outside the face.
  const int start = mesh.vertices[1].triangle;
  mesh.triangles[start].region = mesh2d_region::outside;

  vx_vector<int> seeds{start}, filled;
  while (!seeds.empty()) {
    // The exchange empties `seeds` for the next wave while this one is being read.
    for (const int seed : std::exchange(seeds, {})) {
      // Several triangles may have queued the same seed, or an earlier flood of this wave may have
      // reached it.
      if (mesh.triangles[seed].stamp == mesh.triangle_stamp) continue;
      flood(mesh, seed, filled);
      for (const int t : filled) cross_borders(mesh, mesh.triangles[t], seeds);
    }
  }
  return std::ranges::any_of(mesh.triangles, reaches_square) ? VX_ERROR : VX_OK;
}
