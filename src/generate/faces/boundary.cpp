/*
 * Builds the starting mesh of a face from its boundary, giving each vertex a local number counted
 * from 1. The edges are numbered first, in order, and the points inside the face after them. The
 * vertex map and the mesh's parameters grow together, so entry n - 1 of both describes local
 * vertex n. Edges meet through a map from corner keys to indices, which must outlive the numbering
 * when origins are recorded.
 */
#include "generate/faces/patch.h"

namespace {

// Answers the vertex's local number.
int append_vertex(kelvra_face& face, int vertex, vec2 uv) {
  face.vertex_map.push_back(vertex);
  face.mesh->uv.push_back(uv);
  return face.mesh->vertex_count();
}

// Edges that meet at a corner of the face share its vertex.
int corner_number(kelvra_face& face, int key, const kelvra_line_vertex& end) {
  if (const int* index = face.corner_vertices->find(key)) return *index + 1;
  // Stores the index that the next line is about to fill, so it must come first. With 7 vertices
  // present it stores 7, the append answers 8, and a later edge finds 7 + 1 = 8. That edge's own
  // parameters for the corner are dropped.
  face.corner_vertices->insert(key, face.mesh->vertex_count());
  return append_vertex(face, end.vertex, end.uv);
}

void kelvra_patch_add_edge_vertices(kelvra_face& face, kelvra_edge& edge) {
  edge.local_numbers.clear();
  edge.local_numbers.push_back(corner_number(face, edge.extremity_keys[0], edge.line.front()));
  for (size_t k = 1; k + 1 < edge.line.size(); ++k) {
    edge.local_numbers.push_back(append_vertex(face, edge.line[k].vertex, edge.line[k].uv));
  }
  edge.local_numbers.push_back(corner_number(face, edge.extremity_keys[1], edge.line.back()));
}

// The detailed assembly: what lets this mesh, once it is a background, be matched with the face's next boundary.
void record_origins(const kelvra_face& face, kelvra_face_local_mesh& mesh) {
  mesh.origins = vx_make<kelvra_boundary_origins>();
  kelvra_boundary_origins& origins = *mesh.origins;
  origins.vertices.resize(mesh.vertex_count());
  origins.segment_edges.reserve(mesh.vertex_count());
  for (const auto [key, index] : *face.corner_vertices) origins.vertices[index].extremity_key = key;
  for (const kelvra_edge& edge : face.edges) {
    const vx_vector<int>& numbers = edge.local_numbers;
    for (int k = 1; k < vx_count(numbers); ++k) {
      origins.segment_edges.set({numbers[k - 1], numbers[k]}, edge.index + 1);
      // Interior vertices only: of four numbers, those at 1 and 2. The two ends keep the corner
      // key set above.
      if (k + 1 < vx_count(numbers)) origins.vertices[numbers[k] - 1] = {edge.index + 1, k};
    }
  }
}

}  // namespace

vx_status kelvra_patch_assemble_boundary(kelvra_face& face) {
  if (face.edges.empty()) return kelvra_patch_wrong_boundary(face);
  face.mesh = vx_make<kelvra_face_local_mesh>();
  face.vertex_map.clear();
  face.corner_vertices = vx_make<vx_int_map>();
  kelvra_face_local_mesh& mesh = *face.mesh;

  for (kelvra_edge& edge : face.edges) kelvra_patch_add_edge_vertices(face, edge);
  // Taken before the points are appended, so it counts edge vertices alone.
  mesh.edge_vertex_count = mesh.vertex_count();
  for (const kelvra_point& point : face.points) append_vertex(face, point.vertex, point.uv);
  mesh.point_vertex_count = vx_count(face.points);

  if (face.flags.any(kelvra_face_flag::island_candidate) || face.model->process->meshflow) record_origins(face, mesh);
  return VX_OK;
}
