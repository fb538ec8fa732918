/*
 * Keeps a face's own topology: the points where its curve ends meet, the groups of curves those
 * points connect, and the uv box that sets its scales. Each curve end stores a slot, which leads
 * to a shared entry once points are merged, so code compares entry ids and not slots. The points
 * must be built after the global curves are numbered, because they list curves by global slot.
 * Groups are built from the points and so come last.
 */
#include "dravel/model/model.h"

namespace {

// An extent below kFlatBoxRatio of the other is raised to kFlatBoxExtent of it.
constexpr double kFlatBoxRatio = 1e-5;
constexpr double kFlatBoxExtent = 0.01;

}  // namespace

void dravel_face_point::absorb(const dravel_face_point& other) {
  curves.insert(curves.end(), other.curves.begin(), other.curves.end());
  curve_count += other.curve_count;
  // Flags are added, so a block on either point survives the merge.
  flags.set(other.flags & dravel_face_point_flag::dissociation_blocked);
  // The surviving point keeps its own split group if it has one; the other's is then dropped.
  if (split_group == 0) split_group = other.split_group;
}

dravel_curve& dravel_face_append_curve(dravel_face& face, vx_unique<dravel_curve> curve) {
  // The index is the count before the append, which is the position the curve is about to take.
  curve->index = vx_count(face.curves);
  return *face.curves.emplace_back(std::move(curve));
}

void dravel_face_set_uv_box(dravel_face& face, const box2& box) {
  face.uv_box = box;
  face.uv_diagonal = box.diagonal();
  vec2& extent = face.uv_extent = box.extent();
  for (const int axis : {0, 1}) {
    // Extents of 10 and 0.00001 become 10 and 0.1, since 10 * 1e-5 exceeds the smaller one. Two
    // zero extents stay zero, and `uv_box` itself is not widened.
    if (extent[1 - axis] * kFlatBoxRatio > extent[axis]) extent[axis] = extent[1 - axis] * kFlatBoxExtent;
  }
}

void dravel_face_uv_box_update(dravel_face& face) {
  box2 box;
  for (const dravel_curve& curve : face.live_curves()) box.add(dravel_curve_uv_box(curve));
  dravel_face_set_uv_box(face, box);
}

// A closed curve whose ends share a point counts twice there and so closes the domain alone. More
// than two ends at a point are traced but accepted; fewer than two mean a gap.
bool dravel_face_domain_is_closed(const dravel_face& face) {
  for (const dravel_curve& curve : face.boundary_curves()) {
    for (const dravel_curve_end& end : curve.ends) {
      const int count = dravel_face_point_boundary_count(face, end.face_point);
      if (count == 2) continue;
      dravel_trace(face, " boord @%ld %ld(%ld, %ld) %ld : %ld \n", face.number, curve.global_curve,
                   curve.ends[0].face_point, curve.ends[1].face_point, end.face_point, count);
      if (count < 2) return false;
    }
  }
  return !face.boundary_curves().empty();
}

void dravel_face_points_build(dravel_face& face) {
  face.points.clear();
  face.uv_extremity_ids.clear();
  for (dravel_curve& curve : face.all_curves()) {
    for (dravel_curve_end& end : curve.ends) end.face_point = dravel_face_point_new(curve);
    // An isolated point has no CAD edge to ask for extremities.
    if (curve.is_internal_point()) continue;
    const auto ids = vx_get(vornix_cad_edge_get_uv_extremities, curve.cad_edge.get());
    for (const int end : dravel_ends) {
      if (ids[end] != 0) face.uv_extremity_ids.set(curve.ends[end].face_point, ids[end]);
    }
  }
}

int dravel_face_point_new(const dravel_curve& curve) {
  dravel_face_point& point = curve.face->points.add();
  point.curves.push_back(curve.global_curve);
  // A removed curve still gets its points, but adds nothing to their live count.
  point.curve_count = curve.is_live();
  return point.id;
}

int dravel_face_point_detach(const dravel_curve& curve, int slot) {
  // The entry must be fetched before `isolate`, after which the slot leads to the new point.
  dravel_face_point& left = curve.face->points[slot];
  if (left.members.size() == 1) return 0;
  dravel_face_point& own = curve.face->points.isolate(slot);
  own.curves.push_back(curve.global_curve);
  own.curve_count = curve.is_live();
  vx_int_array_remove_value(left.curves, curve.global_curve);
  // From a point with three live ends, the separated one takes 1 and leaves 2; a removed curve
  // moves nothing.
  left.curve_count -= own.curve_count;
  return left.id;
}

bool dravel_face_points_same_split(const dravel_face& face, int a, int b) {
  const int group_a = face.points[a].split_group, group_b = face.points[b].split_group;
  dravel_trace(face, " splt # %ld %ld \n", group_a, group_b);
  // Points that were never separated both hold 0, which must not count as a match.
  return group_a != 0 && group_a == group_b;
}

int dravel_face_point_boundary_count(const dravel_face& face, int slot) {
  int count = 0;
  for (const int global_curve : face.points[slot].curves) {
    const dravel_curve* curve = face.model->curve_of(global_curve);
    // Removed curves stay listed at a point, so each is looked up and tested instead of trusting
    // the list's length.
    count += curve && curve->is_live_boundary();
  }
  return count;
}

void dravel_face_curve_groups_build(dravel_face& face) {
  face.groups.clear();
  for (dravel_curve& curve : face.all_curves()) {
    dravel_face_curve_group& group = face.groups.add();
    curve.group = group.id;
    group.side_classes = curve.side_classes;
    for (const int end : dravel_ends) {
      dravel_raise_side_classes(group.side_classes, dravel_face_point_at(curve, end).side_classes);
    }
  }
}

// Points are keyed by entry id, so merged slots meet in the map. If one curve ends at points 1 and
// 2 and another at 2 and 3, the second finds the first's group at 2 and joins it. Removed curves
// keep a group of their own.
void dravel_face_curve_groups_connect(dravel_face& face) {
  dravel_face_curve_groups_build(face);
  vx_int_map group_at_point;
  for (const dravel_curve& curve : face.live_curves()) {
    for (const int end : dravel_ends) {
      const int entry = group_at_point.insert(dravel_face_point_at(curve, end).id, face.groups.id(curve.group));
      face.groups.merge(curve.group, group_at_point.value(entry));
    }
  }
}
