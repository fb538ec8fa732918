// Surface meshes given as input, described by their entities and made in memory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <map>
#include <numbers>
#include <vector>

#include "util/vec.h"
#include "vornix/mesh.h"

struct input_mesh {
  struct element {
    std::vector<int> vertices;
    int tag = 0;
    bool required = false;
  };

  std::vector<vec3> vertices;
  std::vector<element> edges, triangles, quadrangles;

  int add(vec3 p) {
    vertices.push_back(p);
    return static_cast<int>(vertices.size());
  }

  // The caller owns the result.
  vornix_mesh* make(vornix_context* context) const {
    vornix_mesh* mesh = vornix_mesh_new_in_memory(context);
    vornix_mesh_set_vertex_count(mesh, static_cast<int>(vertices.size()));
    for (size_t i = 0; i < vertices.size(); ++i) vornix_mesh_set_vertex_coordinates(mesh, int(i) + 1, vertices[i].data());
    fill(mesh, edges, vornix_mesh_set_edge_count, vornix_mesh_set_edge_vertices, vornix_mesh_set_edge_tag,
         vornix_mesh_set_edge_required_status);
    fill(mesh, triangles, vornix_mesh_set_triangle_count, vornix_mesh_set_triangle_vertices,
         vornix_mesh_set_triangle_tag, vornix_mesh_set_triangle_required_status);
    fill(mesh, quadrangles, vornix_mesh_set_quadrangle_count, vornix_mesh_set_quadrangle_vertices,
         vornix_mesh_set_quadrangle_tag, vornix_mesh_set_quadrangle_required_status);
    return mesh;
  }

 private:
  using count_setter = vornix_status (*)(vornix_mesh*, int32_t);
  using row_setter = vornix_status (*)(vornix_mesh*, int32_t, const int32_t*);
  using value_setter = vornix_status (*)(vornix_mesh*, int32_t, int32_t);

  static void fill(vornix_mesh* mesh, const std::vector<element>& elements, count_setter count, row_setter row,
                   value_setter tag, value_setter required) {
    count(mesh, static_cast<int>(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i) {
      const int n = static_cast<int>(i) + 1;
      row(mesh, n, elements[i].vertices.data());
      tag(mesh, n, elements[i].tag);
      required(mesh, n, elements[i].required);
    }
  }
};

// The unit cube in 12 triangles, facing outwards.
inline input_mesh cube_of_triangles() {
  input_mesh m;
  for (int i = 0; i < 8; ++i) m.add({double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
  // Corners of each side, counter-clockwise seen from outside, numbered from 1.
  const int sides[6][4] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 2, 6, 5}, {3, 7, 8, 4}, {1, 5, 7, 3}, {2, 4, 8, 6}};
  for (const auto& s : sides) {
    m.triangles.push_back({{s[0], s[1], s[2]}});
    m.triangles.push_back({{s[0], s[2], s[3]}});
  }
  return m;
}

// [0, 1] x [0, 1] at z = 0 cut into n x n squares of two triangles, tagged by `tag_of(centre)`.
template <class TagOf>
input_mesh square_grid(int n, TagOf tag_of) {
  input_mesh m;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) m.add({double(i) / n, double(j) / n, 0});
  }
  const auto at = [n](int i, int j) { return j * (n + 1) + i + 1; };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const int tag = tag_of(vec3{(i + 0.5) / n, (j + 0.5) / n, 0});
      m.triangles.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1)}, tag});
      m.triangles.push_back({{at(i, j), at(i + 1, j + 1), at(i, j + 1)}, tag});
    }
  }
  return m;
}

inline input_mesh square_grid(int n) {
  return square_grid(n, [](vec3) { return 0; });
}

// A regular polygon of `sides` sides in the plane z = 0, as a fan round its centre.
inline input_mesh polygon_fan(int sides) {
  input_mesh m;
  const int centre = m.add({0, 0, 0});
  for (int k = 0; k < sides; ++k) {
    const double a = 2 * std::numbers::pi * k / sides;
    m.add({std::cos(a), std::sin(a), 0});
  }
  for (int k = 0; k < sides; ++k) m.triangles.push_back({{centre, 2 + k, 2 + (k + 1) % sides}});
  return m;
}

// An open cylinder of radius 1 and height 1 in `around` x `along` quadrangles.
inline input_mesh open_cylinder(int around, int along) {
  input_mesh m;
  for (int j = 0; j <= along; ++j) {
    for (int k = 0; k < around; ++k) {
      const double a = 2 * std::numbers::pi * k / around;
      m.add({std::cos(a), std::sin(a), double(j) / along});
    }
  }
  const auto at = [around](int k, int j) { return j * around + (k % around) + 1; };
  for (int j = 0; j < along; ++j) {
    for (int k = 0; k < around; ++k) m.quadrangles.push_back({{at(k, j), at(k + 1, j), at(k + 1, j + 1), at(k, j + 1)}});
  }
  return m;
}

// The unit sphere as an icosahedron whose triangles are split in four `levels` times: 20 x 4^levels triangles.
inline input_mesh icosphere(int levels) {
  input_mesh m;
  const double g = (1 + std::sqrt(5.0)) / 2;
  for (const vec3 p : {vec3{-1, g, 0}, vec3{1, g, 0}, vec3{-1, -g, 0}, vec3{1, -g, 0}, vec3{0, -1, g}, vec3{0, 1, g},
                       vec3{0, -1, -g}, vec3{0, 1, -g}, vec3{g, 0, -1}, vec3{g, 0, 1}, vec3{-g, 0, -1}, vec3{-g, 0, 1}}) {
    m.add(normalized(p));
  }
  std::vector<std::array<int, 3>> faces = {{1, 12, 6}, {1, 6, 2},  {1, 2, 8},   {1, 8, 11},  {1, 11, 12},
                                           {2, 6, 10}, {6, 12, 5}, {12, 11, 3}, {11, 8, 7},  {8, 2, 9},
                                           {4, 10, 5}, {4, 5, 3},  {4, 3, 7},   {4, 7, 9},   {4, 9, 10},
                                           {5, 10, 6}, {3, 5, 12}, {7, 3, 11},  {9, 7, 8},   {10, 9, 2}};
  for (int level = 0; level < levels; ++level) {
    std::map<std::pair<int, int>, int> middles;
    const auto middle = [&](int a, int b) {
      const auto key = std::minmax(a, b);
      auto [at, fresh] = middles.try_emplace(key, 0);
      if (fresh) at->second = m.add(normalized(midpoint(m.vertices[a - 1], m.vertices[b - 1])));
      return at->second;
    };
    std::vector<std::array<int, 3>> finer;
    for (const auto [a, b, c] : faces) {
      const int ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
      finer.insert(finer.end(), {{a, ab, ca}, {b, bc, ab}, {c, ca, bc}, {ab, bc, ca}});
    }
    faces = std::move(finer);
  }
  for (const auto& f : faces) m.triangles.push_back({{f[0], f[1], f[2]}});
  return m;
}

// A unit sphere of about `count` triangles in rings from pole to pole, twice as many around as along.
inline input_mesh uv_sphere(int count) {
  const int rows = std::max(2, static_cast<int>(std::lround(std::sqrt(count / 4.0)))), columns = 2 * rows;
  input_mesh m;
  const int south = m.add({0, 0, -1});
  for (int i = 1; i < rows; ++i) {
    const double polar = std::numbers::pi * i / rows;
    for (int j = 0; j < columns; ++j) {
      const double azimuth = 2 * std::numbers::pi * j / columns;
      m.add({std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth), -std::cos(polar)});
    }
  }
  const int north = m.add({0, 0, 1});
  const auto at = [&](int ring, int j) { return 2 + (ring - 1) * columns + j % columns; };
  for (int j = 0; j < columns; ++j) {
    m.triangles.push_back({{south, at(1, j + 1), at(1, j)}});
    m.triangles.push_back({{north, at(rows - 1, j), at(rows - 1, j + 1)}});
    for (int ring = 1; ring + 1 < rows; ++ring) {
      m.triangles.push_back({{at(ring, j), at(ring, j + 1), at(ring + 1, j + 1)}});
      m.triangles.push_back({{at(ring, j), at(ring + 1, j + 1), at(ring + 1, j)}});
    }
  }
  return m;
}

// Takes out `count` triangles spread over the mesh, no two of which share a vertex.
inline input_mesh with_holes(input_mesh m, int count) {
  std::vector<bool> used(m.vertices.size() + 1), taken(m.triangles.size());
  const size_t stride = m.triangles.size() / count;
  for (size_t start = 0; start < stride && count > 0; ++start) {
    for (size_t i = start; i < m.triangles.size() && count > 0; i += stride) {
      const std::vector<int>& corners = m.triangles[i].vertices;
      if (std::any_of(corners.begin(), corners.end(), [&](int v) { return used[v]; })) continue;
      for (const int v : corners) used[v] = true;
      taken[i] = true;
      --count;
    }
  }
  std::erase_if(m.triangles, [&, i = size_t{0}](const input_mesh::element&) mutable { return taken[i++]; });
  return m;
}

// The torus of radii `major` and `minor` round the z axis as a grid of `around` x `across` quadrangles, each split
// along the same diagonal into two triangles that face outwards.
inline input_mesh torus_grid(double major, double minor, int around, int across) {
  input_mesh m;
  for (int i = 0; i < around; ++i) {
    const double a = 2 * std::numbers::pi * i / around;
    for (int j = 0; j < across; ++j) {
      const double b = 2 * std::numbers::pi * j / across, radius = major + minor * std::cos(b);
      m.add({radius * std::cos(a), radius * std::sin(a), minor * std::sin(b)});
    }
  }
  const auto at = [&](int i, int j) { return (i % around) * across + (j % across) + 1; };
  for (int i = 0; i < around; ++i) {
    for (int j = 0; j < across; ++j) {
      m.triangles.push_back({{at(i, j), at(i + 1, j), at(i + 1, j + 1)}});
      m.triangles.push_back({{at(i, j), at(i + 1, j + 1), at(i, j + 1)}});
    }
  }
  return m;
}
