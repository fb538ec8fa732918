// Curves that are too small to keep, or that have no place on their face.
#include "dravel/cleanup/cleanup.h"
#include "dravel/edit/curve_collapse.h"

namespace {

// Shares of the face's uv diagonal.
constexpr double kNullLength = 1e-8;
// A tenth of the other share, so that a required curve goes only when it is far shorter: on a face
// with a uv diagonal of 10, one of length 5e-8 stays if required, and is null otherwise, the
// limits being 1e-8 and 1e-7.
constexpr double kNullRequiredLength = 1e-9;

bool is_null(const dravel_curve& curve) {
  const bool required = curve.flags.any(dravel_curve_flag::required, dravel_curve_flag::required_discretization);
  const double threshold = (required ? kNullRequiredLength : kNullLength) * curve.face->uv_diagonal;
  // Negated as a whole, so that a length that is not a number counts as null too. The test against
  // zero still catches a curve without length when the diagonal, and with it the threshold, is
  // zero.
  return !(curve.uv_length > 0 && curve.uv_length > threshold && curve.point_count() >= 2);
}

// An id of 0 stands for a point without an input vertex. Two different vertices keep their edge
// from being marked degenerated, which would merge its ends.
bool joins_two_input_vertices(const dravel_curve& curve) {
  const dravel_model& model = dravel_model_of(curve);
  if (dravel_options_of(model).has(dravel_process_option::discard_input_topology)) return false;
  const auto [start, finish] = dravel_end_ids(curve);
  const int a = model.point_vertex_ids.get(start), b = model.point_vertex_ids.get(finish);
  return a != 0 && b != 0 && a != b;
}

bool collapse_if_false_loop(dravel_curve& curve) {
  if (curve.is_internal_point() || !dravel_is_closed_in_space(curve)) return false;
  const double chord2 = distance2(curve.at_end(0).xyz, curve.at_end(1).xyz), length2 = vx_square(curve.xyz_length);
  // Both sides are squares: the chord has to reach about 0.71 of the length. With a length of 1, a
  // chord of 0.8 gives 1.28 and the curve collapses, while 0.5 gives 0.5 and it stays as a real
  // loop.
  if (!(2 * chord2 >= length2)) return false;
  dravel_info(curve, 20, "csc @%ld (%ld) : %e %e \n", curve.face->number, dravel_end_ids(curve).a, length2, chord2);
  if (!dravel_global_curve_can_collapse(curve)) return false;
  dravel_global_curve_collapse(curve);
  return true;
}

}  // namespace

void dravel_remove_bad_internal_points(dravel_model& model) {
  for (const dravel_face& face : model.live_faces()) {
    // The box has to be complete before any point is tested against it, hence the two passes over
    // the curves.
    box2 box;
    for (const dravel_curve& curve : face.live_curves()) {
      if (!curve.is_internal_point()) box.add(dravel_curve_uv_box(curve));
    }
    for (dravel_curve& curve : face.all_curves()) {
      if (!curve.is_internal_point() || box.contains(curve.at_end(0).uv)) continue;
      dravel_trace(face, "removing a bad internal point @%ld\n", face.number);
      dravel_curve_remove(curve);
    }
  }
}

void dravel_face_mark_degenerated_edges(dravel_face& face) {
  for (dravel_curve& curve : face.live_curves_in_space()) {
    // An edge with a second live curve is a real border between two sides, and merging its ends
    // would affect both.
    if (dravel_global_curve_of(curve).live_count != 1) continue;
    if (!dravel_curve_is_micro(curve) && curve.flags.none(dravel_curve_flag::on_degenerated_side)) continue;
    if (joins_two_input_vertices(curve)) continue;
    curve.flags.set(dravel_curve_flag::degenerated);
    dravel_info(face, 20, "degen2 @%ld : %ld\n", face.number, curve.global_curve);
    dravel_merge_end_points(curve);
  }
}

void dravel_face_collapse_null_edges(dravel_face& face) {
  for (dravel_curve& curve : face.live_curves()) {
    // Measured in uv and collapsed as a curve of this face, unlike the nano edges below, which are
    // measured in space and collapsed as global curves.
    if (curve.is_internal_point() || !is_null(curve)) continue;
    dravel_info(face, 70, "clpsen\n");
    dravel_curve_collapse(curve);
  }
}

int dravel_face_collapse_nano_edges(dravel_face& face) {
  if (std::isinf(face.model->size)) return 0;
  const double tiny_length = dravel_options_of(face).tiny_edge_length;
  int count = 0;
  for (dravel_curve& curve : face.live_curves_in_space()) {
    // A length that is not a number fails the comparison and is left alone, the opposite of the
    // choice in is_null.
    if (curve.is_internal_point() || !(curve.xyz_length <= tiny_length)) continue;
    if (dravel_global_curve_can_collapse(curve)) {
      dravel_info(face, 70, "clpsnano @%ld : %e %e \n", face.number, curve.xyz_length, tiny_length);
      dravel_global_curve_collapse(curve);
      ++count;
    } else {
      dravel_trace(face, "clpsnano trej @%ld\n", face.number);
    }
  }
  return count;
}

void dravel_filter_closed_curves(dravel_model& model) {
  const bool every_face = dravel_options_of(model).has(dravel_process_option::process_3d_topology);
  int count = 0;
  for (const dravel_face& face : model.live_faces()) {
    // Without the option for 3D topology, only slivers are searched for false loops.
    if (!every_face && face.flags.none(dravel_face_flag::sliver)) continue;
    for (dravel_curve& curve : face.live_curves_in_space()) count += collapse_if_false_loop(curve);
  }
  if (count != 0) dravel_info(model, 20, "Filtered %ld csc \n", count);
}
