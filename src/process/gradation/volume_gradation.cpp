// Gradation through the volume: a mesh of the enclosed volume links surface vertices that face each other, and each
// of its edges between two surface vertices that is no surface edge grades sizes across the gap.
#include <algorithm>

#include "process/gradation/neighbours.h"
#include "process/process.h"
#include "util/containers.h"
#include "volume/bridge/entry.h"
#include "vornix/cad.h"
#include "vornix/mesh.h"

namespace {

// The surface and volume meshes of one volume step, deleted with it.
struct volume_meshes {
  vornix_mesh* surface = nullptr;
  vornix_mesh* volume = nullptr;
  vornix_context* volume_context = nullptr;
  // Members still null are skipped, so a return after any step releases just what had been made by
  // then. The volume mesh goes before its context.
  ~volume_meshes() {
    if (surface) vornix_mesh_delete(surface);
    if (volume) vornix_mesh_delete(volume);
    if (volume_context) vornix_context_delete(volume_context);
  }
};

bool distinct(int a, int b, int c) { return a != b && b != c && a != c; }

int32_t face_tag(const kelvra_face& face) {
  int32_t tag = 0;
  vornix_cad_face_get_tag(face.handle, &tag);
  return tag;
}

// The triangles of the face meshes, oriented with their faces, and of the polygonal faces; numbers from 1.
template <class F>
void each_surface_triangle(const kelvra_cad_model& model, F f) {
  // Runs in the same order on each call, which lets the caller count the triangles in one pass and
  // number them in a second.
  for (const kelvra_face& face : model.faces) {
    if (!face.mesh) continue;
    const bool reversed = face.orientation < 0;
    const int32_t tag = face_tag(face);
    const auto emit = [&](int a, int b, int c) {
      // Different local vertices can map to the same model vertex, which leaves a triangle without
      // area.
      if (!distinct(a, b, c)) return;
      // Swapping two corners turns the triangle over: 1, 2, 3 becomes 3, 2, 1.
      if (reversed) std::swap(a, c);
      f(a, b, c, tag);
    };
    for (const kelvra_local_element& e : face.mesh->active_elements()) {
      // Local numbers count from 1 while the map and its values count from 0, hence the shift on
      // either side.
      const auto number = [&](int k) { return face.vertex_map[e.vertices[k] - 1] + 1; };
      emit(number(0), number(1), number(2));
      // A quadrangle is cut along the diagonal between its first and third corners: 1, 2, 3, 4
      // gives 1, 2, 3 and 1, 3, 4.
      if (e.kind == 4) emit(number(0), number(2), number(3));
    }
  }
  for (const kelvra_polygonal_face& p : model.polygonal_faces) {
    f(p.vertices[0] + 1, p.vertices[1] + 1, p.vertices[2] + 1, 0);
    if (p.side_count == 4) f(p.vertices[0] + 1, p.vertices[2] + 1, p.vertices[3] + 1, 0);
  }
}

}  // namespace

vx_status kelvra_gradation_volume_build_mesh(kelvra_cad_model& model, volume_meshes& meshes) {
  meshes.surface = vornix_mesh_new_in_memory(model.process->context);
  if (!meshes.surface) return VX_NO_MEMORY;
  vornix_mesh* mesh = meshes.surface;
  int triangles = 0;
  // The mesh is told its number of triangles before they are filled in, so a first pass just
  // counts them.
  each_surface_triangle(model, [&](int, int, int, int32_t) { ++triangles; });
  const int n = model.vertices.count();
  vornix_mesh_set_vertex_count(mesh, n);
  vornix_mesh_set_triangle_count(mesh, triangles);
  for (int v = 1; v <= n; ++v) {
    vornix_mesh_set_vertex_coordinates(mesh, v, model.vertices.xyz[v - 1].data());
    // The tag carries the model's vertex number through the volume mesher, whose own numbering may
    // differ. Numbers start at 1, which leaves 0 to mean that a vertex is not from the surface.
    vornix_mesh_set_vertex_tag(mesh, v, v);
  }
  int t = 0;
  each_surface_triangle(model, [&](int a, int b, int c, int32_t tag) {
    const int32_t corners[3] = {a, b, c};
    vornix_mesh_set_triangle_vertices(mesh, ++t, corners);
    vornix_mesh_set_triangle_tag(mesh, t, tag);
  });
  return VX_OK;
}

// Gathers every side of the surface in one table, then keeps the tetrahedron edges that are absent
// from it. The second table drops repeats, since neighbouring tetrahedra share edges.
vx_status kelvra_gradation_volume_read_edges(kelvra_cad_model& model, volume_meshes& meshes,
                                             vx_vector<vx_pair>& edges) {
  // A closed triangulated surface has about three edges per vertex.
  vx_pair_hash surface(3 * model.vertices.count());
  for (const kelvra_face& face : model.faces) {
    if (!face.mesh) continue;
    for (const kelvra_local_element& e : face.mesh->active_elements())
      for (int j = 0; j < e.kind; ++j)
        surface.insert_unordered({face.vertex_map[e.vertices[j] - 1] + 1,
                                  face.vertex_map[e.vertices[(j + 1) % e.kind] - 1] + 1});
  }
  for (const kelvra_polygonal_face& p : model.polygonal_faces)
    for (int i = 0; i < p.side_count; ++i)
      surface.insert_unordered({p.vertices[i] + 1, p.vertices[(i + 1) % p.side_count] + 1});
  for (const kelvra_wire& wire : model.wires)
    for (size_t i = 1; i < wire.line.size(); ++i)
      surface.insert_unordered({wire.line[i - 1].vertex + 1, wire.line[i].vertex + 1});
  int32_t tetrahedra = 0;
  VX_TRY(vornix_mesh_get_tetrahedron_count(meshes.volume, &tetrahedra));
  vx_pair_hash volume(tetrahedra);
  for (int32_t t = 1; t <= tetrahedra; ++t) {
    int32_t w[4];
    VX_TRY(vornix_mesh_get_tetrahedron_vertices(meshes.volume, t, w));
    int32_t tags[4];
    for (int i = 0; i < 4; ++i) VX_TRY(vornix_mesh_get_vertex_tag(meshes.volume, w[i], &tags[i]));
    // Four of the six edges, in the tetrahedron's vertex order.
    for (int i = 0; i < 4; ++i) {
      const vx_pair pair{tags[i], tags[(i + 1) % 4]};
      // Tags 5, 0, 9, 7 give the pairs 5-0, 0-9, 9-7 and 7-5. The first two touch a vertex that is
      // not of the surface and are dropped; the others stay unless they are surface edges.
      if (pair.a == 0 || pair.b == 0 || surface.find_unordered(pair) != 0) continue;
      volume.insert_unordered(pair);
    }
  }
  // Cleared this late, the caller's list keeps its old content when an earlier step fails. The
  // pairs go back to numbers from 0, as the vertex table is indexed.
  edges.clear();
  for (const vx_pair& pair : volume) edges.push_back({pair.a - 1, pair.b - 1});
  return VX_OK;
}

// The meshes live as long as this call, so the edges must be copied out before it returns.
vx_status kelvra_gradation_volume_edges(kelvra_cad_model& model, vx_vector<vx_pair>& edges) {
  volume_meshes meshes;
  VX_TRY(kelvra_gradation_volume_build_mesh(model, meshes));
  const int32_t status = kelvra_ovrin_mesh_volume(meshes.surface, &meshes.volume_context, &meshes.volume);
  if (status != 0) return status;  // -1, or -5 when memory ran out
  return kelvra_gradation_volume_read_edges(model, meshes, edges);
}
