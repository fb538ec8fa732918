/*
 * Flattens a sized and meshed CAD model into one list of triangles and one of segments, then
 * writes both into a core-library mesh. The walker first collects everything in its own vectors,
 * translating the local vertices of each face into model vertices, and fill then sets the counts
 * and copies the numbers. Since the walk ends before the mesh is touched, a model that is refused
 * leaves the mesh unchanged. The purpose decides whether tags are read and whether CAD edges are
 * added.
 */
#include "proximity/input_mesh.h"

#include <array>

#include "util/cad_access.h"

namespace {

enum class mesh_purpose { volume, surface };

// Borrows the model, which must outlive it. A tag of 0 stands for untagged and is not written to
// the mesh.
struct surface_walker {
  const kelvra_cad_model& model;
  mesh_purpose purpose;
  vx_vector<std::array<int32_t, 4>> triangles;  // three vertices from 1, then the tag
  vx_vector<std::array<int32_t, 3>> edges;      // two vertices from 1, then the tag

  // Corners are indices into the vertex table. A triangle with a repeated vertex is left out.
  void add_distinct(int a, int b, int c, int tag) {
    // Distinct local vertices can map to one model vertex: corners 4, 4, 7 enclose nothing and are
    // dropped, while 4, 5, 7 are stored as 5, 6, 8.
    if (a != b && b != c && c != a) triangles.push_back({a + 1, b + 1, c + 1, tag});
  }

  vx_status add_face(const kelvra_face& face) {
    if (!face.mesh) return VX_ERROR;
    const int tag = purpose == mesh_purpose::surface ? vx_get(vornix_cad_face_get_tag, face.handle) : 0;
    const bool reversed = face.orientation < 0;
    const int vertex_count = vx_count(face.vertex_map);
    // The inactive elements lie outside the face and may refer to the corners of the mesher's box.
    for (const kelvra_local_element& element : face.mesh->active_elements()) {
      std::array<int, 4> v{};
      // The kind serves as the number of corners, so it must not exceed the four slots of `v`.
      for (int k = 0; k < element.kind; ++k) {
        const int local = element.vertices[k];
        // Local vertices count from 1 and the map from 0; a number outside the map is refused
        // before it is used as an index.
        if (local < 1 || local > vertex_count) return VX_ERROR;
        v[k] = face.vertex_map[local - 1];
      }
      if (element.kind == 3) {
        reversed ? add_distinct(v[2], v[1], v[0], tag) : add_distinct(v[0], v[1], v[2], tag);
      } else if (reversed) {
        // Reading the corners backwards turns the normal round. The quadrilateral is cut along the
        // diagonal from v[0] to v[2] in either orientation, and if one half collapses the other is
        // still kept.
        add_distinct(v[2], v[1], v[0], tag);
        add_distinct(v[3], v[2], v[0], tag);
      } else {
        add_distinct(v[0], v[1], v[2], tag);
        add_distinct(v[0], v[2], v[3], tag);
      }
    }
    return VX_OK;
  }

  void add_polygon(const kelvra_polygonal_face& polygon) {
    const int tag = purpose == mesh_purpose::surface ? polygon.id : 0;
    const auto& v = polygon.vertices;
    triangles.push_back({v[0] + 1, v[1] + 1, v[2] + 1, tag});
    if (polygon.side_count == 4) triangles.push_back({v[0] + 1, v[2] + 1, v[3] + 1, tag});
  }

  // Its segments join consecutive vertices of its current discretisation.
  void add_line(const kelvra_line_entity& line, int tag) {
    // Starting at 1 makes a line of n points give n - 1 segments, and an empty one or a single
    // point none.
    for (size_t k = 1; k < line.line.size(); ++k)
      edges.push_back({line.line[k - 1].vertex + 1, line.line[k].vertex + 1, tag});
  }

  // The order here fixes the numbering in the mesh: triangles of faces before those of polygons,
  // segments of wires before those of edges.
  vx_status walk() {
    for (const kelvra_face& face : model.faces) VX_TRY(add_face(face));
    for (const kelvra_polygonal_face& polygon : model.polygonal_faces) add_polygon(polygon);
    for (const kelvra_wire& wire : model.wires) add_line(wire, 0);
    if (purpose == mesh_purpose::surface) {
      for (const kelvra_curve& curve : model.edge_curves()) {
        if (curve.uses.empty()) return VX_ERROR;
        // One use stands for the whole curve, so an edge shared by several faces adds its segments
        // once.
        const kelvra_edge& edge = *curve.uses.front();
        // The CAD tag decides whether the edge is taken, but the number written is the edge's id.
        if (vx_get(vornix_cad_edge_get_tag, edge.handle) != 0) add_line(edge, edge.id);
      }
    }
    return VX_OK;
  }

  // Setter results are not checked: every number written is within the counts set first.
  vx_status fill(vornix_mesh* mesh) const {
    // Every model vertex is written, even one that no triangle or segment uses, so that mesh
    // vertex v + 1 is model vertex v.
    const int n = model.vertices.count();
    VX_TRY(vornix_mesh_set_vertex_count(mesh, n));
    VX_TRY(vornix_mesh_set_edge_count(mesh, vx_count(edges)));
    VX_TRY(vornix_mesh_set_triangle_count(mesh, vx_count(triangles)));
    for (int v = 0; v < n; ++v) vornix_mesh_set_vertex_coordinates(mesh, v + 1, model.vertices.xyz[v].data());
    for (int t = 0; t < vx_count(triangles); ++t) {
      vornix_mesh_set_triangle_vertices(mesh, t + 1, triangles[t].data());
      if (triangles[t][3] != 0) vornix_mesh_set_triangle_tag(mesh, t + 1, triangles[t][3]);
    }
    for (int e = 0; e < vx_count(edges); ++e) {
      vornix_mesh_set_edge_vertices(mesh, e + 1, edges[e].data());
      if (edges[e][2] != 0) vornix_mesh_set_edge_tag(mesh, e + 1, edges[e][2]);
    }
    return VX_OK;
  }
};

vx_status build(const kelvra_cad_model& model, mesh_purpose purpose, vornix_mesh* mesh) {
  if (!mesh) return VX_ERROR;
  return vx_guard([&] {
    surface_walker walker{model, purpose, {}, {}};
    VX_TRY(walker.walk());
    return walker.fill(mesh);
  });
}

}  // namespace

vx_status vx_prox_build_volume_input_mesh(const kelvra_cad_model& model, vornix_mesh* mesh) {
  return build(model, mesh_purpose::volume, mesh);
}

vx_status vx_prox_build_surface_input_mesh(const kelvra_cad_model& model, vornix_mesh* mesh) {
  return build(model, mesh_purpose::surface, mesh);
}
