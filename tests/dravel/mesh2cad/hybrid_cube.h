// The unit cube with its top given as a mesh: five exact faces and a discrete one, for the hybrid road's tests.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "models/cad_builder.h"
#include "util/cad_access.h"
#include "util/handles.h"
#include "util/vec.h"
#include "vornix/mesh.h"

inline constexpr double kHybridTop = 1;

inline vec3 hybrid_edge_end(vornix_cad_face* face, vornix_cad_edge* edge, int end) {
  double t[2] = {}, uv[2] = {};
  vornix_cad_edge_get_range(edge, &t[0], &t[1]);
  vornix_cad_edge_curve(edge, t[end], uv, nullptr, nullptr);
  vec3 p;
  vornix_cad_face_surface(face, uv, p.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
  return p;
}

// What the top is made of: its vertices, triangles and quadrilaterals (numbered from 1).
struct hybrid_top {
  std::vector<vec3> vertices{{0, 0, kHybridTop}, {1, 0, kHybridTop}, {1, 1, kHybridTop}, {0, 1, kHybridTop}};
  std::vector<std::array<int32_t, 3>> triangles{{1, 2, 3}, {1, 3, 4}};
  std::vector<std::array<int32_t, 4>> quadrangles;
};

// Gives `face` the mesh `definition` and each of its edges the vertices of that mesh which lie on it, in order; each
// face has edges of its own.
inline vx_owned<vornix_mesh> define_discretely(vornix_context* context, vornix_cad_face* face,
                                               const hybrid_top& definition,
                                               std::vector<vornix_cad_edge*>* edges = nullptr) {
  vx_owned<vornix_mesh> mesh(vornix_mesh_new_in_memory(context));
  const int n = static_cast<int>(definition.vertices.size());
  vornix_mesh_set_vertex_count(mesh.get(), n);
  for (int v = 1; v <= n; ++v) vornix_mesh_set_vertex_coordinates(mesh.get(), v, definition.vertices[v - 1].data());
  vornix_mesh_set_triangle_count(mesh.get(), static_cast<int>(definition.triangles.size()));
  for (size_t t = 0; t < definition.triangles.size(); ++t) {
    vornix_mesh_set_triangle_vertices(mesh.get(), static_cast<int>(t + 1), definition.triangles[t].data());
  }
  vornix_mesh_set_quadrangle_count(mesh.get(), static_cast<int>(definition.quadrangles.size()));
  for (size_t q = 0; q < definition.quadrangles.size(); ++q) {
    vornix_mesh_set_quadrangle_vertices(mesh.get(), static_cast<int>(q + 1), definition.quadrangles[q].data());
  }
  vornix_cad_face_set_discrete_definition(face, nullptr, mesh.get());
  for (int e = 1; e <= vx_get(vornix_cad_face_get_edge_count, face); ++e) {
    vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, face, e);
    const vec3 a = hybrid_edge_end(face, edge, 0), b = hybrid_edge_end(face, edge, 1);
    std::vector<std::pair<double, int32_t>> on_edge;
    for (int v = 1; v <= n; ++v) {
      const vec3 p = definition.vertices[v - 1];
      const double s = dot(p - a, b - a) / dot(b - a, b - a);
      if (s > -1e-12 && s < 1 + 1e-12 && distance(a + s * (b - a), p) < 1e-12) on_edge.emplace_back(s, v);
    }
    std::ranges::sort(on_edge);
    std::vector<int32_t> numbers;
    for (const auto& [s, v] : on_edge) numbers.push_back(v);
    vornix_cad_edge_set_discrete_definition(edge, static_cast<int>(numbers.size()), numbers.data());
    if (edges) edges->push_back(edge);
  }
  return mesh;
}

struct hybrid_cube_model {
  hybrid_cube_model(vornix_context* context, example::cad_builder& model, const hybrid_top& top_mesh = {})
      : faces(model.box({0, 0, 0}, {1, 1, 1})),
        top(faces[1]),
        mesh(define_discretely(context, top, top_mesh, &top_edges)) {}

  std::vector<vornix_cad_face*> faces;
  vornix_cad_face* top = nullptr;
  std::vector<vornix_cad_edge*> top_edges;
  vx_owned<vornix_mesh> mesh;
};

// A flat square of n x n cells from `origin` along `u` and `v`, each cell cut along its diagonal, turned towards u x v
// or, when `flip`, away from it. Its vertices are numbered row by row from the origin along u.
inline hybrid_top grid_definition(vec3 origin, vec3 u, vec3 v, int n, bool flip = false) {
  hybrid_top grid;
  grid.vertices.clear();
  grid.triangles.clear();
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) grid.vertices.push_back(origin + (double(i) / n) * u + (double(j) / n) * v);
  }
  const auto at = [n](int i, int j) { return j * (n + 1) + i + 1; };
  const auto add = [&](int32_t a, int32_t b, int32_t c) {
    grid.triangles.push_back(flip ? std::array{a, c, b} : std::array{a, b, c});
  };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      add(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      add(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  }
  return grid;
}

// The face of `faces` that lies in the plane y = 0.
inline vornix_cad_face* hybrid_front(const std::vector<vornix_cad_face*>& faces) {
  for (vornix_cad_face* face : faces) {
    bool front = true;
    for (int e = 1; e <= vx_get(vornix_cad_face_get_edge_count, face); ++e) {
      vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, face, e);
      front &= std::abs(hybrid_edge_end(face, edge, 0).y) < 1e-12 && std::abs(hybrid_edge_end(face, edge, 1).y) < 1e-12;
    }
    if (front) return face;
  }
  return nullptr;
}

// The edge of `a` along which it meets `b`: each face has its own edge there, with the same id.
inline vornix_cad_edge* hybrid_shared_edge(vornix_cad_face* a, vornix_cad_face* b) {
  for (int i = 1; i <= vx_get(vornix_cad_face_get_edge_count, a); ++i) {
    vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, a, i);
    for (int k = 1; k <= vx_get(vornix_cad_face_get_edge_count, b); ++k) {
      if (vx_get(vornix_cad_edge_get_id, vx_get(vornix_cad_face_get_edge, b, k)) ==
          vx_get(vornix_cad_edge_get_id, edge)) {
        return edge;
      }
    }
  }
  return nullptr;
}

// The discrete definition of the wire from (2, 0, 0) to (3, 0, 0) beside the cube: three vertices, two edges.
inline vx_owned<vornix_mesh> wire_beside_cube(vornix_context* context) {
  vx_owned<vornix_mesh> line(vornix_mesh_new_in_memory(context));
  const vec3 points[3] = {{2, 0, 0}, {2.5, 0, 0}, {3, 0, 0}};
  vornix_mesh_set_vertex_count(line.get(), 3);
  for (int v = 1; v <= 3; ++v) vornix_mesh_set_vertex_coordinates(line.get(), v, points[v - 1].data());
  vornix_mesh_set_edge_count(line.get(), 2);
  const int32_t first[2] = {1, 2}, second[2] = {2, 3};
  vornix_mesh_set_edge_vertices(line.get(), 1, first);
  vornix_mesh_set_edge_vertices(line.get(), 2, second);
  return line;
}
