// Moving a face's curves into one period.
#include "dravel/domain/periods.h"

namespace {

// Beyond this many periods a coordinate has lost its place within one.
constexpr double kMaxShift = 1e9;

// In periods, by axis.
using period_shift = std::array<int, 2>;
using end_shifts = std::array<period_shift, 2>;

// The fewest periods that bring x into [origin, origin + period].
int shift_into_window(double x, double origin, double period) {
  const double estimate = (origin - x) / period;
  if (!(std::abs(estimate) < kMaxShift)) return 0;
  // Starting short of the estimate leaves the borders of the window to the exact comparisons.
  int shift = vx_to_int(estimate);
  shift -= std::clamp(shift, -2, 2);
  while (x + shift * period < origin) ++shift;
  while (x + shift * period > origin + period) --shift;
  return shift;
}

end_shifts dravel_curve_shift_into_period(dravel_curve& curve, vec2 origin) {
  constexpr const char* kInconsistencies[] = {" period inconsistency on u @%ld : %ld %e \n",
                                              " period inconsistency on v @%ld : %ld %e \n"};
  dravel_face& face = *curve.face;
  const auto [periodic, period] = face.periodicity();
  end_shifts shifts{};
  for (const int axis : {0, 1}) {
    if (!periodic[axis]) continue;
    if (!(period[axis] > 0 && std::isfinite(period[axis]))) {
      dravel_error(dravel_session_of(face), kInconsistencies[axis], face.number, periodic[axis], period[axis]);
      continue;
    }
    const auto shift_of = [&, length = period[axis]](const dravel_curve_point& point) {
      return shift_into_window(point.uv[axis], origin[axis], length);
    };
    for (const int end : dravel_ends) shifts[end][axis] = shift_of(curve.at_end(end));
    for (dravel_curve_point& point : curve.live_points()) point.uv[axis] += shift_of(point) * period[axis];
    face.range.min[axis] = origin[axis];
    face.range.max[axis] = origin[axis] + period[axis];
  }
  dravel_curve_lengths(curve);
  return shifts;
}

void dissociate(const dravel_curve& curve, int end) {
  if (dravel_face_point_at(curve, end).flags.any(dravel_face_point_flag::dissociation_blocked)) {
    dravel_info(curve, 70, "  dissociation aborted (dspl) @%ld \n", curve.face->number);
    return;
  }
  dravel_info(curve, 70, "  dissociation @%ld \n", curve.face->number);
  dravel_face_point_detach(curve, curve.ends[end].face_point);
}

}  // namespace

void dravel_face_adjust_to_period(dravel_face& face, vec2 origin) {
  if (face.curves.empty()) return;

  for (dravel_curve& curve : face.all_curves()) curve.flags.set(dravel_curve_flag::uv_modified);

  // A face point follows the first of its ends.
  vx_hash_map<int, period_shift> point_shifts;
  for (dravel_curve& curve : face.live_curves()) {
    const end_shifts shifts = dravel_curve_shift_into_period(curve, origin);
    for (const int end : dravel_ends) {
      const int entry = point_shifts.insert(dravel_face_point_at(curve, end).id, shifts[end]);
      if (point_shifts.value(entry) != shifts[end]) dissociate(curve, end);
    }
  }
  dravel_face_uv_box_update(face);
}
