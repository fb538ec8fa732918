// A pole that several curves run along needs only one.
#include "dravel/cleanup/cleanup.h"
#include "dravel/edit/curve_merge.h"

namespace {

// The one other curve at that end, when it is degenerated too.
dravel_curve* degenerated_neighbour(const dravel_curve& curve, int end) {
  dravel_curve* neighbour = nullptr;
  for (const int slot : dravel_face_point_at(curve, end).curves) {
    dravel_curve* other = dravel_model_of(curve).live_curve_of(slot);
    if (!other || other == &curve) continue;
    if (neighbour || !other->is_degenerated()) return nullptr;
    neighbour = other;
  }
  return neighbour;
}

bool must_stay_whole(const dravel_curve& curve) {
  return dravel_curve_has_input_periodicity(curve) || curve.flags.any(dravel_curve_flag::required_discretization);
}

// Stops at the first merge, which frees and moves curves.
bool merge_one_pair(dravel_face& face) {
  for (dravel_curve& curve : face.live_curves()) {
    if (!curve.is_degenerated()) continue;
    for (const int end : dravel_ends) {
      dravel_curve* other = degenerated_neighbour(curve, end);
      if (!other) continue;
      dravel_info(face, 20, " Merging degenerated curves @%ld \n", face.number);
      if (must_stay_whole(curve) || must_stay_whole(*other) || curve.ends[1].flags.any(dravel_end_flag::required)) {
        continue;
      }
      if (dravel_curves_merge_at_end(curve, *other, curve.global_curve)) return true;
    }
  }
  return false;
}

}  // namespace

void dravel_merge_degenerated_curves(dravel_model& model) {
  for (dravel_face& face : model.live_faces()) {
    if (dravel_face_has_input_periodicity(face)) continue;
    while (merge_one_pair(face)) continue;
  }
}
