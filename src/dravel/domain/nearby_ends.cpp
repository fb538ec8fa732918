/*
 * Gathers the live curves that may pass near a point, turns them into candidate ends, and tests
 * and merges pairs for the passes that join ends.
 */
#include "dravel/domain/nearby_ends.h"

vx_vector<dravel_curve*> dravel_curves_near(const dravel_face& face, const dravel_curve_point& point,
                                            int grid_threshold) {
  vx_vector<dravel_curve*> curves;
  const auto add_listed = [&](const auto& slots) {
    for (const int slot : slots) {
      dravel_curve* curve = face.model->live_curve_of(slot);
      // The search in space covers the whole model, so curves of other faces are dropped here.
      if (curve && curve->face == &face) curves.push_back(curve);
    }
  };
  if (dravel_face_is_scanned_whole(face, grid_threshold)) {
    for (dravel_curve& curve : face.live_curves()) curves.push_back(&curve);
  } else if (face.uv_grid) {
    add_listed(face.uv_grid->items(face.uv_grid->cell_of(point.uv)));
  } else {
    // Without a grid, nearness is judged in space instead of uv.
    add_listed(dravel_lines_near(*face.model, point.xyz));
  }
  return curves;
}

vx_vector<dravel_end_ref> dravel_ends_near(dravel_end_ref end) {
  vx_vector<dravel_end_ref> ends;
  for (dravel_curve* curve : dravel_curves_near(*end.curve->face, end.point())) {
    for (const int e : dravel_ends) {
      // Only the end itself is left out: the other end of its curve stays a candidate, which lets
      // a curve close on itself.
      if (dravel_end_ref{curve, e} != end) ends.push_back({curve, e});
    }
  }
  return ends;
}

bool dravel_ends_are_input_compatible(dravel_end_ref a, dravel_end_ref b) {
  const dravel_model& model = dravel_model_of(*a.curve);
  // Two ends without a vertex compare as equal and may merge.
  return dravel_options_of(model).has(dravel_process_option::discard_input_topology) ||
         model.point_vertex_ids.get(a.global_point().id) == model.point_vertex_ids.get(b.global_point().id);
}

void dravel_ends_merge(dravel_end_ref a, dravel_end_ref b) {
  dravel_face& face = *a.curve->face;
  dravel_face_points_merge(face, a.slots().face_point, b.slots().face_point);
  dravel_global_points_merge(*face.model, a.slots().global_point, b.slots().global_point);
}
