#include "generate/lines/report.h"
#include "util/handles.h"
#include "vornix/mesh.h"

namespace {

using vertex_position = vec3 (*)(const kelvra_dcm_vertex&);

vec3 in_space(const kelvra_dcm_vertex& vertex) { return vertex.xyz; }
vec3 in_parametric_plane(const kelvra_dcm_vertex& vertex) { return {vertex.face_uv.x, vertex.face_uv.y, 0}; }

// The lines are not joined to each other; every edge is tagged with the id of its line.
template <class Lines>
void write_lines(const kelvra_dcm& dcm, const Lines& lines, vertex_position position, const vx_string& file) {
  int vertex_count = 0;
  for (const kelvra_dcm_line& line : lines) vertex_count += line.vertex_count;
  const vx_owned<vornix_mesh> mesh(vx_allocated(vornix_mesh_new_in_memory(dcm.settings.context)));
  vx_tolerate(vornix_mesh_set_vertex_count(mesh.get(), vertex_count));
  vx_tolerate(vornix_mesh_set_edge_count(mesh.get(), vertex_count - vx_count(lines)));

  int vertex = 0, edge = 0;
  const auto add_vertex = [&](int v) {
    vornix_mesh_set_vertex_coordinates(mesh.get(), ++vertex, position(dcm.vertices[v]).data());
  };
  for (const kelvra_dcm_line& line : lines) {
    add_vertex(line.head->start);
    for (const kelvra_dcm_segment& segment : kelvra_dcm_chain(line)) {
      add_vertex(segment.end);
      const int ends[] = {vertex - 1, vertex};
      vornix_mesh_set_edge_vertices(mesh.get(), ++edge, ends);
      vornix_mesh_set_edge_tag(mesh.get(), edge, line.id);
    }
  }
  vornix_mesh_write_mesh(mesh.get(), file.c_str());
}

}  // namespace

void kelvra_dcm_dump(const kelvra_dcm& dcm, const vx_string& prefix) {
  for (int number = 1; number <= vx_count(dcm.faces); ++number) {
    const vx_vector<kelvra_dcm_edge>& uses = dcm.faces[number - 1].uses;
    if (uses.empty()) continue;
    write_lines(dcm, uses, in_space, vx_format("%s.xyz.%05ld.mesh", prefix, number));
    write_lines(dcm, uses, in_parametric_plane, vx_format("%s.uv.%05ld.mesh", prefix, number));
  }
  for (int number = 1; number <= vx_count(dcm.wires); ++number) {
    write_lines(dcm, std::span(&dcm.wires[number - 1], 1), in_space,
                vx_format("%s.wire.xyz.%05ld.mesh", prefix, number));
  }
}
