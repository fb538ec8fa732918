/*
 * Gathers the non-zero tags of the input entities behind each exported id and answers with one tag
 * per id. Gathering first prepares the tag system, then reads the whole input CAD to learn the
 * vertex tags, and only then walks the model's faces and wires, whose ends look those tags up.
 * Composites are built on demand from the gathered rows and remembered. They need the tag system,
 * so tags have to be asked for before it is handed over to the CAD.
 */
#include "dravel/export/tags.h"

namespace {

// With 4 faces, 40 global points and 20 global curves this gives 4 + 11 + 10 + 10 = 35.
int estimated_tag_count(const dravel_model& model) {
  return vx_count(model.faces) + 11 + model.global_points.size() / 4 + model.global_curves.size() / 2;
}

}  // namespace

vx_status dravel_export_tags::gather(const dravel_model& model) {
  using enum dravel_entity_option;
  cleared_ = model.session->has(clear_tags);
  composite_ = model.session->entity_options.any(create_tag_on_collision, propagate_tag_on_collapse);

  vornix_tag_system* input_system = nullptr;
  VX_TRY(vornix_cad_get_tag_system(model.cad, &input_system));
  // An input system is cloned even when no composites are wanted. Without one, a new system is
  // made only for composites; otherwise there is none to install.
  if (input_system) {
    system_.reset(vx_allocated(vornix_tag_system_clone(input_system)));
  } else if (composite_) {
    system_.reset(vx_allocated(vornix_tag_system_new(estimated_tag_count(model))));
  }
  // Only a new system needs the input tags declared as base tags; a clone comes from the system
  // that the input already uses.
  VX_TRY(read_input(model.cad, composite_ && !input_system));

  for (const dravel_face& face : model.live_faces()) gather_face(face);
  for (const dravel_wire& wire : model.all_wires()) gather_ends(model, wire.ends);
  return VX_OK;
}

vx_status dravel_export_tags::read_input(const vornix_cad* cad, bool declare_tags) {
  vx_int_set tags;
  const auto read_vertex = [&](int id, int tag) {
    tags.insert(tag);
    // Zero stands for no tag and is kept out, so an untagged occurrence of a vertex cannot take
    // the place of a tagged one met later.
    if (tag != 0) vertex_tags_.insert(id, tag);
  };
  const auto read_line = [&](int tag, std::array<int, 2> end_ids, std::array<int, 2> end_tags) {
    tags.insert(tag);
    for (const int end : dravel_ends) read_vertex(end_ids[end], end_tags[end]);
  };

  for (int i = 1; i <= vx_get(vornix_cad_get_face_count, cad); ++i) {
    const vornix_cad_face* face = vx_get(vornix_cad_get_face, cad, i);
    tags.insert(vx_get(vornix_cad_face_get_tag, face));
    for (int j = 1; j <= vx_get(vornix_cad_face_get_edge_count, face); ++j) {
      const vornix_cad_edge* edge = vx_get(vornix_cad_face_get_edge, face, j);
      read_line(vx_get(vornix_cad_edge_get_tag, edge), vx_get(vornix_cad_edge_get_extremities, edge),
                vx_get(vornix_cad_edge_get_extremities_tag, edge));
    }
    for (int j = 1; j <= vx_get(vornix_cad_face_get_point_count, face); ++j) {
      const vornix_cad_point* point = vx_get(vornix_cad_face_get_point, face, j);
      read_vertex(vx_get(vornix_cad_point_get_id, point), vx_get(vornix_cad_point_get_tag, point));
    }
  }
  for (int i = 1; i <= vx_get(vornix_cad_get_wire_count, cad); ++i) {
    const vornix_cad_wire* wire = vx_get(vornix_cad_get_wire, cad, i);
    read_line(vx_get(vornix_cad_wire_get_tag, wire), vx_get(vornix_cad_wire_get_extremities, wire),
              vx_get(vornix_cad_wire_get_extremities_tag, wire));
  }

  // The set lets a tag shared by many entities be declared once. Zero may be in it and is skipped
  // here.
  for (const int tag : tags) {
    if (declare_tags && tag != 0) VX_TRY(vornix_tag_system_add_base_tag(system_.get(), tag));
  }
  return VX_OK;
}

// Tags of merged faces are filed under the surviving face: if face 3 with tag 7 absorbed face 5
// with tag 9, row 3 holds both 7 and 9.
void dravel_export_tags::gather_face(const dravel_face& face) {
  const auto add_tag_of = [&](const dravel_face& source, const char* trace) {
    const int tag = vx_get(vornix_cad_face_get_tag, source.cad_face.get());
    if (tag == 0) return;
    faces_.inputs.insert(face.number, tag);
    dravel_trace(face, trace, face.number, tag);
  };
  add_tag_of(face, "face id tag mapping : %ld : %ld \n");
  for (const int merged : face.merged_faces)
    add_tag_of(face.model->face(merged), "face2 id tag mapping : %ld : %ld \n");

  for (const dravel_curve& curve : face.all_curves()) {
    // An isolated point that was merged into another vertex leaves its tag there.
    if (!curve.is_live() && !curve.is_internal_point()) continue;
    gather_pieces(curve);
    gather_ends(*face.model, curve.ends);
  }
}

void dravel_export_tags::gather_pieces(const dravel_curve& curve) {
  // Rows are keyed by the global curve, so curves that share one pool the tags of all their
  // pieces.
  const int id = dravel_global_curve_of(curve).id;
  for (int i = 0; i < vx_count(curve.pieces); ++i) {
    const int tag = vx_get(vornix_cad_edge_get_tag, curve.pieces[i].edge.get());
    if (tag == 0) continue;
    edges_.inputs.insert(id, tag);
    dravel_trace(curve, "edge id tag mapping : %ld <- %ld : %ld (%ld / %ld) \n", id, curve.global_curve, tag, i,
                 curve.pieces.size());
  }
}

void dravel_export_tags::gather_ends(const dravel_model& model, const std::array<dravel_curve_end, 2>& ends) {
  for (const dravel_curve_end& end : ends) {
    const int* vertex = model.point_vertex_ids.find(end.global_point);
    const int tag = vertex ? vertex_tags_.get(*vertex) : 0;
    if (tag == 0) continue;
    // The input vertex is looked up by the end's own global point, but the tag is filed under the
    // id that point maps to, so ends with the same id pool their tags.
    const int id = model.global_points.id(end.global_point);
    points_.inputs.insert(id, tag);
    dravel_trace(model, "point id tag mapping : %ld <- %ld : %ld %ld \n", id, end.global_point, *vertex, tag);
  }
}

int dravel_export_tags::combined(tag_sets& sets, int id) {
  const auto inputs = sets.inputs.row(id);
  if (cleared_ || inputs.empty()) return 0;
  if (!composite_) return inputs.front();
  // A reference into the map, so the composite is stored as it is made. Zero means not made yet:
  // if the tolerated call leaves it at 0, the next request tries again.
  int& tag = sets.combined[id];
  if (tag == 0) {
    inputs.copy_to(scratch_);
    vx_tolerate(vornix_tag_system_get_composite_tag(system_.get(), scratch_.data(), vx_count(scratch_), &tag));
  }
  return tag;
}

int dravel_export_tags::of_wire(const dravel_wire& wire) const {
  return cleared_ ? 0 : vx_get(vornix_cad_wire_get_tag, wire.cad_wire.get());
}

vx_status dravel_export_tags::install(vornix_cad* cad) {
  if (!system_) return VX_OK;
  VX_TRY(vornix_cad_set_tag_system(cad, system_.get()));
  // Ownership is given up only once the CAD has accepted the system; after a failure it is still
  // held, and freed, here.
  system_.release();
  return VX_OK;
}
