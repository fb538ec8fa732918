// Face neighbours, the graph of the free edges and the graph of the face edges.
#include "dravel/mesh2cad/mesh2cad.h"

namespace {

using mesh_flag = dravel_mesh2cad_mesh_flag;

// A side -> the (face, local edge) uses of it.
using side_uses = vx_hash2<vx_unordered_pair, vx_pair>;

constexpr int kSideUseSubBuckets = 2;
constexpr int kFreeEdgeSubBuckets = 2;
constexpr int kVertexGraphSubBuckets = 10;
// Below this many face sides the side hash keeps a small fixed size.
constexpr int kLargeSideCount = 33;
constexpr int kSmallSideBuckets = 11;

int side_buckets(int faces) {
  const int sides = 2 * faces;
  return sides >= kLargeSideCount ? sides / 3 : kSmallSideBuckets;
}

side_uses collect_side_uses(const dravel_mesh2cad_mesh& mesh) {
  const int buckets = side_buckets(mesh.face_count());
  side_uses uses(kSideUseSubBuckets, buckets, 2 * (buckets * 3 / 2));
  for (int f = 1; f <= mesh.face_count(); ++f) {
    const dravel_mesh2cad_face& face = mesh.face(f);
    for (int k = 1; k <= 3; ++k) {
      const vx_pair side = face.edge(k);
      uses.insert({side.a, side.b}, {f, k});
    }
  }
  return uses;
}

// Each use sees the next one across the side, the last the first. Answers whether the side is non-manifold.
bool link_ring(dravel_mesh2cad_mesh& mesh, const side_uses::row_view& ring) {
  const vx_vector<vx_pair> members = ring.copy();
  if (members.size() < 2) return false;
  for (size_t i = 0; i < members.size(); ++i) {
    const vx_pair use = members[i], next = members[(i + 1) % members.size()];
    dravel_mesh2cad_face& face = mesh.face(use.a);
    face.neighbours[use.b - 1] = next.a;
    face.neighbour_edges[use.b - 1] = next.b;
  }
  return members.size() >= 3;
}

void insert_both_ways(vx_hash2_int_int& graph, vx_pair edge) {
  graph.insert(edge.a, edge.b);
  graph.insert(edge.b, edge.a);
}

}  // namespace

vx_status dravel_mesh2cad_mesh_build_neighbours(dravel_mesh2cad_mesh& mesh) {
  if (!mesh.session) return VX_ERROR;
  for (dravel_mesh2cad_face& face : mesh.faces) face.neighbours = face.neighbour_edges = {};
  const side_uses uses = collect_side_uses(mesh);
  int non_manifold = 0;
  for (int row = 1; row <= uses.row_count(); ++row) non_manifold += link_ring(mesh, uses.row_at(row));
  if (mesh.is_top_level() && non_manifold > 0) dravel_info(*mesh.session, 30, "non manifold geometry detected\n");
  mesh.flags.set(mesh_flag::neighbours_built);
  return VX_OK;
}

vx_status dravel_mesh2cad_mesh_build_free_edge_graph(dravel_mesh2cad_mesh& mesh) {
  if (!mesh.has(mesh_flag::neighbours_built) || !mesh.input) return VX_ERROR;
  if (mesh.edges.empty()) return VX_OK;
  vx_pair_hash face_sides(mesh.edge_count());
  for (const dravel_mesh2cad_face& face : mesh.faces) {
    for (int k = 1; k <= 3; ++k) face_sides.insert_unordered(face.edge(k));
  }
  // The discrete definitions of a hybrid CAD give their own segments on faces.
  if (!mesh.has(dravel_mesh2cad_import_option::hybrid)) {
    dravel_mesh2cad_mesh_cut_faces_along_edges(mesh, face_sides);
    dravel_mesh2cad_mesh_lay_edges_on_faces(mesh, face_sides);
  }
  mesh.free_edge_graph = vx_hash2_int_int(kFreeEdgeSubBuckets, mesh.edge_count(), 2 * mesh.edge_count());
  mesh.free_edge_count = 0;
  for (dravel_mesh2cad_edge& edge : mesh.edges) {
    if (face_sides.find_unordered(edge.vertices) != 0 || edge.flags.any(dravel_mesh2cad_edge_flag::on_faces)) continue;
    // The result writes no mesh edge of a wire without a tag: such an edge would leave only its vertices there.
    if (edge.tag == 0 && mesh.has(dravel_mesh2cad_import_option::leave_out_untagged_lines)) {
      edge.flags.set(dravel_mesh2cad_edge_flag::left_out);
      continue;
    }
    ++mesh.free_edge_count;
    insert_both_ways(mesh.free_edge_graph, edge.vertices);
  }
  mesh.free_edge_vertex_count = mesh.free_edge_graph.row_count();
  return VX_OK;
}

vx_status dravel_mesh2cad_mesh_build_vertex_graph(dravel_mesh2cad_mesh& mesh) {
  if (mesh.has(mesh_flag::vertex_graph_built)) return VX_OK;
  if (!mesh.has(mesh_flag::neighbours_built)) return VX_ERROR;
  if (mesh.vertices.empty()) return VX_NO_MEMORY;
  const int n = mesh.vertex_count();
  mesh.vertex_graph = vx_hash2_int_int(kVertexGraphSubBuckets, n, kVertexGraphSubBuckets * n);
  for (int f = 1; f <= mesh.face_count(); ++f) {
    const dravel_mesh2cad_face& face = mesh.face(f);
    for (int k = 1; k <= 3; ++k) {
      const int g = face.neighbour(k);
      if (g == 0 || g > f) insert_both_ways(mesh.vertex_graph, face.edge(k));
    }
  }
  mesh.flags.set(mesh_flag::vertex_graph_built);
  return VX_OK;
}
