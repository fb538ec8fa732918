/*
 * Writes the lines as they stand to mesh files: a face's edges go once in space and once in its
 * parametric plane, a wire in space only.
 */
#include "generate/lines/report.h"
#include "util/mesh_builder.h"

namespace {

using vertex_position = vec3 (*)(const kelvra_dcm_vertex&);

vec3 in_space(const kelvra_dcm_vertex& vertex) { return vertex.xyz; }
vec3 in_parametric_plane(const kelvra_dcm_vertex& vertex) { return {vertex.face_uv.x, vertex.face_uv.y, 0}; }

// The lines are not joined to each other; every edge is tagged with the id of its line.
template <class Lines>
void write_lines(const kelvra_dcm& dcm, const Lines& lines, vertex_position position, const vx_string& file) {
  vx_mesh_builder dump;
  for (const kelvra_dcm_line& line : lines) {
    // The chain below yields only segment ends, so the line's start goes in first.
    dump.add_vertex(position(dcm.vertices[line.head->start]));
    for (const kelvra_dcm_segment& segment : kelvra_dcm_chain(line)) {
      // A line's vertices are added in a row, so the previous one is `end - 1`: an `end` of 7
      // gives the edge 6-7.
      const int end = dump.add_vertex(position(dcm.vertices[segment.end]));
      dump.add_edge(end - 1, end, line.id);
    }
  }
  vx_tolerate(dump.write(dcm.settings.context, file));
}

}  // namespace

void kelvra_dcm_dump(const kelvra_dcm& dcm, const vx_string& prefix) {
  for (int number = 1; number <= vx_count(dcm.faces); ++number) {
    const vx_vector<kelvra_dcm_edge>& uses = dcm.faces[number - 1].uses;
    // Skipped faces still use up their number, which leaves gaps in the file names.
    if (uses.empty()) continue;
    write_lines(dcm, uses, in_space, vx_format("%s.xyz.%05ld.mesh", prefix, number));
    write_lines(dcm, uses, in_parametric_plane, vx_format("%s.uv.%05ld.mesh", prefix, number));
  }
  for (int number = 1; number <= vx_count(dcm.wires); ++number) {
    // A span of one wire gives each wire its own file.
    write_lines(dcm, std::span(&dcm.wires[number - 1], 1), in_space,
                vx_format("%s.wire.xyz.%05ld.mesh", prefix, number));
  }
}
