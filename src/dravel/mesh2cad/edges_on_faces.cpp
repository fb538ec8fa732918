// Input edges drawn on the faces: a straight edge between two vertices of the faces that runs along a straight chain
// of their sides, theirs or those that the cuts along it made (face_cuts.cpp), stands for that chain, as an input edge
// on one side stands for that side. It is no free edge, which would become a wire of its own, meshed apart from the
// faces that it lies on.
#include "dravel/mesh2cad/mesh2cad.h"

namespace {

using edge_flag = dravel_mesh2cad_edge_flag;
using vertex_flag = dravel_mesh2cad_vertex_flag;

// The vertices that a side of a face joins to each vertex, ascending.
class side_graph {
 public:
  explicit side_graph(const dravel_mesh2cad_mesh& mesh) : starts_(mesh.vertex_count() + 2, 0) {
    for (const dravel_mesh2cad_face& face : mesh.faces) {
      for (const int v : face.vertices) starts_[v + 1] += 2;
    }
    for (size_t v = 1; v < starts_.size(); ++v) starts_[v] += starts_[v - 1];
    neighbours_.resize(starts_.back());
    vx_vector<int> filled(starts_.begin(), starts_.end() - 1);
    for (const dravel_mesh2cad_face& face : mesh.faces) {
      for (int k = 0; k < 3; ++k) {
        const int v = face.vertices[k];
        neighbours_[filled[v]++] = face.vertices[(k + 1) % 3];
        neighbours_[filled[v]++] = face.vertices[(k + 2) % 3];
      }
    }
    for (int v = 1; v <= mesh.vertex_count(); ++v) {
      std::sort(neighbours_.begin() + starts_[v], neighbours_.begin() + starts_[v + 1]);
    }
  }

  std::span<const int> of(int v) const {
    return std::span(neighbours_).subspan(starts_[v], starts_[v + 1] - starts_[v]);
  }

 private:
  vx_vector<int> starts_;  // of each vertex's neighbours, by vertex number; one more at the end
  vx_vector<int> neighbours_;
};

// The sides from one end of the edge to the other, each vertex the nearest one on the edge beyond the last, or none
// when the sides leave the edge before its end.
vx_vector<vx_pair> chain_along(const dravel_mesh2cad_mesh& mesh, const side_graph& sides, vx_pair edge) {
  const dravel_mesh2cad_edge_segment segment(mesh, edge);
  vx_vector<vx_pair> chain;
  if (!(segment.length > 0)) return chain;
  const auto share = [&](int p) { return segment.share(mesh.at(p)); };
  const auto lies_on_edge = [&](int p) { return segment.holds(mesh.at(p)); };
  for (int at = edge.a; at != edge.b;) {
    const double reached = share(at);
    int next = 0;
    for (const int n : sides.of(at)) {
      if (share(n) > reached && lies_on_edge(n) && (next == 0 || share(n) < share(next))) next = n;
    }
    if (next == 0) return {};
    chain.push_back({at, next});
    at = next;
  }
  return chain;
}

// The side takes the input edge's tag and marks, unless it has its own, and counts on its ends as a ridge if it
// becomes one. Only the input edge's own ends, flagged as they were read, end a CAD edge.
void lay_on_side(dravel_mesh2cad_mesh& mesh, const dravel_mesh2cad_edge& input, vx_pair ends) {
  int number = dravel_mesh2cad_mesh_find_edge(mesh, ends);
  if (number == 0) number = dravel_mesh2cad_mesh_add_edge(mesh, ends);
  dravel_mesh2cad_edge& side = mesh.edge(number);
  const bool was_ridge = side.flags.any(edge_flag::ridge);
  side.flags.set(input.flags & vx_flags<edge_flag>(edge_flag::ridge, edge_flag::input_ridge, edge_flag::required));
  if (side.tag == 0) side.tag = input.tag;
  if (side.input_number == 0) side.input_number = input.input_number;
  if (was_ridge || side.flags.none(edge_flag::ridge)) return;
  for (const int end : {ends.a, ends.b}) {
    mesh.vertex(end).flags.set(vertex_flag::ridge);
    ++mesh.vertex(end).ridge_count;
  }
}

// A ridge that its chain stands for no longer counts on its ends.
void stand_down(dravel_mesh2cad_mesh& mesh, dravel_mesh2cad_edge& edge) {
  edge.flags.set(edge_flag::on_faces);
  if (edge.flags.none(edge_flag::ridge)) return;
  edge.flags.clear(edge_flag::ridge);
  for (const int end : {edge.vertices.a, edge.vertices.b}) --mesh.vertex(end).ridge_count;
}

}  // namespace

void dravel_mesh2cad_mesh_lay_edges_on_faces(dravel_mesh2cad_mesh& mesh, const vx_pair_hash& face_sides) {
  vx_unique<side_graph> sides;
  // Laying an edge adds edges, which are sides of faces.
  const int input_edges = mesh.edge_count();
  for (int e = 1; e <= input_edges; ++e) {
    const vx_pair ends = mesh.edge(e).vertices;
    if (face_sides.find_unordered(ends) != 0 || ends.a == ends.b) continue;
    if (!sides) sides = vx_make<side_graph>(mesh);
    if (sides->of(ends.a).empty() || sides->of(ends.b).empty()) continue;
    const vx_vector<vx_pair> chain = chain_along(mesh, *sides, ends);
    if (chain.empty()) continue;
    const dravel_mesh2cad_edge input = mesh.edge(e);
    for (const vx_pair side : chain) lay_on_side(mesh, input, side);
    stand_down(mesh, mesh.edge(e));
  }
}
