// The boundary on which a mesh that is to be subdivided is made: each of its edges spans two of the given ones.
#include "mesh2d/quads/quads.h"
#include "mesh2d/quads/subdivision.h"
#include "util/hash2.h"

namespace {

constexpr int kNoLine = -1;

// The edges of one CAD edge.
using line = vx_vector<kelvra_mesh2d_edge_entry>;

class coarsener {
 public:
  explicit coarsener(kelvra_mesh2d& mesh) : mesh_(mesh), valences_(mesh.vertices.size()) {
    for (const kelvra_mesh2d_edge_entry& edge : mesh.edge_hash) {
      if (edge.index == kNoLine) continue;
      lines_[edge.index].push_back(edge);
      ++valences_[edge.vertex_a];
      ++valences_[edge.vertex_b];
    }
  }

  vx_status run() {
    for (const auto [index, edges] : lines_) {
      VX_TRY(mesh2d_is_degenerate(edges.front().type) ? keep_whole(edges) : halve(edges));
    }
    mesh_.edge_hash = std::move(coarse_);
    return VX_OK;
  }

 private:
  // A loop of two edges, or two edges between the same vertices, would enclose nothing.
  vx_status add_edge(const line& edges, int from, int to, mesh2d_edge_type type, int middle) {
    if (from == to || coarse_.find(from, to) != 0) return VX_ERROR;
    coarse_.find_or_add({from, to, edges.front().tag, type, edges.front().index});
    mesh_.edge_midpoints.insert({from, to}, middle);
    return VX_OK;
  }

  vx_status keep_whole(const line& edges) {
    for (const kelvra_mesh2d_edge_entry& edge : edges) {
      VX_TRY(add_edge(edges, edge.vertex_b, edge.vertex_a, mesh2d_edge_type::degenerate, kMesh2dNoMidpoint));
    }
    return VX_OK;
  }

  // An end of the line. A closed one has none, but must not hold back a vertex that another line needs; else it starts
  // where its first edge does. The line mesher has kept the chords of two segments from there free of crossings, so
  // the coarse edges must be those chords: started one vertex on, they are chords that nothing has checked.
  int start_vertex(const line& edges) const {
    for (const int v : links_.firsts()) {
      if (links_.row(v).size() != 2) return v;
    }
    for (const int v : links_.firsts()) {
      if (valences_[v] > 2) return v;
    }
    return edges.front().vertex_a;
  }

  // The vertex after `current`, coming from `previous`; 0 where the line ends.
  int step(int previous, int current) const {
    const auto neighbours = links_.row(current);
    if (neighbours.size() != 2) return 0;
    return neighbours.front() != previous ? neighbours.front() : *++neighbours.begin();
  }

  // VX_ERROR unless the line is one chain of an even number of edges.
  vx_status halve(const line& edges) {
    links_.clear();
    for (const kelvra_mesh2d_edge_entry& edge : edges) {
      links_.insert(edge.vertex_a, edge.vertex_b);
      links_.insert(edge.vertex_b, edge.vertex_a);
    }
    const bool internal = edges.front().type == mesh2d_edge_type::internal;
    const mesh2d_edge_type type = internal ? mesh2d_edge_type::internal : mesh2d_edge_type::boundary;

    int kept = start_vertex(edges), middle = links_.row(kept).front();
    for (size_t covered = 0; covered < edges.size(); covered += 2) {
      const int reached = middle != 0 ? step(kept, middle) : 0;
      if (reached == 0) return VX_ERROR;
      VX_TRY(add_edge(edges, kept, reached, type, middle));
      mesh_.vertices[middle].flags.set(mesh2d_vertex_flag::held_back);
      kept = reached;
      middle = step(middle, reached);
    }
    return edges.size() % 2 == 0 ? VX_OK : VX_ERROR;
  }

  kelvra_mesh2d& mesh_;
  vx_vector<int> valences_;
  vx_hash_map<int, line> lines_;
  vx_hash2_int_int links_{2};  // within the line at hand
  kelvra_mesh2d_edge_hash coarse_;
};

}  // namespace

vx_status kelvra_mesh2d_full_quad_prepare(kelvra_mesh2d& mesh) {
  if (!mesh.layer_specs.empty()) mesh.boundary_edges_copy = mesh.edge_hash;
  return coarsener(mesh).run();
}
