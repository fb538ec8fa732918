// Making a curve dense again next to an end that a cut or a trim has made.
#include "dravel/import/curve_probe.h"
#include "dravel/model/polyline.h"

namespace {

constexpr double kEndZoneShare = 0.001, kUvToleranceShare = 1e-5;
constexpr int kDenseStretch = 4;

// The squared radius around an end within which points are kept dense: for a size of 2000 the
// radius is 2 and the result 4.
double end_zone2(const dravel_face& face) {
  return vx_square(kEndZoneShare * std::max(face.model->size, face.diagonal));
}

// Splits a stretch until no segment is too long, and drops points that are not needed on the way.
// `pending` is a stack with the nearest point on top: a midpoint goes above the point it precedes,
// so points are accepted in curve order.
class stretch_march {
 public:
  explicit stretch_march(dravel_curve& curve)
      : curve_(curve),
        // Measured here: a curve that was just cut does not know its length yet.
        uv_length2_(vx_square(0.5 * dravel_curve_uv_length_between(curve, {curve.first}, {curve.last}))),
        end_zone2_(end_zone2(*curve.face)),
        xyz_tolerance2_(dravel_inner_tolerance2(*curve.face)),
        uv_tolerance2_(vx_square(kUvToleranceShare * curve.face->uv_diagonal)) {}

  // The new points between two of the curve's, both included.
  vx_vector<dravel_curve_point> run(int from, int to) {
    points_ = {curve_.points[from]};
    vx_vector<dravel_curve_point> pending{curve_.points[to]};
    while (!pending.empty()) {
      if (const auto mid = needed_point(points_.back(), pending.back())) {
        pending.push_back(*mid);
      } else {
        accept(pending.back());
        pending.pop_back();
      }
    }
    return std::move(points_);
  }

 private:
  std::optional<dravel_curve_point> needed_point(const dravel_curve_point& a, const dravel_curve_point& b) {
    if (!dravel_disc_segment_needs_point(a, b, uv_length2_, curve_)) return std::nullopt;
    dravel_curve_point mid = lerp(a, b, 0.5);
    // A curve with modified uv is not searched and takes the middle of the chord. Otherwise even a
    // poorly placed point will do, and only finding none ends the splitting.
    if (curve_.flags.none(dravel_curve_flag::uv_modified) &&
        dravel_subdivide_curve_segment(curve_, a, b, mid) == dravel_subdivision::none) {
      return std::nullopt;
    }
    // Once the parameters are too close for a value between them, splitting again would never end.
    if (mid.t == a.t || mid.t == b.t) return std::nullopt;
    return mid;
  }

  void accept(const dravel_curve_point& point) {
    if (replaces_last_point(point)) {
      points_.back() = point;
    } else {
      points_.push_back(point);
      uv_deviation_ = xyz_deviation_ = 0;
    }
  }

  bool replaces_last_point(const dravel_curve_point& point) {
    // The first point is never replaced, and the last one is accepted at the end, so the stretch
    // keeps both its ends.
    if (points_.size() < 2) return false;
    const dravel_curve_point &last = points_.back(), &previous = points_[points_.size() - 2];
    // The deviations add up over consecutive drops, so many small ones cannot drift far from the
    // curve. They restart when a point is appended.
    xyz_deviation_ += vx_point_segment_dist2(last.xyz, previous.xyz, point.xyz);
    uv_deviation_ += vx_point_segment_dist2(last.uv, previous.uv, point.uv);
    // Near the ends points are kept even on a straight line. The ends are read from the curve
    // itself, which must stay unchanged during the march.
    return distance2(point.xyz, curve_.at_end(0).xyz) >= end_zone2_ &&
           distance2(last.xyz, curve_.at_end(1).xyz) >= end_zone2_ && xyz_deviation_ <= xyz_tolerance2_ &&
           uv_deviation_ <= uv_tolerance2_;
  }

  dravel_curve& curve_;
  double uv_length2_, end_zone2_, xyz_tolerance2_, uv_tolerance2_;
  vx_vector<dravel_curve_point> points_;
  double uv_deviation_ = 0, xyz_deviation_ = 0;  // sums of squares, over the points dropped in a row
};

// Marches again over the `segment_count` segments at one end.
void replace_stretch(dravel_curve& curve, int end, int segment_count) {
  const int from = end == 0 ? curve.first : curve.last - segment_count, to = from + segment_count;
  const vx_vector<dravel_curve_point> stretch = stretch_march(curve).run(from, to);
  auto& points = curve.points;
  points.reserve(points.size() + stretch.size());
  // Drops what lies behind the last live point, so that the new size gives the new last index. At
  // end 0 the erase also removes what lies before the first.
  points.resize(curve.last + 1);
  const auto gap = points.erase(points.begin() + (end == 0 ? 0 : from), points.begin() + to + 1);
  points.insert(gap, stretch.begin(), stretch.end());

  // How far the untouched points move, taken before `last` is overwritten. If 5 points at the
  // start give way to 7, the old index 5 becomes 7.
  const int shift = end == 0 ? vx_count(points) - 1 - curve.last : 0;
  if (end == 0) curve.first = 0;
  curve.last = vx_count(points) - 1;
  for (dravel_curve_piece& piece : curve.pieces) {
    // A piece border inside the replaced stretch may no longer match a point, so it is kept within
    // the curve. The outer pieces are then tied to the curve's ends.
    piece.first = std::clamp(piece.first + shift, curve.first, curve.last);
    piece.last = std::clamp(piece.last + shift, curve.first, curve.last);
  }
  curve.pieces.front().first = curve.first;
  curve.pieces.back().last = curve.last;
}

}  // namespace

vx_status dravel_rediscretize_curve(dravel_curve& curve, int end) {
  if (curve.point_count() < 2) return VX_OK;
  const auto is_near_end = [&](int inwards) {
    return distance2(curve.at_end(end, inwards).xyz, curve.at_end(end).xyz) < end_zone2(*curve.face);
  };
  // Counts up to the first point outside the zone. With a radius of 1 and points at 0.2, 0.7 and
  // 1.5 from the end, that is 3 segments, too few to count as dense.
  int segment_count = 1;
  while (segment_count < curve.point_count() - 1 && is_near_end(segment_count)) ++segment_count;
  if (segment_count >= kDenseStretch) return VX_OK;

  // The point reached is still near only if the whole curve lies in the zone. It is then
  // discretised afresh between its current ends, which is ruled out once its uv was modified.
  if (is_near_end(segment_count) && curve.flags.none(dravel_curve_flag::uv_modified)) {
    bool recovered = false;
    vx_tolerate(dravel_discretize_curve(curve, curve.at_end(0).t, curve.at_end(1).t, recovered));
  } else {
    replace_stretch(curve, end, segment_count);
  }
  return VX_OK;
}
