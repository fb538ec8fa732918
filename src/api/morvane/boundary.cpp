/*
 * Turns a boundary mesh, given in the parameter plane, into a CAD of one face whose edges follow
 * that boundary. Reading copies vertices and edges into a morvane_boundary, evaluates the surface
 * at each vertex and refuses bad numbers, so that later steps can index without checks. Building
 * cuts the edges into chains between corners, makes a CAD edge from each chain and imposes the
 * chain's vertices on it. Vertex and edge numbers start at 1.
 */
#include "api/morvane/boundary.h"

#include "util/format.h"
#include "util/hash2.h"

namespace {

constexpr int kFaceId = 1;

vx_status invalid_boundary() { return VX_ERROR; }

vx_status read_vertices(const vornix_mesh* mesh, const morvane_parameterisation& surface, morvane_boundary& boundary) {
  int32_t count = 0;
  VX_TRY(vornix_mesh_get_vertex_count(mesh, &count));
  if (count < 1) return invalid_boundary();
  boundary.vertices.resize(count);
  for (int number = 0; auto& [uv, xyz] : boundary.vertices) {
    vec3 given;
    VX_TRY(vornix_mesh_get_vertex_coordinates(mesh, ++number, given.data()));
    uv = {given.x, given.y};
    // Only the position is asked for, so the derivative outputs are null, which a host's function
    // has to accept. The result is stored, and a surface set later does not move it.
    VX_TRY(surface.function(uv.data(), xyz.data(), nullptr, nullptr, nullptr, nullptr, nullptr, surface.data));
    if (!is_finite(uv) || !is_finite(xyz)) return invalid_boundary();
  }
  return VX_OK;
}

vx_status read_edges(const vornix_mesh* mesh, morvane_boundary& boundary) {
  int32_t count = 0;
  VX_TRY(vornix_mesh_get_edge_count(mesh, &count));
  if (count < 1) return invalid_boundary();
  boundary.edges.resize(count);
  for (int number = 0; morvane_boundary_edge & edge : boundary.edges) {
    VX_TRY(vornix_mesh_get_edge_vertices(mesh, ++number, edge.vertices));
    VX_TRY(vornix_mesh_get_edge_tag(mesh, number, &edge.tag));
    const auto [low, high] = std::minmax(edge.vertices[0], edge.vertices[1]);
    // Both ends must lie between 1 and the vertex count, and differ: with 4 vertices, (4, 5) and
    // (2, 2) fail. This needs the vertices to be read first. chain_walker and
    // morvane_boundary::vertex index with these numbers unchecked.
    if (low < 1 || low == high || high > vx_count(boundary.vertices)) return invalid_boundary();
  }
  return VX_OK;
}

// A chain takes the tag and the kind of its last edge.
struct chain {
  // In walking order with both ends, so n edges give n + 1 vertices; a closed loop repeats its
  // first vertex at the end.
  vx_vector<int> vertices;
  int tag = 0;
  bool internal = false;
};

// Cuts a boundary into chains. Their ends are the corners: where the boundary branches or stops, where two tags meet,
// and the first vertex of a loop that has no other.
class chain_walker {
 public:
  explicit chain_walker(const morvane_boundary& boundary) : nodes_(boundary.vertices.size() + 1) {
    for (const morvane_boundary_edge& edge : boundary.edges) {
      const auto [a, b] = edge.vertices;
      attach(a, b, edge.tag);
      attach(b, a, edge.tag);
      if (edge.internal) internal_.insert({a, b});
    }
    // Waits until every edge is attached, for the counts to be final. The |= keeps the corners
    // that a change of tag has already marked.
    for (node& each : nodes_) each.corner |= each.edges_left != 2;
  }

  vx_status split(vx_vector<chain>& chains) {
    // Corners go first, so that each open stretch is walked from an end. What remains is loops
    // without a corner, which the second pass cuts at their lowest-numbered vertex.
    for (const bool from_corners : {true, false}) {
      for (int start = 1; start < vx_count(nodes_); ++start) {
        if (from_corners && !nodes_[start].corner) continue;
        while (nodes_[start].edges_left > 0) VX_TRY(walk(start, chains.emplace_back()));
      }
    }
    return VX_OK;
  }

 private:
  struct node {
    int tag = 0;
    // Falls as chains take edges, whereas a corner once set stays set.
    int edges_left = 0;
    bool corner = false;
  };

  void attach(int vertex, int other, int tag) {
    neighbours_.insert(vertex, {other, tag});
    node& here = nodes_[vertex];
    ++here.edges_left;
    // The first tag other than 0 becomes the vertex's reference. Between two edges, tags 0 and 5
    // make no corner; 5 and 7 do.
    if (here.tag == 0) here.tag = tag;
    if (tag != 0 && tag != here.tag) here.corner = true;
  }

  void detach(int vertex, int other, int tag) {
    neighbours_.remove(vertex, {other, tag});
    --nodes_[vertex].edges_left;
  }

  vx_status walk(int vertex, chain& out) {
    // Marking the start stops the walk when a loop comes back to it: the loop 1, 2, 3 gives 1, 2,
    // 3, 1 or its reverse.
    nodes_[vertex].corner = true;
    out.vertices = {vertex};
    do {
      // An edge that the host repeats is counted twice, but listed once.
      if (neighbours_.row(vertex).empty()) return invalid_boundary();
      const auto [next, tag] = neighbours_.row(vertex).front();
      detach(vertex, next, tag);
      // The far end must forget the edge too, or the walk could turn straight back along it.
      detach(next, vertex, tag);
      out.vertices.push_back(next);
      out.tag = tag;
      out.internal = internal_.contains({vertex, next});
      vertex = next;
    } while (!nodes_[vertex].corner);
    return VX_OK;
  }

  vx_vector<node> nodes_;            // by vertex number
  vx_hash2_int_pair neighbours_{2};  // vertex -> (other end, tag) of its edges that no chain has taken
  vx_edge_hash internal_;
};

vornix_cad_edge* new_polyline(const morvane_boundary& boundary, const chain& chain, vornix_cad_face* face, int id) {
  vx_vector<double> uv(2 * chain.vertices.size()), xyz(3 * chain.vertices.size());
  for (size_t k = 0; k < chain.vertices.size(); ++k) {
    boundary.vertex(chain.vertices[k]).uv.store(&uv[2 * k]);
    boundary.vertex(chain.vertices[k]).xyz.store(&xyz[3 * k]);
  }
  return vx_allocated(vornix_cad_edge_new_newton1(face, id, vx_count(chain.vertices), uv.data(), xyz.data()));
}

vx_status describe_edge(const chain& chain, vornix_cad_edge* edge) {
  VX_TRY(vornix_cad_edge_set_tag(edge, chain.tag));
  // These are boundary vertex numbers, so chains that meet at a corner name the same one.
  VX_TRY(vornix_cad_edge_set_extremities(edge, chain.vertices.front(), chain.vertices.back()));
  VX_TRY(vornix_cad_edge_set_uv_extremities(edge, chain.vertices.front(), chain.vertices.back()));
  VX_TRY(vornix_cad_edge_set_property(edge, VORNIX_EDGE_REQUIRED));
  return chain.internal ? vornix_cad_edge_set_property(edge, VORNIX_EDGE_INTERNAL) : VX_OK;
}

vx_status impose_support_vertices(vornix_dcad* dcad, const vornix_cad_edge* edge) {
  int32_t count = 0;
  const double *t = nullptr, *uv = nullptr, *xyz = nullptr;
  VX_TRY(vornix_cad_edge_get_support_vertices(edge, &count, &t, &uv, &xyz));
  vornix_dcad_edge_discretization* imposed = nullptr;
  VX_TRY(vornix_dcad_get_edge_discretization(dcad, edge, &imposed));
  VX_TRY(vornix_dcad_edge_discretization_set_vertex_count(imposed, count));
  for (int k = 0; k < count; ++k) {
    // The discretisation counts from 1 and the arrays from 0: k = 2 fills vertex 3 from t[2], uv +
    // 4 and xyz + 6.
    VX_TRY(vornix_dcad_edge_discretization_set_vertex_coordinates(imposed, k + 1, t[k], uv + 2 * k, xyz + 3 * k));
  }
  return vornix_dcad_edge_discretization_set_property(imposed, VORNIX_DISCRETIZATION_IMPOSED);
}

}  // namespace

vx_status morvane_read_boundary_mesh(const vornix_mesh* mesh, const morvane_parameterisation& surface,
                                     morvane_boundary& boundary) {
  VX_TRY(read_vertices(mesh, surface, boundary));
  return read_edges(mesh, boundary);
}

vx_status morvane_build_cad(const morvane_boundary& boundary, const morvane_parameterisation& surface, vornix_cad* cad,
                            vornix_dcad* dcad) {
  vx_vector<chain> chains;
  VX_TRY(chain_walker(boundary).split(chains));
  vornix_cad_face* face = vx_allocated(vornix_cad_face_new(cad, kFaceId, surface.function, surface.data));
  for (int id = 0; const chain& each : chains) {
    vornix_cad_edge* edge = new_polyline(boundary, each, face, ++id);
    VX_TRY(describe_edge(each, edge));
    VX_TRY(impose_support_vertices(dcad, edge));
  }
  return VX_OK;
}
