// Brings the line mesher's lines into the CAD model. New vertices are appended to the vertex table; those that they
// replace stay there, unused, until the table is compacted.
#include "generate/lines/dcm.h"
#include "generate/stages.h"

namespace {

// Relies on the line mesher keeping its faces, and the uses within each, in the same order as the
// model's faces and their edges.
const kelvra_dcm_edge& line_of(const kelvra_dcm& dcm, const kelvra_edge& edge) {
  return dcm.faces[edge.face->index].uses[edge.index];
}

// Visits the vertices of a line from its start, with their positions.
template <class Visit>
void for_each_vertex(const kelvra_dcm& dcm, const kelvra_dcm_line& line, Visit visit) {
  // The start is visited on its own and then the end of each segment, so 4 segments give positions
  // 0 to 4.
  int position = 0;
  visit(position, dcm.vertices[line.head->start]);
  for (const kelvra_dcm_segment& segment : kelvra_dcm_chain(line)) visit(++position, dcm.vertices[segment.end]);
}

void copy_parameters(const kelvra_dcm& dcm, const kelvra_dcm_line& line, double length_ratio,
                     kelvra_line_entity& entity) {
  // Clearing drops the old vertex numbers, so whoever needs them must read them before. The new
  // entries have no valid number until create_vertices or share_vertices runs.
  entity.line.clear();
  entity.line.reserve(line.vertex_count);
  for_each_vertex(dcm, line, [&](int, const kelvra_dcm_vertex& vertex) {
    entity.line.push_back({vertex.t, vertex.face_uv, vertex.arc * length_ratio});
  });
  // The last length is set to that of the support itself, so that rounding in the scaled arcs does
  // not show at the end.
  entity.line.back().length = entity.support.length();
}

void copy_coordinates(const kelvra_dcm& dcm, const kelvra_dcm_line& line, const kelvra_line_entity& entity,
                      kelvra_vertex_table& table) {
  for_each_vertex(dcm, line,
                  [&](int k, const kelvra_dcm_vertex& vertex) { table.xyz[entity.line[k].vertex] = vertex.xyz; });
}

// The ends keep the model's existing vertices and only the inner ones are new: a line of 5
// vertices adds 3 to the table, a line of 2 adds none.
void create_vertices(kelvra_line_entity& entity, kelvra_vertex_table& table) {
  entity.line.front().vertex = entity.end_vertices[0];
  entity.line.back().vertex = entity.end_vertices[1];
  for (size_t k = 1; k + 1 < entity.line.size(); ++k) entity.line[k].vertex = table.add();
}

// Both lines must have the same number of vertices. For uses that run in opposite directions the
// numbers are mirrored: with 4 vertices, the first takes the number of the reference's last.
void share_vertices(const kelvra_edge& reference, kelvra_edge& use) {
  const bool same_way = use.coorientation == reference.coorientation;
  const size_t last = use.line.size() - 1;
  for (size_t k = 0; k <= last; ++k) use.line[k].vertex = reference.line[same_way ? k : last - k].vertex;
}

// The triangles that use these vertices cannot be kept.
void retire_vertices(kelvra_cad_model& model, const kelvra_edge& edge) {
  for (const kelvra_line_vertex& old : edge.line) {
    // Vertices numbered beyond the list, such as those added since it was sized, are not marked.
    if (old.vertex < vx_count(model.changed_vertices)) model.changed_vertices[old.vertex] = 1;
  }
}

void import_edge(kelvra_process& process, const kelvra_curve& curve) {
  const kelvra_dcm& dcm = *process.dcm;
  const auto changed = [&](const kelvra_edge* use) { return line_of(dcm, *use).to_mesh; };
  // One changed use is enough to import the whole curve, because its uses share their vertices and
  // must be replaced together.
  if (std::ranges::none_of(curve.uses, changed)) return;

  for (kelvra_edge* use : curve.uses) {
    if (use->flags.none(kelvra_edge_flag::remesh)) {
      kelvra_say(process, "The edge of id %ld has been rediscretized for correction or intersection purpose | %ld\n",
                 use->id, process.pass);
      use->flags.set(kelvra_edge_flag::remesh);
    }
    const kelvra_dcm_edge& line = line_of(dcm, *use);
    // Must precede copy_parameters, which clears the line that this reads.
    retire_vertices(process.model, *use);
    copy_parameters(dcm, line, line.length_ratio, *use);
    use->group_orientation = line.reference_side;
    // The first use creates the vertices and the others take theirs from it, so it has to be
    // handled first, as it is in this loop.
    if (use == curve.uses.front()) {
      create_vertices(*use, process.model.vertices);
    } else {
      share_vertices(*curve.uses.front(), *use);
    }
    // Coordinates come from the chosen use, and can only be written once the line has its vertex
    // numbers.
    if (line.chosen) copy_coordinates(dcm, line, *use, process.model.vertices);
  }
}

}  // namespace

void kelvra_generate_import_lineic_mesh(kelvra_process& process) {
  kelvra_cad_model& model = process.model;
  const kelvra_dcm& dcm = *process.dcm;
  for (const kelvra_curve& curve : model.edge_curves()) import_edge(process, curve);

  for (size_t i = 0; i < model.wires.size(); ++i) {
    kelvra_wire& wire = model.wires[i];
    if (wire.flags.none(kelvra_wire_flag::remesh)) continue;
    // A wire has no other uses to share vertices with, and its arcs are taken unscaled, hence the
    // ratio of 1.
    copy_parameters(dcm, dcm.wires[i], 1, wire);
    create_vertices(wire, model.vertices);
    copy_coordinates(dcm, dcm.wires[i], wire, model.vertices);
  }
}
