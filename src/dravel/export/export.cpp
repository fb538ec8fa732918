/*
 * Writes the repaired model as a new CAD object, with an optional discretisation beside it. Tags
 * are gathered first, because each written entity asks for its own, and are installed once
 * everything is in place. Live faces are copied and their curves added as polyline edges or
 * internal points; wires, polygonal faces and periodicity follow. Everything is built in a local
 * result that is handed over at the end, so a failed step leaves the caller's untouched.
 */
#include "dravel/export/export.h"

#include "dravel/export/required_vertices.h"
#include "dravel/export/tags.h"
#include "dravel/periodicity/periodicity.h"

namespace {

// A face is planar while its deviation is below this share of the squared sewing tolerance.
constexpr double kPlanarShare = 0.01;

// The deviation is compared as a squared distance: a sewing tolerance of 0.1 allows less than
// 0.0001. A negative deviation never counts as planar.
bool is_planar(const dravel_face& face) {
  const double deviation = face.plane.deviation;
  return deviation >= 0 && deviation < kPlanarShare * vx_square(dravel_options_of(face).sewing_tolerance);
}

// The polyline of a curve as a new edge, which remembers where each point lies on the host's edges.
vornix_cad_edge* new_polyline_edge(const dravel_curve& curve, vornix_cad_face* face) {
  const int count = curve.point_count();
  vx_vector<double> t(count), uv(2 * count), xyz(3 * count);
  vx_vector<vornix_cad_edge*> sources(count);
  auto piece = curve.pieces.begin();
  for (int i = 0; i < count; ++i) {
    const dravel_curve_point& point = curve.at_end(0, i);
    // Moves on to the next piece once the point lies past the current one, so an index shared by
    // two pieces belongs to the first. With pieces over 0 to 3 and 4 to 7, point 3 takes its
    // parameter on the first edge and point 4 on the second. The last piece serves any points that
    // remain.
    if (curve.first + i > piece->last && piece + 1 != curve.pieces.end()) ++piece;
    sources[i] = piece->edge.get();
    t[i] = point.t;
    point.uv.store(&uv[2 * i]);
    point.xyz.store(&xyz[3 * i]);
  }
  return vx_allocated(vornix_cad_edge_new_newton1_with_ea(face, curve.global_curve, count, uv.data(), xyz.data(),
                                                          sources.data(), t.data()));
}

// A merged curve has several pieces, and the new edge must name the host's edges behind all of
// them. The list is reset first so that it holds nothing else.
vx_status identify_edge(const dravel_curve& curve, vornix_cad_edge* edge) {
  vornix_cad_edge_set_id(edge, dravel_global_curve_of(curve).id);
  vornix_cad_edge_reset_original_id(edge);
  for (const dravel_curve_piece& piece : curve.pieces) {
    for (int i = 1; i <= vx_get(vornix_cad_edge_get_original_id_count, piece.edge.get()); ++i) {
      VX_TRY(vornix_cad_edge_add_original_id(edge, vx_get(vornix_cad_edge_get_original_id, piece.edge.get(), i)));
    }
  }
  return VX_OK;
}

// Two sets of ids are written: the points in space, which faces share, and the points of this
// face. A curve closed in space can still have two different ends on the face.
void set_extremities(const dravel_curve& curve, vornix_cad_edge* edge) {
  const auto has = [&](int end, dravel_end_flag flag) { return curve.ends[end].flags.any(flag); };
  using enum dravel_end_flag;
  const auto [first, last] = dravel_end_ids(curve);
  vornix_cad_edge_set_extremities(edge, first, last);
  vornix_cad_edge_set_extremities_required_property(edge, has(0, required), has(1, required));
  vornix_cad_edge_set_extremities_corner_property(edge, has(0, corner), has(1, corner));
  vornix_cad_edge_set_uv_extremities(edge, dravel_face_point_at(curve, 0).id, dravel_face_point_at(curve, 1).id);
}

void set_properties(const dravel_curve& curve, vornix_cad_edge* edge) {
  // Copies a property of the curve's CAD edge if it is set there, together with the `implied` one.
  // A ridge thus also becomes required, even if its source was not.
  const auto inherit = [&](int property, int implied = 0) {
    if (vx_get(vornix_cad_edge_query_property, curve.cad_edge.get(), property)) {
      vornix_cad_edge_set_property(edge, property | implied);
    }
  };
  vornix_cad_edge_set_degenerated(edge, curve.is_degenerated());
  if (curve.flags.none(dravel_curve_flag::boundary)) vornix_cad_edge_set_property(edge, VORNIX_EDGE_INTERNAL);
  inherit(VORNIX_EDGE_SMOOTH_CUT);
  inherit(VORNIX_EDGE_NOT_FROM_INPUT);
  // Properties that would constrain the mesh are copied below this line only, so the option drops
  // required, reserved and ridge together.
  if (dravel_options_of(curve).has(dravel_entity_option::clear_required)) return;
  inherit(VORNIX_EDGE_REQUIRED);
  inherit(VORNIX_EDGE_RESERVED);
  inherit(VORNIX_EDGE_RIDGE, VORNIX_EDGE_REQUIRED);
}

// The use whose direction is that of the curve's edge. The representative of a removed face was not extended when the
// edge was merged with the next, and its ends then say nothing about directions.
const dravel_curve& reference_use(const dravel_curve& curve) {
  const dravel_model& model = dravel_model_of(curve);
  const dravel_global_curve& edge = dravel_global_curve_of(curve);
  const dravel_curve& representative = *model.curve_of(edge.id);
  if (representative.is_live() || dravel_join_same_points(representative, curve)) return representative;
  // Counts on the edge having at least one live member; the result is dereferenced unchecked.
  return *model.curve_of(*std::ranges::find_if(edge.members, [&](int slot) { return model.live_curve_of(slot); }));
}

// Writes one entity at a time into the output, which must outlive the writer because only plain
// pointers to it are kept. Tags must have been gathered before.
class cad_writer {
 public:
  cad_writer(const dravel_model& model, dravel_export_tags& tags, const dravel_exported& output)
      : model_(model), tags_(tags), cad_(output.cad.get()), dcad_(output.dcad.get()) {}

  vx_status write_face(const dravel_face& face) {
    vx_owned<vornix_cad_face> owned(vx_allocated(vornix_cad_face_new_copy(face.cad_face.get())));
    VX_TRY(vornix_cad_face_attach(owned.get(), cad_));
    // Until it is attached, the copy is freed on failure; from here on the output holds it.
    vornix_cad_face* copy = owned.release();
    vornix_cad_face_set_id(copy, face.number);
    vornix_cad_face_set_tag(copy, tags_.of_face(face.number));
    if (is_planar(face)) vornix_cad_face_set_property(copy, VORNIX_FACE_PLANAR);
    // The repaired boundary is closed as it stands, and may lie outside the range.
    vornix_cad_face_set_surface_parametric_range(copy, nullptr, nullptr);
    vornix_cad_face_set_surface_periodicity(copy, 0, 0, 0, 0);

    for (const dravel_curve& curve : face.live_curves()) {
      if (curve.is_internal_point()) {
        // An internal point is a curve without extent, so it becomes a CAD point. Other curves
        // with fewer than two live points have no segment and are not written.
        VX_TRY(write_point(curve, copy));
      } else if (curve.point_count() >= 2) {
        VX_TRY(write_edge(curve, copy));
      }
    }
    return VX_OK;
  }

  vx_status write_wire(const dravel_wire& wire) {
    vx_owned<vornix_cad_wire> owned(vx_allocated(vornix_cad_wire_new_copy(wire.cad_wire.get())));
    VX_TRY(vornix_cad_wire_attach(owned.get(), cad_));
    vornix_cad_wire* copy = owned.release();
    vornix_cad_wire_set_id(copy, dravel_global_curve_of(wire).id);
    vornix_cad_wire_set_tag(copy, tags_.of_wire(wire));
    const auto [first, last] = dravel_end_ids(wire);
    vornix_cad_wire_set_extremities(copy, first, last);
    VX_TRY(write_ends(wire, copy, vornix_cad_wire_set_extremities_tag));
    // Without a discretisation in the output there is nowhere to store imposed vertices, so they
    // are left out.
    const bool imposed = dcad_ && wire.has_required_discretization;
    return imposed ? dravel_export_required_vertices(wire, copy, dcad_) : VX_OK;
  }

 private:
  vx_status write_point(const dravel_curve& curve, vornix_cad_face* face) {
    const int id = dravel_global_point_at(curve, 0).id;
    vornix_cad_point* point = vx_allocated(vornix_cad_point_new(face, id, curve.at_end(0).uv.data()));
    vornix_cad_point_set_corner_property(point, vx_get(vornix_cad_point_get_corner_property, curve.cad_point));
    vornix_cad_point_set_tag(point, tags_.of_point(id));
    return write_vertex(id);
  }

  vx_status write_edge(const dravel_curve& curve, vornix_cad_face* face) {
    const int id = dravel_global_curve_of(curve).id;
    vornix_cad_edge* edge = new_polyline_edge(curve, face);
    // The chords of a second-order mesh are farther from its curves than the surface is.
    if (model_.session->quadratic_input) vornix_cad_edge_set_curve3d(edge, nullptr, nullptr);
    VX_TRY(identify_edge(curve, edge));
    set_extremities(curve, edge);
    set_properties(curve, edge);
    vornix_cad_edge_set_tag(edge, tags_.of_edge(id));
    VX_TRY(write_ends(curve, edge, vornix_cad_edge_set_extremities_tag));

    // When a wire represents the edge, it is the wire that gets meshed.
    if (!model_.curve_of(id)) return VX_OK;
    const dravel_curve& reference = reference_use(curve);
    // A curve that is its own reference is forward without a comparison. Any other use is forward
    // only if the comparison is positive.
    const bool forward = &reference == &curve || dravel_curves_same_orientation(curve, reference) > 0;
    vornix_cad_edge_set_coorientation(edge, forward ? VORNIX_ORIENTATION_FORWARD : VORNIX_ORIENTATION_REVERSED);
    const bool imposed = dcad_ && curve.flags.any(dravel_curve_flag::required_discretization);
    return imposed ? dravel_export_required_vertices(curve, edge, dcad_) : VX_OK;
  }

  // Serves edges and wires alike; the caller passes the setter that fits `copy`. The vertices of
  // both ends are written before the tags are set.
  vx_status write_ends(const auto& line, auto* copy, auto set_tags) {
    std::array<int, 2> tags;
    for (const int end : dravel_ends) {
      const int id = dravel_global_point_at(line, end).id;
      VX_TRY(write_vertex(id));
      tags[end] = tags_.of_point(id);
    }
    return set_tags(copy, tags[0], tags[1]);
  }

  // Copies the host's vertex of an exported point, if it has one.
  vx_status write_vertex(int id) {
    // Points that match no vertex of the host, such as those created by a split, are passed over
    // without error.
    const int* input_id = model_.point_vertex_ids.find(id);
    if (!input_id || model_.session->has(dravel_process_option::discard_input_topology)) return VX_OK;
    vornix_cad_vertex* input = nullptr;
    VX_TRY(vornix_cad_get_vertex(model_.cad, *input_id, &input));
    if (!input) return VX_OK;
    vec3 xyz;
    // The position is that of the host's vertex, not that of the repaired point, and its uid is
    // carried over as well.
    VX_TRY(vornix_cad_vertex_get_coordinates(input, xyz.data()));
    vornix_cad_vertex* copy = vx_allocated(vornix_cad_vertex_new(cad_, id, xyz.data()));
    return vornix_cad_vertex_set_uid(copy, vx_get(vornix_cad_vertex_get_uid, input));
  }

  const dravel_model& model_;
  dravel_export_tags& tags_;
  vornix_cad* cad_;
  // Null when no discretisation was asked for.
  vornix_dcad* dcad_;
};

}  // namespace

vx_status dravel_export_cad(dravel_model& model, bool with_dcad, dravel_exported& result) {
  // Reset here so that the report at the end covers this export alone.
  model.statistics.required_vertices_written = model.statistics.ghost_vertices = 0;
  dravel_export_tags tags;
  VX_TRY(tags.gather(model));

  dravel_exported output;
  output.cad.reset(vx_allocated(vornix_cad_new(model.context)));
  if (with_dcad) output.dcad.reset(vx_allocated(vornix_dcad_new(output.cad.get())));
  cad_writer writer(model, tags, output);
  for (const dravel_face& face : model.live_faces()) {
    // A face made from thousands of input triangles is copied with them.
    VX_TRY(dravel_poll(*model.session));
    VX_TRY(writer.write_face(face));
  }
  for (const dravel_wire& wire : model.all_wires()) VX_TRY(writer.write_wire(wire));
  VX_TRY(dravel_export_polygonal_faces(model, output.cad.get()));
  // Comes after all the writers, since they are what asks for tags.
  VX_TRY(tags.install(output.cad.get()));
  if (model.periodicity) VX_TRY(dravel_periodicity_transcribe(model, output.cad.get()));

  dravel_report_required_vertices(model);
  result = std::move(output);
  return VX_OK;
}
