// Along which axes a domain has to be closed.
#include "dravel/domain/closure.h"
#include "dravel/domain/closure/side_geometry.h"
#include "dravel/domain/face_points.h"
#include "dravel/domain/orientation.h"
#include "dravel/domain/periods.h"

namespace {

// Of the extent of the face's uv box.
constexpr double kBoxSideWidth = 0.001;

constexpr dravel_closing_modes kOpen{dravel_leave_open, dravel_leave_open};
constexpr dravel_closing_modes kAround{dravel_close_around, dravel_close_around};

// By axis, then for its min and its max side.
using side_counts = std::array<std::array<int, 2>, 2>;

struct closing_evidence {
  std::array<bool, 2> closable{};  // the axis has a side to close along
  side_counts ends_on_box{};       // free ends on the sides of the uv box
  side_counts ends_on_range{};     // free ends classed on the sides of the range

  bool is_closable_around() const { return closable[0] && closable[1]; }
};

// 0 for the min side of the axis, 1 for its max side.
std::optional<int> box_side_of_end(const dravel_curve& curve, int end, int axis) {
  const box2& box = curve.face->uv_box;
  for (const int is_max : {0, 1}) {
    const double offset = curve.at_end(end).uv[axis] - dravel_bound(box, dravel_side_of(axis, is_max));
    if (std::abs(offset) < kBoxSideWidth * box.extent()[axis]) return is_max;
  }
  for (const int is_max : {0, 1}) {
    if (dravel_face_point_at(curve, end).side_classes[dravel_side_of(axis, is_max)] == dravel_along) return is_max;
  }
  return std::nullopt;
}

void count_free_end(closing_evidence& evidence, const dravel_curve& curve, int end) {
  for (const int axis : {0, 1}) {
    if (const auto is_max = box_side_of_end(curve, end, axis)) ++evidence.ends_on_box[axis][*is_max];
    for (const int is_max : {0, 1}) {
      evidence.ends_on_range[axis][is_max] +=
          dravel_face_point_is_on(*curve.face, curve.ends[end].face_point, dravel_side_of(axis, is_max));
    }
  }
}

closing_evidence gather_evidence(const dravel_face& face) {
  closing_evidence evidence;
  const box2 surface = vx_surface_range(face.cad_face.get());
  for (const int axis : {0, 1}) {
    evidence.closable[axis] =
        face.periodicity().periodic[axis] || !std::isinf(surface.min[axis]) || !std::isinf(surface.max[axis]);
  }
  for (const dravel_curve& curve : face.live_curves()) {
    for (const int end : dravel_ends) {
      if (dravel_face_point_is_free_end(face, curve.ends[end].face_point)) count_free_end(evidence, curve, end);
    }
  }
  const auto trace = [&](const char* format, const side_counts& counts) {
    dravel_info(face, 70, format, face.number, counts[0][0], counts[0][1], counts[1][0], counts[1][1],
                evidence.closable[0], evidence.closable[1]);
  };
  trace("cnt @%ld : %ld-%ld | %ld-%ld (%ld/%ld) \n", evidence.ends_on_box);
  trace("cntb @%ld: %ld-%ld | %ld-%ld (%ld/%ld) \n", evidence.ends_on_range);
  return evidence;
}

// ---- Without oriented edges: by the numbers of free ends ----

// Whether the free ends on the two sides of an axis cannot be joined without going around a corner.
bool needs_corner(std::array<int, 2> ends) { return (ends[0] >= 2) != (ends[1] >= 2) || ends == std::array{1, 1}; }

// A chain of curves from one side of an axis to the other already bounds the face along the other axis.
void skip_axes_that_chains_bound(const dravel_face& face, dravel_closing_modes& modes) {
  constexpr const char* kTraces[] = {"not closing u \n", "not closing v \n"};
  const vec2 periods = dravel_face_periods(face);
  for (const dravel_curve& curve : face.live_curves()) {
    const dravel_face_curve_group& group = face.groups[curve.group];
    const auto class_on = [&](dravel_side side) -> int { return group.side_classes[side]; };
    dravel_trace(face, "cc %ld : %ld %ld %ld %ld \n", group.id, class_on(dravel_umin), class_on(dravel_vmin),
                 class_on(dravel_umax), class_on(dravel_vmax));
    for (const int axis : {0, 1}) {
      const bool spans = class_on(dravel_side_of(1 - axis, false)) && class_on(dravel_side_of(1 - axis, true));
      if (!spans || periods[axis] != 0) continue;
      dravel_trace(face, kTraces[axis]);
      modes[axis] = dravel_leave_open;
    }
  }
}

// Chains only talk an axis out of closing when it has no period, so here neither has one.
dravel_closing_modes close_where_most_ends_are(const dravel_face& face, const side_counts& ends) {
  const int in_u = std::ranges::max(ends[0]), in_v = std::ranges::max(ends[1]);
  dravel_trace(face, in_u == in_v ? "closing uv \n" : in_u > in_v ? "closing u \n" : "closing v \n");
  return {in_u >= in_v ? dravel_close_sides : dravel_leave_open, in_v >= in_u ? dravel_close_sides : dravel_leave_open};
}

dravel_closing_modes decide_by_counts(dravel_face& face, const closing_evidence& evidence) {
  const side_counts& ends = evidence.ends_on_box;
  dravel_closing_modes modes = face.curves.empty() && evidence.is_closable_around() ? kAround : kOpen;
  for (const int axis : {0, 1}) {
    if (std::ranges::min(ends[axis]) >= 2) modes[axis] = dravel_close_sides;
  }
  for (const int axis : {0, 1}) {
    if (modes[1 - axis] == dravel_leave_open && needs_corner(ends[axis])) modes = kAround;
  }
  dravel_face_curve_groups_connect(face);
  dravel_face_check_edge_orientations(face);
  if (vx_contains(modes, dravel_leave_open)) return modes;

  skip_axes_that_chains_bound(face, modes);
  return modes == kOpen ? close_where_most_ends_are(face, ends) : modes;
}

// ---- With oriented edges: by the sides that free ends are on ----

// Closed loops that turn clockwise are holes, in a face that lacks its outer boundary.
dravel_closing_modes decide_without_free_ends(dravel_face& face, const closing_evidence& evidence) {
  if (dravel_face_orientation(face)) return kOpen;
  if (evidence.is_closable_around()) return kAround;
  dravel_info(face, 5, "WARNING : Contradiction between curves orientation and domain definition @%ld \n", face.number);
  return kOpen;
}

bool has_seam_or_pole(const dravel_face& face, int axis) {
  return face.periodicity().periodic[axis] || face.degenerated_surface_sides[dravel_side_of(axis, false)] ||
         face.degenerated_surface_sides[dravel_side_of(axis, true)];
}

dravel_closing_modes decide_by_classes(dravel_face& face, const closing_evidence& evidence) {
  constexpr const char* kTraces[] = {"Not closing u @%ld \n", "Not closing v @%ld \n"};
  dravel_closing_modes modes = kOpen;
  for (const int axis : {0, 1}) {
    if (!evidence.closable[axis] || evidence.ends_on_range[axis] == std::array{0, 0}) continue;
    modes[axis] = dravel_close_sides;
    if (evidence.is_closable_around()) modes = kAround;
  }
  if (modes == kOpen) modes = decide_without_free_ends(face, evidence);
  for (const int axis : {0, 1}) {
    if (modes[axis] == dravel_leave_open || has_seam_or_pole(face, axis) || !dravel_face_orientation(face)) continue;
    dravel_info(face, 70, kTraces[axis], face.number);
    modes[axis] = dravel_leave_open;
  }
  return modes;
}

}  // namespace

dravel_closing_modes dravel_face_closing_modes(dravel_face& face) {
  const closing_evidence evidence = gather_evidence(face);
  return face.flags.any(dravel_face_flag::edges_oriented) ? decide_by_classes(face, evidence)
                                                          : decide_by_counts(face, evidence);
}
