// Times the volume kernel alone on closed spheres of growing size, and prints its speed in tetrahedra a second.
//
//   bench_volume [RINGS ...]   spheres of RINGS x RINGS quadrangles split in two; 100, 200 and 300 by default
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "volume/bridge/entry.h"
#include "vornix/context.h"
#include "vornix/mesh.h"

namespace {

// A UV sphere of radius 1 with its vertices tagged by their numbers.
vornix_mesh* sphere(vornix_context* context, int rings) {
  vornix_mesh* mesh = vornix_mesh_new_in_memory(context);
  const int sectors = rings;
  const int vertices = 2 + (rings - 1) * sectors;
  vornix_mesh_set_vertex_count(mesh, vertices);
  int v = 0;
  const auto put = [&](double x, double y, double z) {
    const double p[3] = {x, y, z};
    vornix_mesh_set_vertex_coordinates(mesh, ++v, p);
    vornix_mesh_set_vertex_tag(mesh, v, v);
  };
  put(0, 0, -1);
  for (int i = 1; i < rings; ++i) {
    const double theta = std::numbers::pi * i / rings - std::numbers::pi / 2;
    for (int j = 0; j < sectors; ++j) {
      const double phi = 2 * std::numbers::pi * j / sectors;
      put(std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi), std::sin(theta));
    }
  }
  put(0, 0, 1);
  std::vector<int32_t> triangles;
  const auto at = [&](int ring, int sector) { return 2 + (ring - 1) * sectors + sector % sectors; };
  for (int j = 0; j < sectors; ++j) triangles.insert(triangles.end(), {1, at(1, j + 1), at(1, j)});
  for (int i = 1; i < rings - 1; ++i)
    for (int j = 0; j < sectors; ++j) {
      triangles.insert(triangles.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1)});
      triangles.insert(triangles.end(), {at(i, j), at(i + 1, j + 1), at(i + 1, j)});
    }
  for (int j = 0; j < sectors; ++j) triangles.insert(triangles.end(), {vertices, at(rings - 1, j), at(rings - 1, j + 1)});
  const int count = static_cast<int>(triangles.size() / 3);
  vornix_mesh_set_triangle_count(mesh, count);
  for (int t = 0; t < count; ++t) vornix_mesh_set_triangle_vertices(mesh, t + 1, &triangles[3 * t]);
  return mesh;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {100, 200, 300};
  std::printf("| surface triangles | tetrahedra | seconds | tetrahedra a second |\n|---:|---:|---:|---:|\n");
  for (const int rings : sizes) {
    vornix_context* context = vornix_context_new();
    vornix_mesh* surface = sphere(context, rings);
    int32_t triangles = 0, tetrahedra = 0;
    vornix_mesh_get_triangle_count(surface, &triangles);
    vornix_context* volume_context = nullptr;
    vornix_mesh* volume = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const int32_t status = kelvra_ovrin_mesh_volume(surface, &volume_context, &volume);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
      std::printf("| %d | failed (%d) | | |\n", triangles, status);
    } else {
      vornix_mesh_get_tetrahedron_count(volume, &tetrahedra);
      std::printf("| %d | %d | %.2f | %.0f |\n", triangles, tetrahedra, seconds, tetrahedra / seconds);
      vornix_mesh_delete(volume);
      vornix_context_delete(volume_context);
    }
    vornix_context_delete(context);
  }
  return 0;
}
