// Debug files of the meshes under construction.
#include "generate/faces/patch.h"
#include "generate/generate.h"
#include "util/handles.h"

namespace {

// Collects entities, whose vertices are numbered from 1, and writes them through the core library.
class mesh_dump {
 public:
  void add_vertex(vec3 xyz) { vertices_.push_back(xyz); }
  void add_edge(int a, int b, int tag) { edges_.push_back({{a, b}, tag}); }

  // A quadrilateral that repeats a vertex becomes a triangle, or nothing.
  void add_element(std::span<const int> corners, int tag) {
    entity element{{}, tag};
    size_t count = 0;
    for (const int corner : corners) {
      if (corners.size() == 3 || !vx_contains(element.vertices, corner)) element.vertices[count++] = corner;
    }
    if (count >= 3) (count == 3 ? triangles_ : quadrangles_).push_back(element);
  }

  vx_status write(vornix_context* context, const vx_string& path) const {
    const vx_owned<vornix_mesh> owner(vx_allocated(vornix_mesh_new_in_memory(context)));
    vornix_mesh* mesh = owner.get();
    VX_TRY(vornix_mesh_set_vertex_count(mesh, vx_count(vertices_)));
    for (int i = 0; i < vx_count(vertices_); ++i) {
      VX_TRY(vornix_mesh_set_vertex_coordinates(mesh, i + 1, vertices_[i].data()));
    }
    VX_TRY(fill(mesh, edges_, vornix_mesh_set_edge_count, vornix_mesh_set_edge_vertices, vornix_mesh_set_edge_tag));
    VX_TRY(fill(mesh, triangles_, vornix_mesh_set_triangle_count, vornix_mesh_set_triangle_vertices,
                vornix_mesh_set_triangle_tag));
    VX_TRY(fill(mesh, quadrangles_, vornix_mesh_set_quadrangle_count, vornix_mesh_set_quadrangle_vertices,
                vornix_mesh_set_quadrangle_tag));
    return vornix_mesh_write_mesh(mesh, path.c_str());
  }

 private:
  struct entity {
    std::array<int32_t, 4> vertices;
    int32_t tag;
  };

  static vx_status fill(vornix_mesh* mesh, const vx_vector<entity>& entities, auto set_count, auto set_vertices,
                        auto set_tag) {
    VX_TRY(set_count(mesh, vx_count(entities)));
    for (int i = 0; i < vx_count(entities); ++i) {
      VX_TRY(set_vertices(mesh, i + 1, entities[i].vertices.data()));
      VX_TRY(set_tag(mesh, i + 1, entities[i].tag));
    }
    return VX_OK;
  }

  vx_vector<vec3> vertices_;
  vx_vector<entity> edges_, triangles_, quadrangles_;
};

// ---- The whole model ----

void add_line(mesh_dump& dump, const kelvra_line_entity& entity, int tag) {
  for (size_t k = 1; k < entity.line.size(); ++k) {
    dump.add_edge(entity.line[k - 1].vertex + 1, entity.line[k].vertex + 1, tag);
  }
}

void add_edge(mesh_dump& dump, const kelvra_edge& edge) {
  int32_t tag = 0;
  vornix_cad_edge_get_tag(edge.handle, &tag);
  add_line(dump, edge, tag);
}

void add_face(mesh_dump& dump, const kelvra_face& face, bool tagged) {
  if (!face.mesh) return;
  int32_t tag = 0;
  if (tagged) vornix_cad_face_get_tag(face.handle, &tag);
  for (kelvra_local_element element : face.mesh->active_elements()) {
    const std::span corners(element.vertices.data(), element.kind);
    for (int& corner : corners) corner = face.vertex_map[corner - 1] + 1;
    dump.add_element(corners, tag);
  }
}

void add_polygon(mesh_dump& dump, kelvra_polygonal_face polygon, bool tagged) {
  const std::span corners(polygon.vertices.data(), polygon.side_count);
  for (int& corner : corners) ++corner;
  dump.add_element(corners, tagged ? polygon.id : 0);
}

enum class dump_subject { everything, groups };

vx_status dump_model(const kelvra_cad_model& model, const char* name, dump_subject subject) {
  const bool everything = subject == dump_subject::everything;
  const auto bounds_group = [](const kelvra_edge* use) { return use->flags.any(kelvra_edge_flag::bounds_group); };
  mesh_dump dump;
  for (const vec3 xyz : model.vertices.xyz) dump.add_vertex(xyz);
  for (const kelvra_face& face : model.faces)
    add_face(dump, face, everything || face.flags.any(kelvra_face_flag::in_group));
  for (const kelvra_polygonal_face& polygon : model.polygonal_faces) add_polygon(dump, polygon, everything);
  for (const kelvra_wire& wire : model.wires) add_line(dump, wire, 0);
  for (const kelvra_curve& curve : model.edge_curves()) {
    if (everything) {
      add_edge(dump, *curve.uses.front());
    } else if (std::ranges::any_of(curve.uses, bounds_group)) {
      add_edge(dump, *curve.uses.back());
    }
  }
  return dump.write(model.process->context, vx_format("%s.mesh", name));
}

// ---- One face ----

mesh_dump parametric_vertices(const kelvra_face& face) {
  mesh_dump dump;
  for (const vec2 uv : face.mesh->uv) dump.add_vertex({uv.x, uv.y, 0});
  return dump;
}

void add_local_elements(mesh_dump& dump, const kelvra_face& face) {
  for (const kelvra_local_element& element : face.mesh->active_elements()) {
    dump.add_element(std::span(element.vertices.data(), element.kind), 0);
  }
}

}  // namespace

vx_status kelvra_generate_dump_mesh(const kelvra_cad_model& model, const char* name) {
  return name ? dump_model(model, name, dump_subject::everything) : VX_ERROR;
}

vx_status kelvra_generate_dump_hyperpatches(const kelvra_cad_model& model) {
  return dump_model(model, "hyperpatches", dump_subject::groups);
}

vx_status kelvra_patch_dump_boundary(const kelvra_face& face, const vx_string& prefix) {
  mesh_dump dump = parametric_vertices(face);
  for (const kelvra_edge& edge : face.edges) {
    const vx_vector<int>& numbers = edge.local_numbers;
    for (size_t k = 1; k < numbers.size(); ++k) dump.add_edge(numbers[k - 1], numbers[k], edge.id);
  }
  return dump.write(face.model->process->context, vx_format("%s.uv.%05ld.mesh", prefix, face.id));
}

vx_status kelvra_patch_dump_face_mesh(const kelvra_face& face, const vx_string& prefix) {
  vornix_context* context = face.model->process->context;
  mesh_dump flat = parametric_vertices(face);
  add_local_elements(flat, face);
  VX_TRY(flat.write(context, vx_format("%s.uv.%05ld.mesh", prefix, face.id)));

  mesh_dump spatial;
  for (const int vertex : face.vertex_map) spatial.add_vertex(face.model->vertices.xyz[vertex]);
  add_local_elements(spatial, face);
  return spatial.write(context, vx_format("%s.xyz.%05ld.mesh", prefix, face.id));
}
