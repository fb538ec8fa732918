// Closed surfaces for the volume kernel, and the checks of the box of tetrahedra it fills.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "vornix/context.h"
#include "vornix/mesh.h"

namespace volume_test {

// Vertex numbers in triangles count from 1, so number n refers to points[n - 1]. The builders
// below wind each triangle so that its right-hand normal points out of the body; a new builder
// should keep both rules, since fill passes the numbers on unchanged.
struct surface {
  std::vector<std::array<double, 3>> points;
  std::vector<std::array<int, 3>> triangles;
};

inline surface unit_cube() {
  surface s;
  s.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  s.triangles = {{1, 3, 2}, {1, 4, 3}, {5, 6, 7}, {5, 7, 8}, {1, 2, 6}, {1, 6, 5},
                 {2, 3, 7}, {2, 7, 6}, {3, 4, 8}, {3, 8, 7}, {4, 1, 5}, {4, 5, 8}};
  return s;
}

// The caller sets volume and volume_context once a volume exists; left null, they are skipped on
// destruction. The volume goes before the context set beside it.
struct owned_meshes {
  vornix_context* context = vornix_context_new();
  vornix_mesh* surface_mesh = vornix_mesh_new_in_memory(context);
  vornix_context* volume_context = nullptr;
  vornix_mesh* volume = nullptr;
  ~owned_meshes() {
    if (volume) vornix_mesh_delete(volume);
    if (volume_context) vornix_context_delete(volume_context);
    vornix_context_delete(context);
  }
};

// Each vertex gets its own number as tag, so tags run from 1 to the point count and 0 stays free.
// expect_enclosing_box relies on this to tell surface vertices from added ones.
inline void fill(vornix_mesh* mesh, const surface& s) {
  vornix_mesh_set_vertex_count(mesh, static_cast<int32_t>(s.points.size()));
  for (int v = 1; v <= static_cast<int>(s.points.size()); ++v) {
    vornix_mesh_set_vertex_coordinates(mesh, v, s.points[v - 1].data());
    vornix_mesh_set_vertex_tag(mesh, v, v);
  }
  vornix_mesh_set_triangle_count(mesh, static_cast<int32_t>(s.triangles.size()));
  for (int t = 1; t <= static_cast<int>(s.triangles.size()); ++t)
    vornix_mesh_set_triangle_vertices(mesh, t, s.triangles[t - 1].data());
}

// The triple product of the edges leaving p[0], which is six times the signed volume. The origin
// with the unit points on x, y and z gives 1; swapping two corners gives -1.
inline double six_volume(const std::array<std::array<double, 3>, 4>& p) {
  double u[3], v[3], w[3];
  for (int k = 0; k < 3; ++k) u[k] = p[1][k] - p[0][k], v[k] = p[2][k] - p[0][k], w[k] = p[3][k] - p[0][k];
  return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + u[2] * (v[0] * w[1] - v[1] * w[0]);
}

// Positive tetrahedra filling the box, a manifold complex, every surface vertex present once at its place.
inline void expect_enclosing_box(vornix_mesh* volume, const surface& s, double largest_extent) {
  int32_t vertices = 0, tetrahedra = 0, triangles = 0;
  vornix_mesh_get_vertex_count(volume, &vertices);
  vornix_mesh_get_tetrahedron_count(volume, &tetrahedra);
  vornix_mesh_get_triangle_count(volume, &triangles);
  // A failure here returns from this function only; the calling test goes on.
  ASSERT_GT(tetrahedra, 0);
  // Slot 0 stays unused so that the mesh's numbers, counted from 1, index directly.
  std::vector<std::array<double, 3>> xyz(vertices + 1);
  std::map<int, int> tags;
  for (int v = 1; v <= vertices; ++v) {
    vornix_mesh_get_vertex_coordinates(volume, v, xyz[v].data());
    int32_t tag = 0;
    vornix_mesh_get_vertex_tag(volume, v, &tag);
    if (tag != 0) {
      EXPECT_EQ(tags.count(tag), 0u) << "tag " << tag << " twice";
      tags[tag] = v;
    }
  }
  EXPECT_EQ(tags.size(), s.points.size());
  // Tag minus one leads back to the input point, whatever number the vertex has in the volume.
  for (const auto& [tag, v] : tags)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(xyz[v][k], s.points[tag - 1][k], 1e-9);
  double total = 0;
  std::map<std::array<int, 3>, int> faces;
  std::set<std::array<int, 2>> edges;
  std::set<int> used;
  for (int t = 1; t <= tetrahedra; ++t) {
    int32_t w[4];
    vornix_mesh_get_tetrahedron_vertices(volume, t, w);
    std::array<std::array<double, 3>, 4> p;
    for (int k = 0; k < 4; ++k) p[k] = xyz[w[k]], used.insert(w[k]);
    const double six = six_volume(p);
    EXPECT_GT(six, 0) << t;
    total += six / 6;
    // Face k leaves out corner k. Sorting the key drops the winding, so two tetrahedra sharing a
    // face count under the same entry.
    constexpr int kFaces[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};
    for (const auto& f : kFaces) {
      std::array<int, 3> key = {w[f[0]], w[f[1]], w[f[2]]};
      std::sort(key.begin(), key.end());
      ++faces[key];
    }
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b) edges.insert({std::min(w[a], w[b]), std::max(w[a], w[b])});
  }
  // The expected box is a cube with this side. An extent of 1 gives a side of about 2.828 and a
  // volume of about 22.627; the tolerance below scales with that volume.
  const double box = 2 * std::sqrt(2.0) * largest_extent;
  EXPECT_NEAR(total, box * box * box, 1e-9 * box * box * box);
  int once = 0;
  // An inner face belongs to two tetrahedra and a face on the hull to one; a count of three or
  // more means the complex is not a manifold.
  for (const auto& [face, count] : faces) {
    EXPECT_LE(count, 2);
    once += count == 1;
  }
  EXPECT_EQ(once, 12);  // the box's own six sides, two triangles each
  for (const auto& [tag, v] : tags) EXPECT_TRUE(used.count(v)) << "tag " << tag << " in no tetrahedron";
  // Vertices minus edges plus faces minus tetrahedra is 1 for a solid ball. A cube cut into five
  // tetrahedra gives 8 - 18 + 16 - 5 = 1. Only vertices used by a tetrahedron enter the sum.
  const long euler = static_cast<long>(used.size()) - static_cast<long>(edges.size()) +
                     static_cast<long>(faces.size()) - tetrahedra;
  EXPECT_EQ(euler, 1);
  EXPECT_EQ(triangles, static_cast<int>(s.triangles.size()));
}

// A UV sphere of radius 1 with `rings` x `sectors` quadrangles split in two.
inline surface sphere(int rings, int sectors) {
  surface s;
  s.points.push_back({0, 0, -1});
  for (int i = 1; i < rings; ++i) {
    const double theta = M_PI * i / rings - M_PI / 2;
    for (int j = 0; j < sectors; ++j) {
      const double phi = 2 * M_PI * j / sectors;
      s.points.push_back({std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi), std::sin(theta)});
    }
  }
  s.points.push_back({0, 0, 1});
  const int top = static_cast<int>(s.points.size());
  // Rings run from 1 to rings - 1, as the poles are single points, number 1 and top. The modulo
  // closes the seam: with 8 sectors, at(1, 8) is 2, the same as at(1, 0).
  const auto at = [&](int ring, int sector) { return 2 + (ring - 1) * sectors + (sector % sectors); };
  // The fan at the lower pole runs against the sector order and the one at the top with it, which
  // keeps both facing outwards.
  for (int j = 0; j < sectors; ++j) s.triangles.push_back({1, at(1, j + 1), at(1, j)});
  for (int i = 1; i < rings - 1; ++i)
    for (int j = 0; j < sectors; ++j) {
      s.triangles.push_back({at(i, j), at(i, j + 1), at(i + 1, j + 1)});
      s.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i + 1, j)});
    }
  for (int j = 0; j < sectors; ++j) s.triangles.push_back({top, at(rings - 1, j), at(rings - 1, j + 1)});
  return s;
}

// The slab 4 x 4 x 1 on a regular grid of unit squares: many cospherical points.
inline surface grid_slab() {
  surface s;
  std::map<std::array<int, 3>, int> numbers;
  const auto number = [&](int x, int y, int z) {
    // Squares that meet share their corners through this map, which makes the surface closed: 50
    // points and 96 triangles.
    const auto [it, fresh] = numbers.emplace(std::array<int, 3>{x, y, z}, static_cast<int>(s.points.size()) + 1);
    if (fresh) s.points.push_back({double(x), double(y), double(z)});
    return it->second;
  };
  // The square faces along u x v, so the signs of u and v in the calls below decide which side is
  // out. The bottom starts at j + 1 and steps back in y to face down.
  const auto square = [&](std::array<int, 3> o, std::array<int, 3> u, std::array<int, 3> v) {
    const auto p = [&](int a, int b) { return number(o[0] + a * u[0] + b * v[0], o[1] + a * u[1] + b * v[1], o[2] + a * u[2] + b * v[2]); };
    s.triangles.push_back({p(0, 0), p(1, 0), p(1, 1)});
    s.triangles.push_back({p(0, 0), p(1, 1), p(0, 1)});
  };
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) square({i, j + 1, 0}, {1, 0, 0}, {0, -1, 0}), square({i, j, 1}, {1, 0, 0}, {0, 1, 0});
  for (int i = 0; i < 4; ++i) {
    square({i, 0, 0}, {1, 0, 0}, {0, 0, 1});
    square({i + 1, 4, 0}, {-1, 0, 0}, {0, 0, 1});
    square({0, i + 1, 0}, {0, -1, 0}, {0, 0, 1});
    square({4, i, 0}, {0, 1, 0}, {0, 0, 1});
  }
  return s;
}

// A regular tetrahedron of edge `edge` with its centroid at `c`, its triangles facing outwards.
inline surface tetrahedron(std::array<double, 3> c, double edge) {
  // For edge 1, h is the height and q the distance from the base's centre to its corners. The
  // centroid lies a quarter of the height above the base, hence -h / 4 and 3 * h / 4.
  const double h = std::sqrt(2.0 / 3.0), q = 1 / std::sqrt(3.0);
  const double corners[4][3] = {{q, 0, -h / 4}, {-q / 2, 0.5, -h / 4}, {-q / 2, -0.5, -h / 4}, {0, 0, 3 * h / 4}};
  surface t;
  for (const auto& p : corners) t.points.push_back({c[0] + edge * p[0], c[1] + edge * p[1], c[2] + edge * p[2]});
  t.triangles = {{1, 3, 2}, {1, 2, 4}, {2, 3, 4}, {3, 1, 4}};
  return t;
}

// Points are not merged, so the shells stay separate even where they coincide. With 4 points in a,
// the triangle {1, 3, 2} of b becomes {5, 7, 6}.
inline surface join(surface a, const surface& b) {
  const int base = static_cast<int>(a.points.size());
  a.points.insert(a.points.end(), b.points.begin(), b.points.end());
  for (const auto& t : b.triangles) a.triangles.push_back({base + t[0], base + t[1], base + t[2]});
  return a;
}

// Vertex positions come first, then four entries per tetrahedron with a vertex number in x, so
// comparing two results covers connectivity and numbering too. 8 vertices and 5 tetrahedra give 28
// entries.
inline std::vector<std::array<double, 3>> coordinates(vornix_mesh* volume) {
  int32_t n = 0, t = 0;
  vornix_mesh_get_vertex_count(volume, &n);
  vornix_mesh_get_tetrahedron_count(volume, &t);
  std::vector<std::array<double, 3>> out(n);
  for (int v = 1; v <= n; ++v) vornix_mesh_get_vertex_coordinates(volume, v, out[v - 1].data());
  for (int k = 1; k <= t; ++k) {
    int32_t w[4];
    vornix_mesh_get_tetrahedron_vertices(volume, k, w);
    for (int32_t x : w) out.push_back({double(x), 0, 0});
  }
  return out;
}

}  // namespace volume_test
