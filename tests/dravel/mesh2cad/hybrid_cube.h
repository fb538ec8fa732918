// The unit cube with its top given as a mesh: five exact faces and a discrete one, for the hybrid road's tests.
#pragma once

#include <algorithm>
#include <array>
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

struct hybrid_cube_model {
  hybrid_cube_model(vornix_context* context, example::cad_builder& model, const hybrid_top& top_mesh = {})
      : faces(model.box({0, 0, 0}, {1, 1, 1})), top(faces[1]), mesh(vornix_mesh_new_in_memory(context)) {
    const int n = static_cast<int>(top_mesh.vertices.size());
    vornix_mesh_set_vertex_count(mesh.get(), n);
    for (int v = 1; v <= n; ++v) vornix_mesh_set_vertex_coordinates(mesh.get(), v, top_mesh.vertices[v - 1].data());
    vornix_mesh_set_triangle_count(mesh.get(), static_cast<int>(top_mesh.triangles.size()));
    for (size_t t = 0; t < top_mesh.triangles.size(); ++t) {
      vornix_mesh_set_triangle_vertices(mesh.get(), static_cast<int>(t + 1), top_mesh.triangles[t].data());
    }
    vornix_mesh_set_quadrangle_count(mesh.get(), static_cast<int>(top_mesh.quadrangles.size()));
    for (size_t q = 0; q < top_mesh.quadrangles.size(); ++q) {
      vornix_mesh_set_quadrangle_vertices(mesh.get(), static_cast<int>(q + 1), top_mesh.quadrangles[q].data());
    }
    vornix_cad_face_set_discrete_definition(top, nullptr, mesh.get());
    // Each edge of the top runs through the vertices that lie on it, in order.
    for (int e = 1; e <= vx_get(vornix_cad_face_get_edge_count, top); ++e) {
      vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, top, e);
      const vec3 a = hybrid_edge_end(top, edge, 0), b = hybrid_edge_end(top, edge, 1);
      std::vector<std::pair<double, int32_t>> on_edge;
      for (int v = 1; v <= n; ++v) {
        const vec3 p = top_mesh.vertices[v - 1];
        const double s = dot(p - a, b - a) / dot(b - a, b - a);
        if (s > -1e-12 && s < 1 + 1e-12 && distance(a + s * (b - a), p) < 1e-12) on_edge.emplace_back(s, v);
      }
      std::ranges::sort(on_edge);
      std::vector<int32_t> numbers;
      for (const auto& [s, v] : on_edge) numbers.push_back(v);
      vornix_cad_edge_set_discrete_definition(edge, static_cast<int>(numbers.size()), numbers.data());
      top_edges.push_back(edge);
    }
  }

  std::vector<vornix_cad_face*> faces;
  vornix_cad_face* top = nullptr;
  std::vector<vornix_cad_edge*> top_edges;
  vx_owned<vornix_mesh> mesh;
};
