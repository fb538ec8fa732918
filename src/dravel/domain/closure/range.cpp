// The parametric range of a face, which the repairs take for its domain.
#include "dravel/domain/closure.h"
#include "dravel/domain/closure/side_geometry.h"
#include "dravel/domain/face_points.h"

namespace {

// The lowest and the highest face point on a side.
struct side_extremes {
  // 0 where no point was found on the side.
  std::array<int, 2> points{};
  // Starts the wrong way round, so that the first point found becomes both the lowest and the
  // highest.
  std::array<double, 2> positions{vx_infinity, -vx_infinity};
};

// Goes through the curve ends rather than the face points, since the position along the side is
// read from the curve. It relies on the point classes, so dravel_face_filter_sides must have set
// them before.
side_extremes find_extremes(const dravel_face& face, dravel_side side) {
  const int along = 1 - dravel_side_axis(side);
  side_extremes extremes;
  for (const dravel_curve& curve : face.live_curves()) {
    for (const int curve_end : dravel_ends) {
      const dravel_face_point& point = dravel_face_point_at(curve, curve_end);
      if (point.side_classes[side] == dravel_away) continue;
      const double position = curve.at_end(curve_end).uv[along];
      for (const int end : dravel_ends) {
        // The end serves as the direction: end 0 keeps the smallest position and end 1 the
        // largest. One point can hold both.
        if (!dravel_is_beyond(dravel_side_of(along, end), position, extremes.positions[end])) continue;
        extremes.points[end] = point.id;
        extremes.positions[end] = position;
      }
    }
  }
  return extremes;
}

// Whether the boundary, at the extreme point of a side, leaves the face between that point and the other end.
bool bounds_face_at(const dravel_face& face, dravel_side side, const side_extremes& extremes, int end) {
  // With no point on the side the answer is false, so an empty seam does not allow trimming.
  // Otherwise the sense must be the exact opposite of the one that means inside the face at this
  // end.
  const int point = extremes.points[end];
  return point != 0 && dravel_face_point_extreme_curve(face, point, dravel_direction_from_end(side, end)).sense ==
                           -dravel_sense_at_end(side, end);
}

}  // namespace

// Takes the declared range of the surface side by side, and falls back on the curves where that
// range is missing or too small. With u declared from 0 to 1 and curves from -0.1 to 0.8, the
// range becomes -0.1 to 1.
void dravel_face_parametric_range_init(dravel_face& face) {
  constexpr const char* kTraces[] = {" Warning : correcting surface range @%ld on umin : %e -> %e \n",
                                     " Warning : correcting surface range @%ld on umax : %e -> %e \n",
                                     " Warning : correcting surface range @%ld on vmin : %e -> %e \n",
                                     " Warning : correcting surface range @%ld on vmax : %e -> %e \n"};

  const box2 surface = vx_surface_range(face.cad_face.get());
  for (const dravel_side side : dravel_sides) {
    const double declared = dravel_bound(surface, side), of_curves = dravel_bound(face.uv_box, side);
    // A declared extent that is not positive makes both sides of the axis unusable, but infinity
    // is tested for each side, so a surface that is infinite one way keeps its finite bound on the
    // other.
    const bool is_usable = surface.extent()[dravel_side_axis(side)] > 0 && !std::isinf(declared);
    const bool is_exceeded = is_usable && dravel_is_beyond(side, of_curves, declared);
    if (is_exceeded) dravel_trace(face, kTraces[side], face.number, declared, of_curves);
    dravel_bound(face.range, side) = is_usable && !is_exceeded ? declared : of_curves;
  }
}

// Shrinks the range of a face that is periodic along exactly one axis to its curves, at those ends
// where the boundary closes the face off. Reads face.range and face.uv_box, so both must be set.
void dravel_face_parametric_range_trim(dravel_face& face) {
  constexpr const char* kExtremesTraces[] = {" hitpu : %ld %ld %ld %ld (%e %e %e %e)\n",
                                             " hitpv : %ld %ld %ld %ld  (%e %e %e %e)\n"};
  constexpr const char* kTrimTraces[] = {
      "  trimming srange on umin %e -> %e \n", "  trimming srange on umax  %e -> %e \n",
      "  trimming srange on vmin  %e -> %e \n", "  trimming srange on vmax  %e -> %e \n"};
  const auto periodic = face.periodicity().periodic;
  // The test at the seams relies on the sense of the edges, hence they must be oriented. With two
  // periodic axes or none, there is no single pair of seams to look at.
  if (face.flags.none(dravel_face_flag::edges_oriented) || periodic[0] == periodic[1]) return;

  // The axis that is not periodic, whose bounds may be trimmed. For a cylinder periodic in u it is
  // v, and the seams are umin and umax.
  const int axis = periodic[0] ? 1 : 0;
  const dravel_side low_seam = dravel_side_of(1 - axis, false), high_seam = dravel_side_of(1 - axis, true);
  const side_extremes low = find_extremes(face, low_seam), high = find_extremes(face, high_seam);
  dravel_trace(face, kExtremesTraces[axis], low.points[0], low.points[1], high.points[0], high.points[1],
               low.positions[0], low.positions[1], high.positions[0], high.positions[1]);
  for (const int end : dravel_ends) {
    const dravel_side side = dravel_side_of(axis, end);
    double& bound = dravel_bound(face.range, side);
    const double of_curves = dravel_bound(face.uv_box, side);
    // The range already ends at the curves here, so the seams need not be asked.
    if (bound == of_curves) continue;
    // Both seams must agree, since the face could still reach the end of the range along the
    // other. If v runs from 0 to 10 and the curves from 2 to 8, vmin moves to 2 only when the
    // lowest points on both seams bound the face from below.
    const bool at_low = bounds_face_at(face, low_seam, low, end), at_high = bounds_face_at(face, high_seam, high, end);
    if (!at_low || !at_high) continue;
    dravel_trace(face, kTrimTraces[side], bound, of_curves);
    bound = of_curves;
  }
}
