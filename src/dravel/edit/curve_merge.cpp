/*
 * Joins two curves that share a face point into one and repairs the tables that named them. A new
 * curve is built from the points and pieces of both, each walked so that the junction falls in the
 * middle. The grid cells, the lists at the end points and the global curve slots then pass to it.
 * Only after that does it replace `a` in the face, and `b` is erased last, because both are read
 * until then.
 */
#include "dravel/edit/curve_merge.h"

namespace {

using flag = dravel_curve_flag;

// Adds the points and the pieces of `part`, which gives its pieces up. The junction thus appears twice, once with the
// parameter of each edge.
void append_part(dravel_curve& merged, dravel_curve& part, bool backwards) {
  const int offset = vx_count(merged.points);
  for (int i = 0; i < part.point_count(); ++i) merged.points.push_back(part.at_end(backwards, i));
  merged.last = vx_count(merged.points) - 1;

  if (backwards) std::reverse(part.pieces.begin(), part.pieces.end());
  for (dravel_curve_piece& piece : part.pieces) {
    const int low = std::max(piece.first, part.first), high = std::min(piece.last, part.last);
    if (high <= low) continue;
    // Maps a range of the part's own indices to the merged curve. With offset 10, live points 2 to
    // 8 and a piece over 3 to 5, the result is 11 to 13, or 13 to 15 when the part is walked
    // backwards.
    const int first = offset + (backwards ? part.last - high : low - part.first);
    merged.pieces.push_back({std::move(piece.edge), first, first + high - low});
  }
}

// `a` is reversed if it starts at the junction and `b` if it ends there, so junction {0, 0}
// reverses `a` alone. Flags other than `relaxed` come from `a`.
vx_unique<dravel_curve> concatenate(dravel_curve& a, dravel_curve& b, std::array<int, 2> junction) {
  vx_unique<dravel_curve> merged = dravel_curve_clone(*a.face, a.cad_edge.get());
  merged->flags = (a.flags & vx_flags(flag::boundary, flag::degenerated, flag::relaxed)) | (b.flags & flag::relaxed);
  // With this flag set, a later split interpolates its cut instead of evaluating the edge.
  merged->flags.set(flag::uv_modified);
  merged->relaxations = a.relaxations + b.relaxations;
  merged->ends = {a.ends[1 - junction[0]], b.ends[1 - junction[1]]};
  for (dravel_curve_end& end : merged->ends) end.flags.clear(dravel_end_flag::artificial);

  merged->pieces.clear();
  append_part(*merged, a, junction[0] == 0);
  append_part(*merged, b, junction[1] == 1);
  dravel_curve_lengths(*merged);
  return merged;
}

// Takes a curve out of the tables, where `heir` stands for it from now on.
void hand_over(const dravel_curve& curve, int heir) {
  for (const int end : dravel_ends) {
    vx_int_set& in_space = dravel_global_point_at(curve, end).curves;
    in_space.remove(curve.global_curve);
    in_space.insert(heir);

    vx_int_array& on_face = dravel_face_point_at(curve, end).curves;
    vx_int_array_remove_value(on_face, curve.global_curve);
    vx_int_array_remove_value(on_face, heir);
    on_face.push_back(heir);
  }
  dravel_model_of(curve).global_curve_lists[curve.global_curve] = {};
  if (curve.global_curve != heir) --dravel_global_curve_of(curve).live_count;
}

// The cells of the curve whose slot it takes list that slot already.
void inherit_cells(dravel_curve& merged, dravel_curve& kept, const dravel_curve& lost) {
  merged.cells = std::move(kept.cells);
  for (const dravel_cell cell : lost.cells) dravel_proximity_grid_link(merged, cell);
}

// The last curve fills the gap, so its index must follow. The erased curve is destroyed.
void erase_curve(dravel_face& face, int index) {
  std::swap(face.curves[index], face.curves.back());
  face.curves[index]->index = index;
  face.curves.pop_back();
}

}  // namespace

std::optional<std::array<int, 2>> dravel_curves_junction(const dravel_curve& a, const dravel_curve& b) {
  for (const int end_a : dravel_ends) {
    for (const int end_b : dravel_ends) {
      if (dravel_face_point_at(a, end_a).id == dravel_face_point_at(b, end_b).id) return std::array{end_a, end_b};
    }
  }
  return std::nullopt;
}

bool dravel_curves_can_merge_at_end(const dravel_curve& a, const dravel_curve& b) {
  const auto junction = dravel_curves_junction(a, b);
  return junction && (a.ends[(*junction)[0]].flags | b.ends[(*junction)[1]].flags).none(dravel_end_flag::required);
}

dravel_curve* dravel_curves_merge_at_end(dravel_curve& a, dravel_curve& b, int kept_slot) {
  if (!dravel_curves_can_merge_at_end(a, b)) return nullptr;
  dravel_face& face = *a.face;
  const std::array<int, 2> junction = *dravel_curves_junction(a, b);
  vx_unique<dravel_curve> owner = concatenate(a, b, junction);
  dravel_curve& merged = *owner;
  merged.global_curve = kept_slot;
  merged.index = a.index;
  const bool keeps_a = a.global_curve == kept_slot;
  inherit_cells(merged, keeps_a ? a : b, keeps_a ? b : a);

  // One of these calls empties `kept_slot`, so both must come before that slot is given the merged
  // curve.
  hand_over(a, kept_slot);
  hand_over(b, kept_slot);
  dravel_face_point_at(a, junction[0]).curve_count -= 2;
  // A face point lists a closed curve twice.
  if (dravel_is_closed_in_uv(merged)) dravel_face_point_at(merged, 0).curves.push_back(kept_slot);

  face.model->global_curve_lists[kept_slot].curve = &merged;
  face.curves[merged.index] = std::move(owner);
  erase_curve(face, b.index);
  return &merged;
}
