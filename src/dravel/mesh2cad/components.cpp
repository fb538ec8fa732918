// Components: the sets of faces connected across edges that are neither ridges nor particular ridges. Flat patches
// grow inside them; a new particular ridge renumbers the components around it.
#include <algorithm>
#include <filesystem>

#include "dravel/mesh2cad/classes.h"
#include "dravel/session.h"
#include "util/mesh_builder.h"

namespace {

using component_flag = dravel_mesh2cad_component_flag;
using edge_flag = dravel_mesh2cad_edge_flag;

constexpr int kRidgeTag = 1;
constexpr int kParticularRidgeTag = 10;

bool crosses_freely(const dravel_mesh2cad_face& g, int k) {
  return g.ridge[k - 1] == 0 && g.particular_ridge[k - 1] == 0;
}

bool is_mutual(const dravel_mesh2cad_mesh& mesh, int g, int k) {
  const dravel_mesh2cad_face& face = mesh.face(g);
  const int h = face.neighbour(k), back = face.neighbour_edges[k - 1];
  return h != 0 && back >= 1 && back <= 3 && mesh.face(h).neighbour(back) == g;
}

// Floods component c from the face, across the edges that `joins` accepts.
template <class Joins>
void flood(dravel_mesh2cad_mesh& mesh, int seed, int c, vx_int_array& list, Joins joins) {
  list.assign(1, seed);
  mesh.face(seed).component = c;
  for (size_t i = 0; i < list.size(); ++i) {
    const int g = list[i];
    for (int k = 1; k <= 3; ++k) {
      const int h = mesh.face(g).neighbour(k);
      if (h == 0 || !crosses_freely(mesh.face(g), k) || !joins(g, k, h)) continue;
      mesh.face(h).component = c;
      list.push_back(h);
    }
  }
}

bool is_settled(const dravel_mesh2cad_mesh& mesh, int component) {
  return component >= 1 && component <= vx_count(mesh.components) &&
         mesh.components[component - 1].flags.any(component_flag::settled);
}

void unsettle(dravel_mesh2cad_mesh& mesh, int component) {
  if (component >= 1 && component <= vx_count(mesh.components)) {
    mesh.components[component - 1].flags.clear(component_flag::settled);
  }
}

// The new particular ridges become walls of the faces around them. Only an edge between two ridge vertices can be one,
// and a ridge is a wall already: the many sides of holes, whose ends are all ridge vertices, need no search.
void wall_new_ridges(dravel_mesh2cad_mesh& mesh, const vx_int_array& faces) {
  const auto on_ridge = [&](int v) { return mesh.vertex(v).flags.any(dravel_mesh2cad_vertex_flag::ridge); };
  for (const int f : faces) {
    dravel_mesh2cad_face& face = mesh.face(f);
    for (int k = 1; k <= 3; ++k) {
      const vx_pair ends = face.edge(k);
      if (!crosses_freely(face, k) || !on_ridge(ends.a) || !on_ridge(ends.b)) continue;
      const int edge = dravel_mesh2cad_mesh_find_edge(mesh, ends);
      if (edge != 0 && mesh.edge(edge).flags.any(edge_flag::particular_ridge)) face.particular_ridge[k - 1] = 1;
    }
  }
}

// The faces of a component, reached through the neighbour links that its flood followed.
void collect_component(const dravel_mesh2cad_mesh& mesh, int seed, vx_vector<uint8_t>& seen, vx_int_array& faces) {
  const int c = mesh.face(seed).component;
  if (seen[seed] != 0) return;
  seen[seed] = 1;
  const size_t first = faces.size();
  faces.push_back(seed);
  for (size_t i = first; i < faces.size(); ++i) {
    for (int k = 1; k <= 3; ++k) {
      const int h = mesh.face(faces[i]).neighbour(k);
      if (h != 0 && seen[h] == 0 && mesh.face(h).component == c) seen[h] = 1, faces.push_back(h);
    }
  }
}

// Unsettles the face's component and those next to it, and lists their faces in mesh order.
void collect_unsettled(dravel_mesh2cad_mesh& mesh, int face, vx_int_array& faces) {
  vx_vector<uint8_t> seen(mesh.face_count() + 1, 0);
  collect_component(mesh, face, seen, faces);
  const size_t own = faces.size();
  unsettle(mesh, mesh.face(face).component);
  for (size_t i = 0; i < own; ++i) {
    for (int k = 1; k <= 3; ++k) {
      const int h = mesh.face(faces[i]).neighbour(k);
      if (h == 0 || seen[h] != 0) continue;
      unsettle(mesh, mesh.face(h).component);
      collect_component(mesh, h, seen, faces);
    }
  }
  // A large share of the mesh reads back faster from the marks than by sorting.
  constexpr int kScanShare = 8;
  if (kScanShare * vx_count(faces) < mesh.face_count()) {
    std::sort(faces.begin(), faces.end());
    return;
  }
  faces.clear();
  for (int f = 1; f <= mesh.face_count(); ++f) {
    if (seen[f] != 0) faces.push_back(f);
  }
}

int edge_tag(const dravel_mesh2cad_edge& edge) {
  if (edge.flags.any(edge_flag::ridge)) return kRidgeTag;
  return edge.flags.any(edge_flag::particular_ridge) ? kParticularRidgeTag : 0;
}

void add_vertices_and_ridges(const dravel_mesh2cad_mesh& mesh, vx_mesh_builder& dump) {
  for (const dravel_mesh2cad_vertex& vertex : mesh.vertices) dump.add_vertex(vertex.xyz);
  for (const dravel_mesh2cad_edge& edge : mesh.edges) {
    if (const int tag = edge_tag(edge)) dump.add_edge(edge.vertices.a, edge.vertices.b, tag);
  }
}

vornix_context* context_of(const dravel_mesh2cad_mesh& mesh) {
  vornix_context* context = nullptr;
  if (mesh.input) vornix_mesh_get_context(mesh.input, &context);
  return context;
}

// Debug files go under relative names, whose directory is made when missing.
vx_status write_dump(const vx_mesh_builder& dump, vornix_context* context, const char* path) {
  std::error_code ignored;
  if (const auto directory = std::filesystem::path(path).parent_path(); !directory.empty()) {
    std::filesystem::create_directories(directory, ignored);
  }
  return dump.write(context, path);
}

}  // namespace

vx_status dravel_mesh2cad_mesh_build_components(dravel_mesh2cad_mesh& mesh) {
  if (!mesh.has(dravel_mesh2cad_mesh_flag::neighbours_built)) return VX_ERROR;
  return vx_guard([&] {
    for (dravel_mesh2cad_face& face : mesh.faces) face.component = 0;
    vx_int_array list;
    list.reserve(std::max(mesh.face_count() / 1000, 11));
    int count = 0;
    for (int f = 1; f <= mesh.face_count(); ++f) {
      if (mesh.face(f).component != 0) continue;
      // A non-manifold edge, whose neighbours do not name each other back, separates components.
      flood(mesh, f, ++count, list,
            [&](int g, int k, int h) { return mesh.face(h).component == 0 && is_mutual(mesh, g, k); });
    }
    mesh.components.assign(count, {});
    for (dravel_mesh2cad_component& component : mesh.components) component.flags.set(component_flag::settled);
  });
}

vx_status dravel_mesh2cad_mesh_split_component(dravel_mesh2cad_mesh& mesh, int face) {
  if (face < 1 || face > mesh.face_count()) return VX_ERROR;
  return vx_guard([&] {
    vx_int_array faces;
    // New numbers go in face order, as a scan of the whole mesh would give them.
    collect_unsettled(mesh, face, faces);
    wall_new_ridges(mesh, faces);
    vx_int_array list;
    for (const int f : faces) {
      if (is_settled(mesh, mesh.face(f).component)) continue;
      mesh.components.emplace_back();
      const int c = vx_count(mesh.components);
      flood(mesh, f, c, list, [&](int, int, int h) {
        const int other = mesh.face(h).component;
        return other != c && !is_settled(mesh, other);
      });
      mesh.components[c - 1].flags.set(component_flag::settled);
    }
  });
}

vx_status dravel_mesh2cad_mesh_dump_partition(const dravel_mesh2cad_mesh& mesh) {
  vornix_context* context = context_of(mesh);
  if (!mesh.has(dravel_mesh2cad_mesh_flag::neighbours_built) || !mesh.session || !context) return VX_ERROR;
  return vx_guard([&] {
    vx_mesh_builder dump;
    add_vertices_and_ridges(mesh, dump);
    for (const dravel_mesh2cad_face& face : mesh.faces) {
      dump.add_triangle(face.vertices[0], face.vertices[1], face.vertices[2], face.stamp);
    }
    write_dump(dump, context, "t/partition.mesh");
  });
}

vx_status dravel_mesh2cad_mesh_dump_class(const dravel_mesh2cad_mesh& mesh, uint32_t class_type, const char* path) {
  vornix_context* context = context_of(mesh);
  if (!context || !path) return VX_ERROR;
  return vx_guard([&] {
    vx_mesh_builder dump;
    add_vertices_and_ridges(mesh, dump);
    int written = 0;
    for (const dravel_mesh2cad_face& face : mesh.faces) {
      const dravel_mesh2cad_class* cls = face.owner_class;
      if (!cls || static_cast<uint32_t>(cls->type) != class_type || !face.owns_class()) continue;
      ++written;
      for (const int f : cls->faces) {
        const auto& v = mesh.face(f).vertices;
        dump.add_triangle(v[0], v[1], v[2], written);
      }
    }
    write_dump(dump, context, path);
  });
}
