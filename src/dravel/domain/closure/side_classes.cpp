// Which points and curves of a face meet which sides of its range. A point that was trimmed onto a side keeps its class
// whatever is found here.
#include "dravel/domain/closure.h"
#include "dravel/domain/closure/side_geometry.h"
#include "dravel/domain/face_points.h"

namespace {

// Of the range's extent.
constexpr double kSideWidth = 0.001;

// With an extent of 10, a point counts as near within 0.01 on either side of the bound. The
// comparison is strict, so on an axis without extent nothing is near.
bool is_near(const dravel_face& face, vec2 uv, dravel_side side) {
  const int axis = dravel_side_axis(side);
  return std::abs(uv[axis] - dravel_bound(face.range, side)) < kSideWidth * face.range.extent()[axis];
}

// Answers whether the point was merely near the side.
bool forget_nearness(dravel_face_point& point, dravel_side side) {
  // Only the weakest class is taken back. A stronger one, such as that of a trimmed point, stays
  // and the answer is false.
  if (point.side_classes[side] != dravel_touching) return false;
  point.side_classes[side] = dravel_away;
  return true;
}

void reset_classes(dravel_face& face) {
  // Curves that are no longer live lose their classes too, but their face points are left alone.
  for (dravel_curve& curve : face.all_curves()) {
    curve.side_classes = {};
    if (!curve.is_live()) continue;
    for (const int end : dravel_ends) {
      for (const dravel_side side : dravel_sides) forget_nearness(dravel_face_point_at(curve, end), side);
    }
  }
}

void class_end(const dravel_curve& curve, int end) {
  const vec2 uv = curve.at_end(end).uv;
  dravel_side_classes& classes = dravel_face_point_at(curve, end).side_classes;
  for (const int axis : {0, 1}) {
    // Picks one candidate for the axis: the low side if the point is near it, otherwise the high
    // one. The next line still has to confirm it, as a point in the middle of the range also ends
    // up with the high side.
    const dravel_side side = dravel_side_of(axis, !is_near(*curve.face, uv, dravel_side_of(axis, false)));
    // The maximum keeps a stronger class that the point already has. It also lets several curves
    // that share the point class it in any order.
    if (is_near(*curve.face, uv, side)) classes[side] = std::max(classes[side], dravel_touching);
  }
}

void class_curve(dravel_curve& curve) {
  const box2 box = dravel_curve_uv_box(curve);
  for (const dravel_side side : dravel_sides) {
    const bool is_max = dravel_side_is_max(side);
    // Looks first at the bound of the curve that faces the side. If that is not near, the curve
    // does not meet the side.
    if (!is_near(*curve.face, is_max ? box.max : box.min, side)) continue;
    // When the far bound is near as well, the whole curve lies within the width. For a range up to
    // 10, a curve from 9.995 to 10 runs along umax, and one from 4 to 10 touches it.
    curve.side_classes[side] = is_near(*curve.face, is_max ? box.min : box.max, side) ? dravel_along : dravel_touching;
  }
}

// ---- Next to poles ----

std::array<dravel_side, 2> crossing_sides(dravel_side side) {
  const int along = 1 - dravel_side_axis(side);
  return {dravel_side_of(along, false), dravel_side_of(along, true)};
}

// Such a curve has the face between itself and the pole: however close it is, it does not stand for the pole.
bool circles_pole(const dravel_curve& curve, dravel_side side, int orientation) {
  if (!curve.face->degenerated_surface_sides[side]) return false;
  // A curve that also meets the opposite side, or that runs along a crossing side, goes up to the
  // pole rather than round it.
  if (curve.side_classes[dravel_opposite_side(side)] != dravel_away) return false;
  for (const dravel_side crossing : crossing_sides(side)) {
    if (curve.side_classes[crossing] == dravel_along) return false;
  }
  const vec2 clockwise = dravel_direction_from_end(side, dravel_arrival_end(side));
  // The sign of the curve's net way along the side, reversed for an edge of orientation -1. A
  // curve that ends where it began in uv gives 0 and is not taken to circle the pole.
  return orientation * dot(curve.at_end(1).uv - curve.at_end(0).uv, clockwise) > 0;
}

// By side. Each is given all the values, and shows the first ones.
constexpr struct {
  const char* curve_lifted;
  const char* near_corner[2];  // by the end of the side
  const char* ends_lifted;
} kPoleTraces[] = {
    {" cmc curve filtering @%ld on degen umin (%ld) %e %e %e\n",
     {" cmc ext filtering candidate @%ld on degen umin  - vmin(%ld) %e %e %e\n",
      " cmc ext filtering candidate @%ld on degen umin  - vmax(%ld) %e %e %e\n"},
     " cmc ext filtering @%ld on degen umin (%ld)\n"},
    {" cmc curve filtering @%ld on degen umax (%ld)\n",
     {" cmc ext filtering candidate @%ld on degen umax  - vmin(%ld) %e %e %e\n",
      " cmc ext filtering candidate @%ld on degen umax  - vmax(%ld) %e %e %e\n"},
     " cmc ext filtering @%ld on degen umax (%ld)\n"},
    {" cmc curve filtering @%ld on degen vmin (%ld)\n",
     {" cmc ext filtering candidate @%ld on degen vmin  - umin(%ld) %e %e %e\n",
      " cmc ext filtering candidate @%ld on degen vmin  - umax(%ld) %e %e %e\n"},
     " cmc ext filtering @%ld on degen vmin (%ld)\n"},
    {" cmc curve filtering @%ld on degen vmax (%ld)\n",
     {" cmc ext filtering candidate @%ld on degen vmax  - umin(%ld) %e %e %e\n",
      " cmc ext filtering candidate @%ld on degen vmax  - umax(%ld) %e %e %e\n"},
     " cmc ext filtering @%ld on degen vmax (%ld)\n"},
};

// Weakens the ties of a curve that circles a pole. The curve itself drops from running along the
// side to touching it, and its two end points leave the side if both are near its corners.
void keep_off_pole(dravel_curve& curve, dravel_side side, double orientation) {
  const int along = 1 - dravel_side_axis(side);
  const auto trace = [&](const char* format) {
    dravel_trace(curve, format, curve.face->number, curve.global_curve, curve.at_end(0).uv[along],
                 curve.at_end(1).uv[along], orientation);
  };
  if (curve.side_classes[side] == dravel_along) {
    curve.side_classes[side] = dravel_touching;
    trace(kPoleTraces[side].curve_lifted);
  }

  // An end counts when its point merely touches the pole's side and also meets a crossing side. A
  // point with a stronger class on the pole's side does not count.
  const auto is_near_corner = [&](int end) {
    const dravel_side_classes& classes = dravel_face_point_at(curve, end).side_classes;
    if (classes[side] != dravel_touching) return false;
    for (const dravel_side crossing : crossing_sides(side)) {
      if (classes[crossing] == dravel_away) continue;
      trace(kPoleTraces[side].near_corner[dravel_side_is_max(crossing)]);
      return true;
    }
    return false;
  };
  // Both ends must qualify, as for a curve that spans the range close to the pole. count_if visits
  // both, so a single candidate is traced although nothing comes of it.
  if (std::ranges::count_if(dravel_ends, is_near_corner) < 2) return;
  trace(kPoleTraces[side].ends_lifted);
  // The points may be shared, so the curves next to this one lose the side at these points as
  // well.
  for (const int end : dravel_ends) forget_nearness(dravel_face_point_at(curve, end), side);
}

void keep_off_poles(dravel_curve& curve) {
  const int orientation = curve.cad_edge ? vx_get(vornix_cad_edge_get_orientation, curve.cad_edge.get()) : 0;
  // Without a CAD edge, or with an orientation other than 1 or -1, it is not known on which side
  // of the curve the face lies, so its classes stay as they are.
  if (std::abs(orientation) != 1) return;
  for (const dravel_side side : dravel_sides) {
    if (circles_pole(curve, side, orientation)) keep_off_pole(curve, side, orientation);
  }
}

// ---- Along chains of curves ----

// 0 for a point at which no edge ends.
int group_at(const dravel_face& face, int slot) {
  for (const int global_curve : face.points[slot].curves) {
    // The curve list of a point may name curves that are gone or that stand for internal points.
    // The first one that is neither gives the group.
    const dravel_curve* curve = face.model->live_curve_of(global_curve);
    if (curve && !curve->is_internal_point()) return face.groups.id(curve->group);
  }
  return 0;
}

// Within a chain of connected curves, the free ends have the first claim on a side. An inner point
// that touches a side which a free end of its group also meets is taken off that side.
void leave_sides_to_free_ends(dravel_face& face) {
  constexpr const char* kTraces[] = {" cmc filtering @%ld on umin (%ld)\n", " cmc filtering @%ld on umax (%ld)\n",
                                     " cmc filtering @%ld on vmin (%ld)\n", " cmc filtering @%ld on vmax (%ld)\n"};
  // Has to come first, as group_at and the size of the table below depend on the groups.
  dravel_face_curve_groups_connect(face);
  // One entry more than there are groups, because group_at answers 0 for a point without edges.
  vx_vector<dravel_side_classes> of_free_ends(face.groups.size() + 1);
  vx_int_array inner_points;
  for (int slot = 1; slot <= face.points.size(); ++slot) {
    const dravel_face_point& point = face.points[slot];
    // A slot that carries another id is passed over, so that a point is looked at once, under its
    // own number. Points that meet no side have nothing to give or to lose.
    if (point.id != slot || point.side_classes == dravel_side_classes{}) continue;
    if (dravel_face_point_is_free_end(face, slot)) {
      dravel_raise_side_classes(of_free_ends[group_at(face, slot)], point.side_classes);
    } else {
      inner_points.push_back(slot);
    }
  }
  // A second pass, since all free ends of a group must be known before its inner points can be
  // judged.
  for (const int slot : inner_points) {
    const int group = group_at(face, slot);
    for (const dravel_side side : dravel_sides) {
      // If a free end of the group meets umin, an inner point that touches umin loses it, but
      // keeps vmin if no free end is there.
      if (of_free_ends[group][side] == dravel_away || !forget_nearness(face.points[slot], side)) continue;
      dravel_trace(face, kTraces[side], face.number, group);
    }
  }
}

// A curve keeps a class on a side only if the points at both its ends are on that side. It must
// run after leave_sides_to_free_ends, which may have taken points off.
void keep_sides_of_both_ends(dravel_curve& curve) {
  for (const dravel_side side : dravel_sides) {
    for (const dravel_curve_end& end : curve.ends) {
      if (!dravel_face_point_is_on(*curve.face, end.face_point, side)) curve.side_classes[side] = dravel_away;
    }
  }
}

}  // namespace

void dravel_face_filter_sides(dravel_face& face, bool regroup) {
  // Clears what an earlier call found, so the function can be called again after the range or the
  // curves have changed.
  reset_classes(face);
  for (dravel_curve& curve : face.live_curves()) {
    for (const int end : dravel_ends) class_end(curve, end);
    class_curve(curve);
  }
  // A loop of its own: the test at the ends reads points that other curves help to class, and a
  // later class_end on a shared point would bring back what was taken off here.
  for (dravel_curve& curve : face.live_curves()) keep_off_poles(curve);
  // Without regrouping, the classes come from position and poles alone, so a curve may still touch
  // a side with one end or with neither.
  if (!regroup) return;
  leave_sides_to_free_ends(face);
  for (dravel_curve& curve : face.live_curves()) keep_sides_of_both_ends(curve);
}
