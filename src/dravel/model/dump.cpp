/*
 * Writes the curves and wires of a model as line meshes, or traces the identities behind them. The
 * mesh writer walks each face and passes its curves through one shared polyline routine, once with
 * the points in space and once with those in the parameter plane. The vertices at the ends carry
 * point slots as tags, so ends that share a slot can be matched in the output, and the edges carry
 * a number that leads back to the curve, face or wire. Both entry points only read the model.
 */
#include "dravel/model/dump.h"

#include "util/mesh_builder.h"

namespace {

// The end vertices are tagged with their slot of the given kind.
template <class Line, class Position>
void add_polyline(vx_mesh_builder& mesh, const Line& line, Position position, int dravel_curve_end::*slot, int tag) {
  // Indices run over the live range: with `first` 3 and `last` 5 three vertices and two edges are
  // written, and an empty line writes nothing.
  for (int i = line.first; i <= line.last; ++i) {
    // Inner points get tag 0. A line of one point gets the slot of its finish, as `last` is tested
    // first.
    const int end_tag = i == line.last ? line.ends[1].*slot : i == line.first ? line.ends[0].*slot : 0;
    const int vertex = mesh.add_vertex(line.points[i].*position, end_tag);
    if (i > line.first) mesh.add_edge(vertex - 1, vertex, tag);
  }
}

void add_in_space(vx_mesh_builder& mesh, const auto& line, int tag) {
  using point = typename decltype(line.points)::value_type;
  add_polyline(mesh, line, &point::xyz, &dravel_curve_end::global_point, tag);
}

// The index is shifted by one so that curve 0 can carry a sign: it gives 1, or -1 when its edge is
// reversed. 0 is left for removed curves and those without an edge.
int signed_number(const dravel_curve& curve) {
  if (!curve.is_live() || !curve.cad_edge) return 0;
  const bool reversed = vx_get(vornix_cad_edge_get_orientation, curve.cad_edge.get()) == VORNIX_ORIENTATION_REVERSED;
  return (reversed ? -1 : 1) * (curve.index + 1);
}

void write_face(const dravel_face& face, const vx_string& base) {
  vx_mesh_builder space, plane;
  for (const dravel_curve& curve : face.all_curves()) {
    // A removed face is still written with all its curves, the removed ones under tag 0.
    if (face.is_live() && !curve.is_live()) continue;
    add_in_space(space, curve, signed_number(curve));
    add_polyline(plane, curve, &dravel_curve_point::uv, &dravel_curve_end::face_point, signed_number(curve));
  }
  vx_tolerate(space.write(face.model->context, vx_format("%s.xyz.%05ld.mesh", base, face.number)));
  vx_tolerate(plane.write(face.model->context, vx_format("%s.uv.%05ld.mesh", base, face.number)));
}

void print_edge(const dravel_curve& curve, int face_tag) {
  const vornix_cad_edge* edge = curve.cad_edge.get();
  const auto ids = vx_get(vornix_cad_edge_get_extremities, edge);
  const auto tags = vx_get(vornix_cad_edge_get_extremities_tag, edge);
  const auto uv_ids = vx_get(vornix_cad_edge_get_uv_extremities, edge);
  for (const int end : dravel_ends) {
    const auto [x, y, z] = curve.at_end(end).xyz;
    dravel_trace(
        curve,
        " face %ld (tag %ld) / edge %ld (id %ld tag %ld req (%ld,%ld) sid %ld lsid %ld ) / ext %ld (id %ld - "
        "tag %ld) - %ld : (%e, %e, %e) \n",
        curve.face->number, face_tag, curve.index + 1, vx_get(vornix_cad_edge_get_id, edge),
        vx_get(vornix_cad_edge_get_tag, edge), vx_get(vornix_cad_edge_query_property, edge, VORNIX_EDGE_REQUIRED),
        vx_get(vornix_cad_edge_query_property, edge, VORNIX_EDGE_RESERVED), vx_get(vornix_cad_edge_get_sid, edge),
        vx_get(vornix_cad_edge_get_lsid, edge), end + 1, ids[end], tags[end], uv_ids[end], x, y, z);
  }
}

}  // namespace

void dravel_model_write_meshes(const dravel_model& model, const vx_string& base) {
  vx_mesh_builder whole;
  for (const dravel_face& face : model.all_faces()) {
    write_face(face, base);
    for (const dravel_curve& curve : face.live_curves_in_space()) add_in_space(whole, curve, face.number);
  }
  for (int number = 0; const dravel_wire& wire : model.all_wires()) {
    vx_mesh_builder alone;
    add_in_space(alone, wire, ++number);
    // `number` was already raised by the line above, so both meshes tag this wire alike.
    add_in_space(whole, wire, number);
    vx_tolerate(alone.write(model.context, vx_format("%s.w.%05ld.mesh", base, number)));
  }
  vx_tolerate(whole.write(model.context, vx_format("%s.mesh", base)));
}

void dravel_model_print_dcad(const dravel_model& model) {
  dravel_trace(model, "DCAD dump : \n");
  for (const dravel_face& face : model.all_faces()) {
    const int tag = vx_get(vornix_cad_face_get_tag, face.cad_face.get());
    for (const dravel_curve& curve : face.all_curves()) {
      // Isolated points have no CAD edge either, so they are traced here too.
      if (!curve.cad_edge) {
        dravel_trace(face, "face %ld (tag %ld) / edge %ld : fictive edge \n", face.number, tag, curve.index + 1);
      } else if (curve.point_count() > 0) {
        print_edge(curve, tag);
      }
    }
  }
}
