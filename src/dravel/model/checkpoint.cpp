/*
 * Copies a model's faces, curves, classes and grid into objects of their own, and later moves them
 * back. Faces are copied first, because the global curve lists point at curves and have to be led
 * to the copied ones. Owned CAD handles are cloned, so copy and original each release their own.
 * Going back consumes the copy, so a checkpoint serves for one return.
 */
#include "dravel/model/checkpoint.h"

namespace {

template <class T>
vx_owned<T> another_reference(const vx_owned<T>& handle, T* (*clone)(T*)) {
  return vx_owned<T>(handle ? clone(handle.get()) : nullptr);
}

// Every member is copied; the copy belongs to `face`.
vx_unique<dravel_curve> copy_of(const dravel_curve& curve, dravel_face& face) {
  auto copy = vx_make<dravel_curve>();
  // The assignment through the base type brings over the inherited polyline; what follows is the
  // curve's own.
  static_cast<dravel_polyline<dravel_curve_point>&>(*copy) = curve;
  copy->face = &face;
  copy->index = curve.index;
  copy->group = curve.group;
  copy->cad_edge = another_reference(curve.cad_edge, vornix_cad_edge_clone);
  copy->cad_point = curve.cad_point;
  for (const dravel_curve_piece& piece : curve.pieces) {
    copy->pieces.push_back({another_reference(piece.edge, vornix_cad_edge_clone), piece.first, piece.last});
  }
  copy->required = curve.required;
  copy->input_discretization = curve.input_discretization;
  copy->abscissa_min = curve.abscissa_min;
  copy->abscissa_max = curve.abscissa_max;
  copy->uv_length = curve.uv_length;
  copy->max_chord_deviation = curve.max_chord_deviation;
  copy->filter_deviation = curve.filter_deviation;
  copy->multiplicity = curve.multiplicity;
  copy->relaxations = curve.relaxations;
  copy->flags = curve.flags;
  copy->side_classes = curve.side_classes;
  return copy;
}

// Every member but the uv triangulation is copied.
vx_unique<dravel_face> copy_of(const dravel_face& face) {
  auto copy = vx_make<dravel_face>();
  copy->model = face.model;
  copy->cad_face = another_reference(face.cad_face, vornix_cad_face_clone);
  copy->number = face.number;
  copy->flags = face.flags;
  // The order has to be kept: the constructor finds a copied curve by its index in this list.
  for (const dravel_curve& curve : face.all_curves()) copy->curves.push_back(copy_of(curve, *copy));
  copy->box = face.box;
  copy->diagonal = face.diagonal;
  copy->uv_box = face.uv_box;
  copy->uv_extent = face.uv_extent;
  copy->uv_diagonal = face.uv_diagonal;
  copy->range = face.range;
  copy->scale = face.scale;
  copy->hidden_periodicity = face.hidden_periodicity;
  copy->degenerated_surface_sides = face.degenerated_surface_sides;
  copy->degenerated_path_sides = face.degenerated_path_sides;
  // A temporary is copied and moved in, which also suits a type like dravel_class_table, whose
  // copy assignment is deleted.
  copy->points = decltype(face.points)(face.points);
  copy->uv_extremity_ids = face.uv_extremity_ids;
  copy->split_group_count = face.split_group_count;
  copy->groups = decltype(face.groups)(face.groups);
  copy->uv_grid = face.uv_grid;
  copy->plane.deviation = face.plane.deviation;
  copy->merged_faces = face.merged_faces;
  return copy;
}

dravel_proximity_grid copy_of(const dravel_proximity_grid& grid) {
  dravel_proximity_grid copy{grid.origin, grid.cell_edge, grid.tolerance, grid.counts, {}};
  copy.cells.reserve(grid.cells.size());
  // Each cell gets a slot list of its own, so later changes to the model's lists don't reach the
  // copy.
  for (const auto& [cell, slots] : grid.cells) copy.cells.set(cell, vx_make<vx_int_array>(*slots));
  return copy;
}

}  // namespace

dravel_model_checkpoint::dravel_model_checkpoint(const dravel_model& model)
    : global_curves_(model.global_curves),
      global_points_(model.global_points),
      statistics_(model.statistics) {
  for (const dravel_face& face : model.all_faces()) faces_.push_back(copy_of(face));
  for (const dravel_global_curve_owner& owner : model.global_curve_lists) {
    // Faces are numbered from 1, curves from 0: the curve with index 2 on face 3 becomes
    // faces_[2]->curves[2]. A null curve stays null.
    dravel_curve* const curve = owner.curve ? faces_[owner.curve->face->number - 1]->curves[owner.curve->index].get()
                                            : nullptr;
    global_curve_lists_.push_back({curve, owner.wire});
  }
  if (model.proximity_grid) proximity_grid_ = copy_of(*model.proximity_grid);
}

void dravel_model_checkpoint::restore(dravel_model& model) {
  for (int i = 0; i < vx_count(faces_); ++i) {
    // This has to precede the move of faces_, which replaces the model's present faces. Faces are
    // paired by position, so the model must still hold at least as many, in the same order.
    faces_[i]->plane.uv_triangulation = std::move(model.faces[i]->plane.uv_triangulation);
  }
  // The curves live behind unique pointers, so the addresses in global_curve_lists_ survive this
  // move.
  model.faces = std::move(faces_);
  model.global_curves = std::move(global_curves_);
  model.global_curve_lists = std::move(global_curve_lists_);
  model.global_points = std::move(global_points_);
  model.proximity_grid = std::move(proximity_grid_);
  model.statistics = statistics_;
}
