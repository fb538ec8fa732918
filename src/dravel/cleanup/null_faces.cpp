// Faces that enclose nothing, or next to nothing.
#include "dravel/cleanup/cleanup.h"
#include "dravel/edit/face_removal.h"

#include <cmath>

namespace {

// A curve whose chord exceeds this share of its length in uv is straight.
constexpr double kStraightChordShare = 0.99;

std::array<dravel_curve*, 2> first_two(auto curves) {
  dravel_curve& first = *curves;
  ++curves;
  return {&first, &*curves};
}

// Of the squared uv length of its boundary: a face bounded by the two sides of one CAD edge that encloses less than
// this share has the two lying on each other in uv, and encloses nothing. A closed surface cut open along one edge, as
// a closed input mesh flattened into one face, is bounded so too, and encloses the whole of it.
constexpr double kNullAreaShare = 1e-9;

// The uv area enclosed by two curves that end at each other's ends, the second run back if it starts where the first
// starts.
double enclosed_uv_area(const dravel_curve& a, const dravel_curve& b) {
  const bool run_back = distance(a.at_end(1).uv, b.at_end(0).uv) > distance(a.at_end(1).uv, b.at_end(1).uv);
  const vec2 origin = a.at_end(0).uv;
  double twice = 0;
  vec2 previous = origin;
  const auto add = [&](const dravel_curve_point& p) {
    twice += cross(previous - origin, p.uv - origin);
    previous = p.uv;
  };
  for (const dravel_curve_point& p : a.live_points()) add(p);
  const auto second = b.live_points();
  if (run_back) {
    for (auto p = second.rbegin(); p != second.rend(); ++p) add(*p);
  } else {
    for (const dravel_curve_point& p : second) add(p);
  }
  return std::abs(twice) / 2;
}

bool encloses_nothing(const dravel_curve& a, const dravel_curve& b) {
  return enclosed_uv_area(a, b) <= kNullAreaShare * vx_square(a.uv_length + b.uv_length);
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
    if (!share_edge(*a, *b) || !encloses_nothing(*a, *b)) return;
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
