/*
 * Finds where a face meets itself across a period of its surface and joins it there. For each end
 * of a free curve, a detector looks for a free end close by in space, checks that the two are each
 * other's neighbours, and merges their points if the way between them over the surface is much
 * longer than the gap. Free curves that then join the same points and coincide are merged into one
 * edge. Points must be merged before curves, since the curves are matched by the points they join.
 */
#include "dravel/domain/nearby_ends.h"
#include "dravel/model/polyline.h"
#include "dravel/sewing/sewing.h"
#include "dravel/sewing/steps.h"

namespace {

// The squared gap between two ends may be this share of the length of the shortest curve there.
constexpr double kMaxGapShare = 0.1;
// Two ends lie across a period when the way between them over the surface is this many times their gap.
constexpr double kDetourRatio = 2;
constexpr int kWalkSteps = 4;

// A face without the flag is examined even if its periodicity is empty; only both together rule it
// out.
bool is_declared_non_periodic(const dravel_face& face) {
  return vx_get(vornix_cad_face_has_surface_periodicity, face.cad_face.get()) && !face.periodicity().any();
}

bool has_free_curve(const dravel_face& face) {
  return std::any_of(face.curves.begin(), face.curves.end(), [](const auto& curve) { return dravel_is_free(*curve); });
}

// Lists the index of each curve wherever it comes within `reach`.
vx_grid3d index_curves(const dravel_face& face, double reach) {
  vx_grid3d grid(face.box, vx_count(face.curves));
  // A cell lists its newest entry first, and ties must go to the earliest curve.
  for (int index = vx_count(face.curves) - 1; index >= 0; --index) {
    // Inflating the boxes lets curves_near read a single cell: a curve within `reach` of a point
    // is listed in the cell of that point, even if it runs through a neighbouring one.
    box3 box;
    for (const dravel_curve_point& point : face.curves[index]->live_points()) box.add(point.xyz);
    grid.insert_box(box.inflated(reach), index);
  }
  return grid;
}

class periodic_face_detector {
 public:
  explicit periodic_face_detector(dravel_face& face)
      : face_(face),
        model_(*face.model),
        tolerance_(model_.session->sewing_tolerance),
        grid_(index_curves(face, tolerance_)) {}

  void run() {
    for (dravel_curve& curve : face_.all_curves()) {
      for (const int end : dravel_ends) {
        // Tested before each end, because examining the first end can sew the curve to another,
        // after which its second end needs no look.
        if (!dravel_is_free(curve) || !examine({&curve, end})) break;
      }
    }
  }

 private:
  // False when the rest of the curve must be skipped.
  bool examine(dravel_end_ref p) {
    // The search goes from p to q and back again: q is the free end nearest to p, and the curve
    // nearest to q must in turn touch p. A one-sided match is not merged.
    if (const auto q = nearest_free_end(p)) {
      const dravel_snap_candidate<dravel_curve> back = nearest_other_curve(*q);
      if (!back.line) return true;
      if (lies_next_to(p, back) && is_gap_small(p, *q)) {
        // Set by an earlier walk on this face. The end whose walk failed still went on to the
        // pairs below, whereas from now on such a match skips the rest of its curve.
        if (surface_failed_) return false;
        merge_if_across_period(p, *q);
      }
    }
    // The point is fetched after the possible merge, so that curves which came with q are paired
    // too.
    identify_free_pairs(p.global_point());
    return true;
  }

  vx_grid3d::range curves_near(dravel_end_ref end) const { return grid_.items(grid_.cell_of(end.point().xyz)); }

  std::optional<dravel_end_ref> nearest_free_end(dravel_end_ref p) const {
    std::optional<dravel_end_ref> nearest;
    double best = vx_infinity;
    for (const int index : curves_near(p)) {
      dravel_curve& curve = *face_.curves[index];
      // Leaves out curves that end at p's own point, including the curve of p, whose distance
      // would be zero.
      if (!dravel_is_free(curve) || dravel_ends_at(curve, p.global_point().id)) continue;
      for (const int end : dravel_ends) {
        const double d2 = distance2(curve.at_end(end).xyz, p.point().xyz);
        if (d2 < best) best = d2, nearest = {&curve, end};
      }
    }
    // With no end found, `best` is still infinite and the answer is empty.
    return best <= vx_square(tolerance_) ? nearest : std::nullopt;
  }

  dravel_snap_candidate<dravel_curve> nearest_other_curve(dravel_end_ref q) const {
    dravel_snap_candidate<dravel_curve> best;
    for (const int index : curves_near(q)) {
      dravel_curve& curve = *face_.curves[index];
      if (dravel_ends_at(curve, q.global_point().id)) continue;
      const dravel_projection nearest = dravel_polyline_project(curve, q.point().xyz, vx_square(tolerance_));
      if (nearest.distance2 < best.nearest.distance2) best = {&curve, nearest};
    }
    return best;
  }

  static bool lies_next_to(dravel_end_ref p, const dravel_snap_candidate<dravel_curve>& place) {
    // The nearest place must be on the first or last segment of the curve, and the end on that
    // side must be p's point. A place further along the curve does not count as touching p.
    return std::any_of(dravel_ends.begin(), dravel_ends.end(), [&](int end) {
      return place.nearest.position.segment == dravel_end_position(*place.line, end).segment &&
             dravel_global_point_at(*place.line, end).id == p.global_point().id;
    });
  }

  bool is_gap_small(dravel_end_ref p, dravel_end_ref q) const {
    // Takes in the curves of every face that meet at either point. For a shortest length of 0.5
    // the limit is 0.05: a gap of 0.2 (squared 0.04) passes, one of 0.3 (squared 0.09) does not.
    double shortest = vx_infinity;
    for (const dravel_end_ref end : {p, q}) {
      for (const int slot : end.global_point().curves) {
        if (const dravel_curve* curve = model_.live_curve_in_space_of(slot)) {
          shortest = std::min(shortest, curve->xyz_length);
        }
      }
    }
    const double gap2 = distance2(p.point().xyz, q.point().xyz);
    if (!(gap2 > kMaxGapShare * shortest)) return true;
    dravel_trace(face_, "p-periodic face ltrej (%ld) : %e %e\n", face_.number, gap2, shortest);
    trace_rejection();
    return false;
  }

  // The length in space of the straight way in uv, as far as the surface can be evaluated.
  double walk(const dravel_curve_point& from, const dravel_curve_point& to) {
    // Adds four chords through the points at 1/4, 1/2 and 3/4 of the way in uv; the ends use their
    // stored positions. Once around a cylinder of radius 1, each chord is about 1.41 and the sum
    // about 5.66, however small the gap.
    double length = 0;
    vec3 at = from.xyz;
    for (int k = 1; k < kWalkSteps; ++k) {
      vec3 next;
      surface_failed_ = face_.surface(lerp(from.uv, to.uv, static_cast<double>(k) / kWalkSteps), next) != VX_OK;
      if (surface_failed_) break;
      length += distance(std::exchange(at, next), next);
    }
    return length + distance(at, to.xyz);
  }

  void merge_if_across_period(dravel_end_ref p, dravel_end_ref q) {
    const double gap = distance(p.point().xyz, q.point().xyz), way = walk(p.point(), q.point());
    // On a flat surface the way equals the gap and the pair is rejected. A gap of 0.01 needs a way
    // of at least 0.02.
    const bool across = kDetourRatio * gap <= way;
    if (!across) dravel_trace(face_, "p-periodic face prej (%ld) : %e %e\n", face_.number, gap, way);
    // A failed walk gives only part of the way, so its length is not relied on even when it is
    // long enough.
    if (!across || surface_failed_) return trace_rejection();
    dravel_global_points_merge(model_, p.slots().global_point, q.slots().global_point);
    dravel_trace(face_, "p-periodic face (%ld)\n", face_.number);
  }

  void trace_rejection() const { dravel_trace(face_, "p-periodic face rej (%ld)\n", face_.number); }

  void identify_free_pairs(const dravel_global_point& point) {
    for (const int slot_a : point.curves) {
      for (const int slot_b : point.curves) {
        const dravel_curve *a = model_.curve_of(slot_a), *b = model_.curve_of(slot_b);
        // Freedom is tested anew for each pair, since a merge made in this loop can have ended it.
        // The pairs are not limited to curves of this face.
        if (a == b || !a || !b || !dravel_is_free(*a) || !dravel_is_free(*b)) continue;
        if (dravel_join_same_points(*a, *b) && dravel_curves_coincide(*a, *b, tolerance_) &&
            dravel_curves_identify(*a, *b)) {
          dravel_global_curves_merge(model_, slot_a, slot_b);
          dravel_trace(face_, "c-periodic face (%ld)\n", face_.number);
        }
      }
    }
  }

  // The order of these members matters: tolerance_ is read through model_, and grid_ is built with
  // tolerance_.
  dravel_face& face_;
  dravel_model& model_;
  double tolerance_;
  vx_grid3d grid_;
  bool surface_failed_ = false;  // no further walk is then made on the face
};

}  // namespace

void dravel_detect_periodic_faces(dravel_model& model) {
  dravel_work_poll poll(*model.session);
  for (dravel_face& face : model.live_faces()) {
    if (poll.stopped()) return;
    // Each face gets a new detector, so a surface that failed on one face does not affect the
    // next.
    if (!is_declared_non_periodic(face) && has_free_curve(face)) periodic_face_detector(face).run();
  }
}
