#include <numbers>

#include "dravel/edit/face_removal.h"
#include "dravel/sewing/progressive.h"
#include "dravel/sewing/sewing.h"
#include "dravel/sewing/steps.h"
#include "dravel/topology/uv_topology.h"
#include "dravel/triangulation/face_triangulation.h"

namespace {

void enter_mode(dravel_options& options, dravel_entity_option mode) {
  options.entity_options.clear(dravel_entity_option::sliver_detection, dravel_entity_option::sliver_removal);
  options.entity_options.set(mode);
}

bool is_sliver(const dravel_face& face) { return face.flags.any(dravel_face_flag::sliver); }

// Seams and isolated points say nothing about how thin a face is.
bool outlines_face(const dravel_curve& curve) {
  return curve.flags.none(dravel_curve_flag::seam, dravel_curve_flag::internal_point);
}

// ---- Detection ----

// A face is a sliver when its area is a tiny share of that of the disc with its perimeter.
vx_status dravel_face_is_sliver_shape(dravel_face& face, double shape_factor, bool& sliver) {
  sliver = false;
  if (!(shape_factor > 0)) return VX_ERROR;
  double perimeter = 0;
  int side_count = 0;
  for (const dravel_curve& curve : face.boundary_curves()) {
    if (curve.is_degenerated() || !outlines_face(curve)) continue;
    perimeter += curve.xyz_length;
    ++side_count;
  }
  if (side_count < 2 || perimeter == 0) return VX_OK;

  vx_unique<dravel_d2d>& triangulation = face.plane.uv_triangulation;
  const vx_on_exit release([&, borrowed = triangulation != nullptr] {
    if (!borrowed) triangulation.reset();
  });
  VX_TRY(dravel_face_triangulate_uv(face));
  if (!triangulation) return VX_ERROR;
  if (const auto [vertices, edges] = dravel_d2d_rejected(*triangulation); vertices != 0 || edges != 0) {
    dravel_trace(face, "fid %i del nvc %i nec %i \n", face.number, vertices, edges);
    sliver = true;
    return VX_OK;
  }
  const double area = dravel_d2d_area_in_space(*triangulation);
  sliver = area != 0 && 4 * std::numbers::pi * area / vx_square(perimeter) < shape_factor;
  return VX_OK;
}

void flag_sliver(dravel_face& face, const char* trace, int& count) {
  face.flags.set(dravel_face_flag::sliver);
  dravel_trace(face, trace, face.number);
  ++count;
}

// ---- Removal ----

// Whether the face's outline has been sewn onto itself all along.
bool is_folded(const dravel_face& face) {
  vx_int_map uses_of_edge;
  for (const dravel_curve& curve : face.live_curves_in_space()) {
    if (outlines_face(curve)) ++uses_of_edge[dravel_global_curve_of(curve).id];
  }
  for (const auto [edge, uses] : uses_of_edge) {
    if (uses < 2) return false;
  }
  return true;
}

vx_status dravel_remove_folded_slivers(dravel_model& model) {
  for (dravel_face& face : model.live_faces()) {
    if (is_sliver(face) && is_folded(face)) VX_TRY(dravel_face_remove(face, dravel_removal_reason::sliver_patch));
  }
  return VX_OK;
}

vx_status fold_slivers(dravel_model& model, int step) {
  for (dravel_face& face : model.live_faces()) {
    if (is_sliver(face) && step < dravel_last_sewing_step) dravel_face_mark_degenerate_curves(face);
  }
  VX_TRY(dravel_snap_sliver_ends(model));
  dravel_identify_coincident_curves(model, dravel_mark::deferred);
  return VX_OK;
}

}  // namespace

vx_status dravel_detect_sliver_patches(dravel_model& model, int& count) {
  dravel_options& options = *model.session;
  count = 0;
  enter_mode(options, dravel_entity_option::sliver_detection);
  if (!options.has(dravel_process_option::discard_input_sliver_patches)) {
    for (dravel_face& face : model.live_faces()) {
      if (!vx_get(vornix_cad_face_query_property, face.cad_face.get(), VORNIX_FACE_SLIVER)) continue;
      flag_sliver(face, "CAD face with id %i is declared as a sliver patch \n", count);
    }
  }
  if (!options.has(dravel_process_option::process_sliver_patches_recognition)) return VX_OK;
  for (dravel_face& face : model.live_faces()) {
    bool sliver = false;
    if (!is_sliver(face)) VX_TRY(dravel_face_is_sliver_shape(face, options.eps_sliver_shape_factor, sliver));
    if (sliver) flag_sliver(face, "CAD face with id %i is detected as a sliver patch \n", count);
  }
  return VX_OK;
}

vx_status dravel_remove_slivers(dravel_model& model) {
  enter_mode(*model.session, dravel_entity_option::sliver_removal);
  double& tolerance = model.session->sliver_patches_tolerance;
  dravel_trace(model, "sliv rem eps %e sqreps %e \n", tolerance, vx_square(tolerance));
  VX_TRY(dravel_with_growing_tolerances(
      model, [&](int verbosity) { dravel_info(model, verbosity, "sliv e : %e \n", tolerance * model.size); },
      [&](int step) { return fold_slivers(model, step); }, tolerance));
  return dravel_remove_folded_slivers(model);
}
