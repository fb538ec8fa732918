/*
 * Builds, measures, shortens and compares curves held as polylines, whose live points run from
 * first to last in the points array. The two distance tests share one template, which marches
 * along each curve with the inner points of the other. Lengths are stored on the curve and are not
 * refreshed when a point is removed.
 */
#include "dravel/model/curve.h"

#include "util/geometry.h"

namespace {

// Measures points against a polyline in one pass: each search starts at the segment where the last one ended, and goes
// on while the next segment is no farther.
template <vx_point V>
class polyline_march {
 public:
  polyline_march(const dravel_curve& curve, V dravel_curve_point::*position)
      : curve_(curve), position_(position), segment_(curve.first) {}

  // Points must come in order along the curve, as the march never turns back. Ties move on:
  // squared distances 4, 1, 1, 3 to successive segments stop at the third and give 1.
  double distance2_to(V p) {
    double nearest = segment_distance2(p, segment_);
    for (; segment_ + 1 < curve_.last; ++segment_) {
      const double next = segment_distance2(p, segment_ + 1);
      if (next > nearest) break;
      nearest = next;
    }
    return nearest;
  }

 private:
  // On a curve of one point the segment shrinks to that point.
  double segment_distance2(V p, int i) const {
    return vx_point_segment_dist2(p, curve_.points[i].*position_,
                                  curve_.points[std::min(i + 1, curve_.last)].*position_);
  }

  const dravel_curve& curve_;
  V dravel_curve_point::*position_;
  int segment_;
};

// The tolerance, gap.max and gap.mean are squares: a distance of 0.1 counts as 0.01. Both
// directions are measured, since a short curve can lie close to part of a long one that strays
// elsewhere.
template <vx_point V>
bool curves_stay_close(const dravel_curve& a, const dravel_curve& b, V dravel_curve_point::*position, double tolerance2,
                       int orientation, dravel_curve_gap& gap) {
  double sum = 0;
  int count = 0;
  const auto measure_inner_points = [&](const dravel_curve& from, const dravel_curve& to) {
    polyline_march<V> march(to, position);
    // End points are skipped, so a curve of two points adds no measurements.
    for (int i = 1; i < from.point_count() - 1; ++i) {
      const double d2 = march.distance2_to(from.at_end(orientation == 1 ? 0 : 1, i).*position);
      gap.max = std::max(gap.max, d2);
      sum += d2;
      ++count;
    }
  };
  gap.max = 0;
  measure_inner_points(a, b);
  // gap.mean is not written on this path.
  if (gap.max > tolerance2) return false;
  measure_inner_points(b, a);
  gap.mean = sum / std::max(count, 1);
  return gap.max <= tolerance2;
}

}  // namespace

vx_unique<dravel_curve> dravel_curve_clone(dravel_face& face, vornix_cad_edge* cad_edge) {
  auto curve = vx_make<dravel_curve>();
  curve->face = &face;
  if (cad_edge) {
    curve->cad_edge.reset(vornix_cad_edge_clone(cad_edge));
    curve->pieces.emplace_back().edge.reset(vornix_cad_edge_clone(cad_edge));
  }
  return curve;
}

void dravel_curve_lengths(dravel_curve& curve) {
  curve.uv_length = curve.xyz_length = 0;
  for (int i = curve.first; i < curve.last; ++i) {
    curve.uv_length += distance(curve.points[i + 1].uv, curve.points[i].uv);
    curve.xyz_length += distance(curve.points[i + 1].xyz, curve.points[i].xyz);
  }
}

box2 dravel_curve_uv_box(const dravel_curve& curve) {
  box2 box;
  for (const dravel_curve_point& point : curve.live_points()) box.add(point.uv);
  return box;
}

vx_status dravel_curve_remove_point(dravel_curve& curve, int index) {
  if (curve.point_count() < 3) return VX_ERROR;
  const int old_first = curve.first;
  curve.points.resize(curve.last + 1);
  // The index counts from the start of the array, so this erasure comes before the unused leading
  // points go. With first 2, last 6 and index 4, four points remain, numbered 0 to 3.
  curve.points.erase(curve.points.begin() + index);
  curve.points.erase(curve.points.begin(), curve.points.begin() + old_first);
  curve.first = 0;
  curve.last = vx_count(curve.points) - 1;

  // A point that two pieces share passes to the one before it in both.
  const auto renumbered = [&](int i, bool follows) { return std::clamp(i - follows - old_first, 0, curve.last); };
  bool past_point = false;
  for (dravel_curve_piece& piece : curve.pieces) {
    piece.first = renumbered(piece.first, past_point);
    // Updated between the two ends, so that a piece ending at the removed point shrinks and the
    // next one follows. With point 3 removed, pieces 0-3 and 3-6 become 0-2 and 2-5.
    past_point = past_point || piece.last >= index;
    piece.last = renumbered(piece.last, past_point);
  }
  // A single piece spans the whole curve, whatever range it had before.
  if (curve.pieces.size() == 1) curve.pieces[0].first = 0, curve.pieces[0].last = curve.last;
  return VX_OK;
}

bool dravel_curve_distance_xyz(const dravel_curve& a, const dravel_curve& b, double tolerance2, int orientation,
                               dravel_curve_gap& gap) {
  return curves_stay_close(a, b, &dravel_curve_point::xyz, tolerance2, orientation, gap);
}

bool dravel_curve_distance_uv(const dravel_curve& a, const dravel_curve& b, double tolerance2, int orientation,
                              dravel_curve_gap& gap) {
  return curves_stay_close(a, b, &dravel_curve_point::uv, tolerance2, orientation, gap);
}
