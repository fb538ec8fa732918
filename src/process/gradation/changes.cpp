// From the sizes that changed to the entities that must be meshed again.
#include "process/gradation/gradation.h"
#include "process/gradation/periodic.h"
#include "process/marks.h"
#include "process/process.h"

namespace {

// Inside a face the third size of a metric lies along the normal, and shapes no element.
enum class vertex_place { in_face, on_line };

// Sizes are compared exactly.
struct size_comparison {
  // The model is held by reference and the earlier sizes as a view, so both must outlive this
  // object. `before` is indexed by the same vertex numbers as the table and must cover every
  // vertex asked about.
  kelvra_cad_model& model;
  std::span<const kelvra_vertex_size> before;

  bool changed(int vertex, vertex_place place) const {
    // A vertex flagged as imposed counts as changed even when its size is identical, so whatever
    // carries it is meshed again.
    if (model.vertices.imposed[vertex]) return true;
    const kelvra_metric &now = model.vertices.sizes[vertex].metric, &old = before[vertex].metric;
    if (!model.params->anisotropic) return now.iso() != old.iso();
    // Turned axes count as a change even when the sizes along them are equal. The third size
    // matters on lines alone, because a curve may run in any direction of the metric.
    return now.axis1 != old.axis1 || now.axis2 != old.axis2 || now.h[0] != old.h[0] || now.h[1] != old.h[1] ||
           (place == vertex_place::on_line && now.h[2] != old.h[2]);
  }

  // The same, recording a change in the model and in the face.
  bool record_change(kelvra_face& face, int vertex, vertex_place place) const {
    if (!changed(vertex, place)) return false;
    model.changed_vertices[vertex] = 1;
    // This counts visits, not distinct vertices: a corner where two edges of the face meet adds
    // two, while its entry in the model is simply set to 1 twice.
    ++face.changed_vertex_count;
    return true;
  }
};

// A face that has boundary vertices only cannot show by its inner sizes that it needs more.
bool may_need_inner_vertices(const kelvra_face& face) {
  const kelvra_cad_model& model = *face.model;
  const kelvra_params& params = *model.params;
  if (model.process->flags.any(kelvra_process_flag::update)) return false;
  // Once there are inner vertices, comparing their sizes is enough, so this guess from the
  // boundary is dropped.
  if (face.mesh->vertex_count() > face.mesh->edge_vertex_count) return false;
  return std::ranges::any_of(face.vertex_map, [&](int vertex) {
    const kelvra_metric& metric = model.vertices.sizes[vertex].metric;
    const float size = params.anisotropic ? std::min(metric.h[0], metric.h[1]) : metric.iso();
    return params.is_refined(size) || model.vertices.imposed[vertex];
  });
}

void mark_interior(const size_comparison& sizes, kelvra_face& face) {
  // Local numbering puts the boundary vertices first, so the inner ones start at
  // `edge_vertex_count`. The loop doesn't stop at the first change, since each one must be
  // recorded and counted.
  for (int local = face.mesh->edge_vertex_count; local < face.mesh->vertex_count(); ++local) {
    if (sizes.record_change(face, face.vertex_map[local], vertex_place::in_face)) {
      face.flags.set(kelvra_face_flag::to_mesh);
    }
  }
  if (may_need_inner_vertices(face)) face.flags.set(kelvra_face_flag::to_mesh);
}

void mark_changed_edges(const size_comparison& sizes, kelvra_face& face) {
  // Flags the edges and not the face: a face whose boundary alone changed leaves here without
  // `to_mesh`.
  for (kelvra_edge& edge : face.edges) {
    for (const kelvra_line_vertex& on_line : edge.line) {
      if (sizes.record_change(face, on_line.vertex, vertex_place::on_line)) edge.flags.set(kelvra_edge_flag::remesh);
    }
  }
}

void mark_face(const size_comparison& sizes, kelvra_face& face) {
  // With meshflow the face is marked without comparing sizes. Its count of changed vertices keeps
  // its former value and its edges aren't looked at.
  if (face.model->process->meshflow) {
    face.flags.set(kelvra_face_flag::to_mesh);
    return;
  }
  // Must precede both calls below, which add to it.
  face.changed_vertex_count = 0;
  if (face.mesh) mark_interior(sizes, face);
  mark_changed_edges(sizes, face);
}

void mark_wire(const size_comparison& sizes, kelvra_wire& wire) {
  // Uses the plain comparison, so a vertex that changed on a wire isn't entered in
  // `changed_vertices` on the wire's account.
  const auto changed = [&](const kelvra_line_vertex& at) { return sizes.changed(at.vertex, vertex_place::on_line); };
  if (std::ranges::any_of(wire.line, changed)) wire.flags.set(kelvra_wire_flag::remesh);
}

}  // namespace

void kelvra_gradation_mark_changes(kelvra_cad_model& model, std::span<const kelvra_vertex_size> before) {
  const size_comparison sizes{model, before};
  // Cleared and sized to the table before the faces are visited, as `record_change` writes into it
  // by vertex number.
  model.changed_vertices.assign(model.vertices.count(), 0);
  for (kelvra_face& face : model.faces) mark_face(sizes, face);
  for (kelvra_wire& wire : model.wires) mark_wire(sizes, wire);
  kelvra_generate_mark_missing_faces(model);
  kelvra_generate_mark_faces_of_edges(model);
  // Comes last, because it copies marks to the periodic images; a mark set after it would be
  // missing on them.
  kelvra_periodic_propagate_marks(model);
}
