/*
 * Grows the arrays of a mesh record, looks up and adds its edges, gathers the faces around its
 * vertices and measures its box. An edge lives twice, in the array and in a map from its ends to
 * its number; adding one updates both, so a later lookup finds it. The box depends on the flags
 * already set on the edges, so those that are left out must be marked before it is computed.
 */
#include "dravel/mesh2cad/mesh.h"

#include "util/geometry.h"

namespace {

// Capacities grow by a tenth at least, and never by fewer than this.
constexpr int kMinimumGrowth = 11;

// Asks for room only when the present capacity falls short: a full array of 100 that needs one
// more asks for 111, a full one of 200 for 220.
template <class T>
void reserve_more(vx_vector<T>& array, int more) {
  const int capacity = vx_count(array) == 0 && array.capacity() == 0 ? 0 : static_cast<int>(array.capacity());
  const int need = vx_count(array) + std::max(more, 0);
  if (need <= capacity) return;
  array.reserve(std::max(need, capacity + std::max(capacity / 10, kMinimumGrowth)));
}

}  // namespace

void dravel_mesh2cad_mesh_reserve(dravel_mesh2cad_mesh& mesh, int vertices, int edges, int faces, int components) {
  reserve_more(mesh.vertices, vertices);
  reserve_more(mesh.edges, edges);
  reserve_more(mesh.faces, faces);
  reserve_more(mesh.components, components);
  mesh.edge_map.reserve(static_cast<int>(mesh.edges.capacity()));
}

int dravel_mesh2cad_mesh_find_edge(const dravel_mesh2cad_mesh& mesh, vx_pair ends) {
  return mesh.edge_map.get({ends.a, ends.b}, 0);
}

dravel_mesh2cad_vertex_faces dravel_mesh2cad_mesh_vertex_faces(const dravel_mesh2cad_mesh& mesh) {
  dravel_mesh2cad_vertex_faces around;
  // The count for vertex v goes to slot v + 1, so the running sum leaves in slot v the start of
  // its faces. One triangle on vertices 1, 2, 3 gives 0, 0, 1, 2, 3.
  around.first.assign(mesh.vertex_count() + 2, 0);
  for (const dravel_mesh2cad_face& face : mesh.faces) {
    for (const int v : face.vertices) ++around.first[v + 1];
  }
  for (int v = 1; v <= mesh.vertex_count() + 1; ++v) around.first[v] += around.first[v - 1];
  // A separate write position per vertex, because filling advances it while `first` must keep the
  // starts.
  vx_int_array next(around.first.begin(), around.first.end() - 1);
  around.faces.assign(around.first.back(), 0);
  for (int f = 1; f <= mesh.face_count(); ++f) {
    for (const int v : mesh.face(f).vertices) around.faces[next[v]++] = f;
  }
  return around;
}

int dravel_mesh2cad_mesh_add_edge(dravel_mesh2cad_mesh& mesh, vx_pair ends) {
  reserve_more(mesh.edges, 1);
  mesh.edges.push_back({.vertices = ends});
  const int number = mesh.edge_count();
  // Numbers start at 1, which leaves 0 free to mean that no edge was found.
  mesh.edge_map.set({ends.a, ends.b}, number);
  return number;
}

int dravel_mesh2cad_mesh_find_or_add_edge(dravel_mesh2cad_mesh& mesh, vx_pair ends) {
  const int found = dravel_mesh2cad_mesh_find_edge(mesh, ends);
  return found != 0 ? found : dravel_mesh2cad_mesh_add_edge(mesh, ends);
}

namespace {

// Per vertex from 1, whether it is on an edge left out and on no face or other edge; empty when no edge is left out.
vx_vector<bool> held_by_left_out_edges_only(const dravel_mesh2cad_mesh& mesh) {
  const auto left_out = [](const dravel_mesh2cad_edge& edge) {
    return edge.flags.any(dravel_mesh2cad_edge_flag::left_out);
  };
  if (std::ranges::none_of(mesh.edges, left_out)) return {};
  vx_vector<bool> only(mesh.vertex_count() + 1, false), kept(mesh.vertex_count() + 1, false);
  for (const dravel_mesh2cad_face& face : mesh.faces) {
    for (const int v : face.vertices) kept[v] = true;
  }
  for (const dravel_mesh2cad_edge& edge : mesh.edges) {
    for (const int v : {edge.vertices.a, edge.vertices.b}) (left_out(edge) ? only : kept)[v] = true;
  }
  // One face or kept edge is enough to keep a vertex.
  for (int v = 1; v <= mesh.vertex_count(); ++v) only[v] = only[v] && !kept[v];
  return only;
}

}  // namespace

void dravel_mesh2cad_mesh_compute_box(dravel_mesh2cad_mesh& mesh) {
  const vx_vector<bool> left_out = held_by_left_out_edges_only(mesh);
  mesh.box = {};
  for (int v = 1; v <= mesh.vertex_count(); ++v) {
    // A vertex on no edge and no face still counts.
    if (left_out.empty() || !left_out[v]) mesh.box.add(mesh.at(v));
  }
  mesh.extent = mesh.box.extent();
  mesh.size = norm(mesh.extent);
}

double dravel_mesh2cad_triangle_quality(vec3 a, vec3 b, vec3 c) { return kelvra_geom_triangle_quality(a, b, c); }
