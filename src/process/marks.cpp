/*
 * Clears, tests and spreads the marks for meshing again, which sit on faces, on the uses of edges
 * and on wires. Edges pass marks to the faces that hold them, and a face passes them to its edges
 * in neighbouring faces through their shared curves.
 */
#include "process/marks.h"

void kelvra_generate_clear_marks(kelvra_cad_model& model) {
  for (kelvra_face& face : model.faces) {
    face.flags.clear(kelvra_face_flag::to_mesh);
    for (kelvra_edge& edge : face.edges) edge.flags.clear(kelvra_edge_flag::remesh);
  }
  for (kelvra_wire& wire : model.wires) wire.flags.clear(kelvra_wire_flag::remesh);
}

bool kelvra_generate_has_marks(const kelvra_cad_model& model) {
  for (const kelvra_face& face : model.faces) {
    if (face.flags.any(kelvra_face_flag::to_mesh)) return true;
    for (const kelvra_edge& edge : face.edges) {
      if (edge.flags.any(kelvra_edge_flag::remesh)) return true;
    }
  }
  for (const kelvra_wire& wire : model.wires) {
    if (wire.flags.any(kelvra_wire_flag::remesh)) return true;
  }
  return false;
}

void kelvra_generate_mark_faces_of_edges(kelvra_cad_model& model) {
  for (const kelvra_curve& curve : model.edge_curves()) {
    for (const kelvra_edge* use : curve.uses) {
      // Relies on the uses of a curve being marked together: the first unmarked one ends the
      // search.
      if (use->flags.none(kelvra_edge_flag::remesh)) break;
      use->face->flags.set(kelvra_face_flag::to_mesh);
    }
  }
}

void kelvra_generate_mark_edges_of_face(kelvra_face& face) {
  for (const kelvra_edge& edge : face.edges) {
    // Going through the curve also marks the uses in other faces, which keeps the marks of a curve
    // alike.
    for (kelvra_edge* use : face.model->curve_of(edge).uses) use->flags.set(kelvra_edge_flag::remesh);
  }
}
