// Faces that enclose nothing, or next to nothing.
#include "dravel/cleanup/cleanup.h"
#include "dravel/edit/face_removal.h"

namespace {

// A curve whose chord exceeds this share of its length in uv is straight.
constexpr double kStraightChordShare = 0.99;

std::array<dravel_curve*, 2> first_two(auto curves) {
  dravel_curve& first = *curves;
  ++curves;
  return {&first, &*curves};
}

bool share_edge(const dravel_curve& a, const dravel_curve& b) {
  return dravel_global_curve_of(a).id == dravel_global_curve_of(b).id;
}

void describe(const dravel_face& face, const char* format) {
  dravel_info(face, 20, format, dravel_face_has_input_periodicity(face) ? "periodic" : "", face.number);
}

void optimize_out(dravel_face& face, const char* trace) {
  describe(face, trace);
  vx_tolerate(dravel_face_remove(face, dravel_removal_reason::optimized_out));
}

void examine_lone_curve(dravel_face& face, const dravel_curve& curve) {
  if (!dravel_is_closed_in_space(curve)) {
    describe(face, " Warning : lone not closed curve curve defines %s face %ld \n");
  }
  if (distance(curve.at_end(0).uv, curve.at_end(1).uv) > kStraightChordShare * curve.uv_length) {
    optimize_out(face, " removing null1 %s face %ld \n");
  }
}

void remove_if_null(dravel_face& face) {
  int& collapsed = face.model->statistics.removed_collapsed_faces;
  const int curve_count = face.live_curves().count();
  if (face.flags.any(dravel_face_flag::unrecovered_end)) {
    vx_tolerate(dravel_face_remove(face, dravel_removal_reason::unrecoverable_curves));
    ++collapsed;
  } else if (curve_count == 0) {
    optimize_out(face, " removing null %s face %ld \n");
    ++collapsed;
  } else if (curve_count == 1) {
    examine_lone_curve(face, *face.live_curves());
  } else if (curve_count == 2) {
    const auto [a, b] = first_two(face.live_curves());
    if (!share_edge(*a, *b)) return;
    optimize_out(face, " removing null2 %s face %ld \n");
    ++collapsed;
  }
}

bool collapse_if_nano(dravel_face& face) {
  if (face.live_curves_in_space().count() != 2) return false;
  const auto [a, b] = first_two(face.live_curves_in_space());
  if (share_edge(*a, *b)) return false;
  const double tolerance2 = vx_square(dravel_options_of(face).tiny_edge_length);
  dravel_curve_gap gap;
  if (!dravel_curve_distance_xyz(*a, *b, tolerance2, dravel_curves_same_orientation(*a, *b), gap)) return false;
  if (!dravel_curves_identify(*a, *b)) return false;

  dravel_global_curves_merge(*face.model, a->global_curve, b->global_curve);
  for (dravel_curve& curve : face.live_curves()) dravel_curve_remove(curve);
  return true;
}

}  // namespace

void dravel_remove_null_faces(dravel_model& model) {
  for (dravel_face& face : model.live_faces()) remove_if_null(face);
}

void dravel_collapse_nano_faces(dravel_model& model) {
  int count = 0;
  for (dravel_face& face : model.live_faces()) count += collapse_if_nano(face);
  dravel_info(model, 20, "  number of nano faces collapsed : %ld\n", count);
  model.statistics.removed_collapsed_faces += count;
}
