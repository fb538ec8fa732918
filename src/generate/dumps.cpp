// Debug files of the meshes under construction.
#include "generate/faces/patch.h"
#include "generate/generate.h"
#include "util/mesh_builder.h"

namespace {

// A quadrilateral that repeats a vertex becomes a triangle, or nothing.
void add_element(vx_mesh_builder& dump, std::span<const int> corners, int tag) {
  // Corner numbers start at 1 here, so the zeros that fill the unused places never match a corner
  // in the search below. Corners 5, 6, 6, 7 keep 5, 6, 7 and give a triangle; 5, 5, 6, 6 keep two
  // and give nothing.
  std::array<int, 4> kept{};
  int count = 0;
  for (const int corner : corners) {
    // A triangle skips the search, so it is written even when it repeats a corner.
    if (corners.size() == 3 || !vx_contains(kept, corner)) kept[count++] = corner;
  }
  if (count == 3) dump.add_triangle(kept[0], kept[1], kept[2], tag);
  if (count == 4) dump.add_quadrangle(kept[0], kept[1], kept[2], kept[3], tag);
}

// ---- The whole model ----

void add_line(vx_mesh_builder& dump, const kelvra_line_entity& entity, int tag) {
  // Starting at the second vertex lets an empty line or one of a single vertex add nothing. Line
  // vertices count from 0 and the dump's from 1, hence the shift.
  for (size_t k = 1; k < entity.line.size(); ++k) {
    dump.add_edge(entity.line[k - 1].vertex + 1, entity.line[k].vertex + 1, tag);
  }
}

void add_edge(vx_mesh_builder& dump, const kelvra_edge& edge) {
  add_line(dump, edge, vx_get(vornix_cad_edge_get_tag, edge.handle));
}

void add_face(vx_mesh_builder& dump, const kelvra_face& face, bool tagged) {
  if (!face.mesh) return;
  const int tag = tagged ? vx_get(vornix_cad_face_get_tag, face.handle) : 0;
  // The element is a copy on purpose: its corners are renumbered in place below, and the mesh must
  // keep its local numbers.
  for (kelvra_local_element element : face.mesh->active_elements()) {
    const std::span corners(element.vertices.data(), element.kind);
    // Goes from a local number, counted from 1, through the model's index, counted from 0, to the
    // dump's number. Corner 3 reads vertex_map[2]; if that holds 41, the dump gets 42.
    for (int& corner : corners) corner = face.vertex_map[corner - 1] + 1;
    add_element(dump, corners, tag);
  }
}

// Taken by value because the corners are shifted in place, which must not reach the model.
void add_polygon(vx_mesh_builder& dump, kelvra_polygonal_face polygon, bool tagged) {
  const std::span corners(polygon.vertices.data(), polygon.side_count);
  for (int& corner : corners) ++corner;
  add_element(dump, corners, tagged ? polygon.id : 0);
}

enum class dump_subject { everything, groups };

vx_status dump_model(const kelvra_cad_model& model, const char* name, dump_subject subject) {
  const bool everything = subject == dump_subject::everything;
  const auto bounds_group = [](const kelvra_edge* use) { return use->flags.any(kelvra_edge_flag::bounds_group); };
  vx_mesh_builder dump;
  // Every model vertex goes in, used or not and in table order, so that index plus 1 is its number
  // in the dump.
  for (const vec3 xyz : model.vertices.xyz) dump.add_vertex(xyz);
  for (const kelvra_face& face : model.faces) {
    // For groups, a face outside them is still drawn, but with tag 0. Curves differ: one without a
    // use that bounds a group is left out altogether.
    add_face(dump, face, everything || face.flags.any(kelvra_face_flag::in_group));
  }
  for (const kelvra_polygonal_face& polygon : model.polygonal_faces) add_polygon(dump, polygon, everything);
  for (const kelvra_wire& wire : model.wires) add_line(dump, wire, 0);
  for (const kelvra_curve& curve : model.edge_curves()) {
    if (everything) {
      // One use stands for the whole curve, so a curve shared by several faces is drawn once.
      add_edge(dump, *curve.uses.front());
    } else if (std::ranges::any_of(curve.uses, bounds_group)) {
      add_edge(dump, *curve.uses.back());
    }
  }
  return dump.write(model.process->context, vx_format("%s.mesh", name));
}

// ---- One face ----

vx_mesh_builder parametric_vertices(const kelvra_face& face) {
  vx_mesh_builder dump;
  // The order of the local mesh is kept, so local numbers serve as dump numbers without a shift.
  for (const vec2 uv : face.mesh->uv) dump.add_vertex(uv);
  return dump;
}

void add_local_elements(vx_mesh_builder& dump, const kelvra_face& face) {
  for (const kelvra_local_element& element : face.mesh->active_elements()) {
    add_element(dump, std::span(element.vertices.data(), element.kind), 0);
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
  vx_mesh_builder dump = parametric_vertices(face);
  // Reads the local numbers that kelvra_patch_assemble_boundary leaves on the edges, so it has to
  // run after it.
  for (const kelvra_edge& edge : face.edges) {
    const vx_vector<int>& numbers = edge.local_numbers;
    for (size_t k = 1; k < numbers.size(); ++k) dump.add_edge(numbers[k - 1], numbers[k], edge.id);
  }
  // The face mesh dump uses the same pattern for its flat file, so only the prefix keeps the two
  // apart. Prefix bdr.1 and id 42 give bdr.1.uv.00042.mesh.
  return dump.write(face.model->process->context, vx_format("%s.uv.%05ld.mesh", prefix, face.id));
}

vx_status kelvra_patch_dump_face_mesh(const kelvra_face& face, const vx_string& prefix) {
  vornix_context* context = face.model->process->context;
  vx_mesh_builder flat = parametric_vertices(face);
  add_local_elements(flat, face);
  VX_TRY(flat.write(context, vx_format("%s.uv.%05ld.mesh", prefix, face.id)));

  vx_mesh_builder spatial;
  // The vertex map has one entry for each local vertex, in the same order as the parameters, so
  // the same elements fit both files. New vertices must already be in the model's table.
  for (const int vertex : face.vertex_map) spatial.add_vertex(face.model->vertices.xyz[vertex]);
  add_local_elements(spatial, face);
  return spatial.write(context, vx_format("%s.xyz.%05ld.mesh", prefix, face.id));
}
