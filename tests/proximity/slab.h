// Models and surface meshes for the proximity tests.
#pragma once

#include <array>
#include <map>
#include <vector>

#include "support/mesher_run.h"
#include "util/handles.h"
#include "util/vec.h"

// The closed box 10 x 10 x 1, the one thin solid of these tests, with the options that every run of it takes.
inline void add_slab(example::cad_builder& model) { model.box({0, 0, 0}, {10, 10, 1}); }

inline const mesher_options kSlabOptions = {
    {"use_dravel", "no"}, {"physical_size_mode", "global"}, {"global_physical_size", "2"}, {"max_size", "2"}};

// The mean length of the sides of the elements that lie in the plane z = height.
inline double mean_side_at_height(const mesh_snapshot& mesh, double height) {
  statistic sides;
  for (const mesh_element& element : mesh.elements) {
    const auto in_plane = [&](int v) { return std::abs(mesh.vertex(v).z - height) < 1e-9; };
    if (!std::ranges::all_of(element.corners, in_plane)) continue;
    for (size_t k = 0; k < element.corners.size(); ++k) {
      sides.add(
          distance(mesh.vertex(element.corners[k]), mesh.vertex(element.corners[(k + 1) % element.corners.size()])));
    }
  }
  return sides.mean();
}

// The closed surface of a union of grid cells. The grid lines are given per axis; each cell between consecutive lines
// is solid or not, and the faces between solid and empty cells are cut into two triangles each, facing outwards.
class voxel_surface {
 public:
  using lines = std::vector<double>;

  voxel_surface(lines x, lines y, lines z) : lines_{std::move(x), std::move(y), std::move(z)} {}

  // Each interval cut into pieces no longer than `step`.
  static lines refined(const std::vector<double>& coarse, double step) {
    lines fine = {coarse.front()};
    for (size_t k = 1; k < coarse.size(); ++k) {
      const int pieces = std::max(1, static_cast<int>(std::ceil((coarse[k] - coarse[k - 1]) / step - 1e-9)));
      for (int p = 1; p <= pieces; ++p) fine.push_back(coarse[k - 1] + (coarse[k] - coarse[k - 1]) * p / pieces);
    }
    return fine;
  }

  // `solid` answers for the centre of a cell.
  template <class Solid>
  void build(Solid solid) {
    const std::array<int, 3> n = {cells(0), cells(1), cells(2)};
    const auto inside = [&](std::array<int, 3> c) {
      for (int axis = 0; axis < 3; ++axis) {
        if (c[axis] < 0 || c[axis] >= n[axis]) return false;
      }
      return solid(vec3{centre(0, c[0]), centre(1, c[1]), centre(2, c[2])});
    };
    for (int i = 0; i < n[0]; ++i) {
      for (int j = 0; j < n[1]; ++j) {
        for (int k = 0; k < n[2]; ++k) {
          if (!inside({i, j, k})) continue;
          for (int axis = 0; axis < 3; ++axis) {
            for (const int step : {-1, 1}) {
              std::array<int, 3> next = {i, j, k};
              next[axis] += step;
              if (!inside(next)) add_face({i, j, k}, axis, step);
            }
          }
        }
      }
    }
  }

  // Reverses every other triangle.
  void flip_half() {
    for (size_t t = 0; t < triangles.size(); t += 2) std::swap(triangles[t][1], triangles[t][2]);
  }

  vx_owned<vornix_mesh> mesh(vornix_context* context) const {
    vx_owned<vornix_mesh> mesh(vornix_mesh_new_in_memory(context));
    vornix_mesh_set_vertex_count(mesh.get(), static_cast<int>(points.size()));
    for (size_t v = 0; v < points.size(); ++v) vornix_mesh_set_vertex_coordinates(mesh.get(), v + 1, points[v].data());
    vornix_mesh_set_triangle_count(mesh.get(), static_cast<int>(triangles.size()));
    for (size_t t = 0; t < triangles.size(); ++t)
      vornix_mesh_set_triangle_vertices(mesh.get(), t + 1, triangles[t].data());
    return mesh;
  }

  std::vector<vec3> points;
  std::vector<std::array<int32_t, 3>> triangles;  // from 1

 private:
  int cells(int axis) const { return static_cast<int>(lines_[axis].size()) - 1; }
  double centre(int axis, int c) const { return 0.5 * (lines_[axis][c] + lines_[axis][c + 1]); }

  int vertex(std::array<int, 3> node) {
    const auto [position, added] = numbers_.try_emplace(node, static_cast<int>(points.size()) + 1);
    if (added) points.push_back({lines_[0][node[0]], lines_[1][node[1]], lines_[2][node[2]]});
    return position->second;
  }

  // The side of cell c facing `step` along `axis`, turning anticlockwise seen from outside.
  void add_face(std::array<int, 3> c, int axis, int step) {
    const int u = (axis + 1) % 3, w = (axis + 2) % 3;
    std::array<int, 3> base = c;
    if (step > 0) ++base[axis];
    std::array<int, 4> corner;
    for (int k = 0; k < 4; ++k) {
      std::array<int, 3> node = base;
      node[u] += (k == 1 || k == 2) ? 1 : 0;
      node[w] += k >= 2 ? 1 : 0;
      corner[k] = vertex(node);
    }
    if (step > 0) {
      triangles.push_back({corner[0], corner[1], corner[2]});
      triangles.push_back({corner[0], corner[2], corner[3]});
    } else {
      triangles.push_back({corner[0], corner[2], corner[1]});
      triangles.push_back({corner[0], corner[3], corner[2]});
    }
  }

  std::array<lines, 3> lines_;
  std::map<std::array<int, 3>, int> numbers_;
};
