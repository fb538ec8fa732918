// A surface may close on itself without being periodic. A curve that reaches the closing line can then end on the far
// side of the domain, with a segment that crosses it whole and has no length in space.
#include "dravel/domain/periods.h"

namespace {

// Of the face's extent in uv.
constexpr double kLeapShare = 0.95;

// Of the face's diagonal.
constexpr double kEndLeapLength = 0.001;
// Ten times tighter than kEndLeapLength, and applied to each segment of a curve rather than to its
// two ends.
constexpr double kArtifactLength = 0.0001;

// With an extent of 10, a step of 9.6 leaps and one of 9.4 does not. An extent of 0 would make a
// leap of the slightest step, hence the test in is_artifact before the call.
bool leaps(const dravel_face& face, vec2 a, vec2 b, int axis) {
  return std::abs(a[axis] - b[axis]) > kLeapShare * face.uv_extent[axis];
}

// Only the bounds of the live range move here. The former neighbour then answers to at_end(end),
// so whatever must survive of the tip has to be copied before the call.
void drop_end_point(dravel_curve& curve, int end) {
  end == 0 ? ++curve.first : --curve.last;
  dravel_curve_fit_piece(curve);
}

void mark_hidden_closure(const dravel_curve& curve, int end, int axis) {
  constexpr const char* kTraces[] = {"hidden uperiodicity on extremity @%ld\n",
                                     "hidden vperiodicity on extremity @%ld\n"};
  dravel_face& face = *curve.face;
  dravel_info(face, 20, kTraces[axis], face.number);
  face.hidden_periodicity[axis] = true;
  // The neighbour decides the side, because the tip lies on the wrong one and is about to go. In a
  // box from 0 to 10, a tip at 0 with a neighbour at 9.9 gives the max side. This has to precede
  // drop_end_point, after which at_end(end, 1) is one point further in.
  const double x = curve.at_end(end, 1).uv[axis];
  const bool nearer_max = std::abs(x - face.uv_box.max[axis]) < std::abs(x - face.uv_box.min[axis]);
  dravel_face_point_at(curve, end).side_classes[dravel_side_of(axis, nearer_max)] = dravel_along;
}

void mend_end(dravel_curve& curve, int end, std::array<bool, 2> suspect_axes) {
  const dravel_face& face = *curve.face;
  dravel_curve_point &tip = curve.at_end(end), &neighbour = curve.at_end(end, 1);
  if (!(distance2(tip.xyz, neighbour.xyz) < vx_square(kEndLeapLength * face.diagonal))) return;
  // Both axes are looked at, since a tip near a corner can leap along u and v at once. Both
  // closures are then marked, but the tip is dropped once.
  bool leapt = false;
  for (const int axis : {0, 1}) {
    if (!suspect_axes[axis] || !leaps(face, tip.uv, neighbour.uv, axis)) continue;
    mark_hidden_closure(curve, end, axis);
    leapt = true;
  }
  if (!leapt) return;
  // The neighbour becomes the end of the curve: it takes the tip's place in space and keeps its
  // own uv, which is on the right side.
  neighbour.xyz = tip.xyz;
  drop_end_point(curve, end);
}

bool is_artifact(const dravel_curve& curve, int segment) {
  constexpr const char* kTraces[] = {" hidden uperiodicity artifact @%ld : %e %e : %e %e \n",
                                     " hidden vperiodicity artifact @%ld : %e %e : %e %e \n"};
  const dravel_face& face = *curve.face;
  const dravel_curve_point &a = curve.points[segment], &b = curve.points[segment + 1];
  const double length2 = distance2(a.xyz, b.xyz), tolerance2 = vx_square(kArtifactLength * face.diagonal);
  // Written so that a NaN length is refused, while a length of exactly 0 passes even on a face
  // with a zero diagonal.
  if (!(length2 <= tolerance2)) return false;
  bool leapt = false;
  for (const int axis : {0, 1}) {
    if (!(face.uv_extent[axis] > 0) || !leaps(face, a.uv, b.uv, axis)) continue;
    dravel_info(face, 20, kTraces[axis], face.number, std::abs(a.uv[axis] - b.uv[axis]), face.uv_extent[axis], length2,
                tolerance2);
    leapt = true;
  }
  return leapt;
}

}  // namespace

void dravel_face_hidden_periodicity_ends(dravel_face& face) {
  if (!vx_get(vornix_cad_face_has_surface_periodicity, face.cad_face.get())) return;
  const vec2 periods = dravel_face_periods(face);
  // A declared period makes a leap along that axis an ordinary period jump, so only the axes
  // without one are suspect.
  const std::array suspect_axes{periods.x == 0, periods.y == 0};
  for (dravel_curve& curve : face.live_curves()) {
    if (curve.point_count() < 3) continue;
    for (const int end : dravel_ends) mend_end(curve, end, suspect_axes);
  }
}

// Unlike the pass over the ends, this one marks no closure and copies no position: the end of the
// curve moves to the next point, at most kArtifactLength of the diagonal away.
void dravel_face_hidden_periodicity_artifacts(dravel_face& face) {
  for (dravel_curve& curve : face.live_curves()) {
    for (int i = curve.first; i < curve.last; ++i) {
      if (!is_artifact(curve, i)) continue;
      if (i == curve.first) {
        // The next segment is now the first, so several artifacts in a row at the start are peeled
        // off one by one.
        drop_end_point(curve, 0);
      } else if (i == curve.last - 1) {
        drop_end_point(curve, 1);
      } else {
        dravel_info(face, 20, " unhandled hhidden periodicity artifact @%ld\n", face.number);
      }
    }
  }
}
