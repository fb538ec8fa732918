/*
 * Improves the points that describe a curve on a face, through two entry points that do not call
 * each other. One refines a whole curve: it derives thresholds from the face and the model,
 * subdivides segments until no further point is worth keeping, then replaces the curve's points in
 * one go. The other moves a single point onto the edge's 3D curve and takes the matching uv from a
 * projection on the face, or leaves the point untouched.
 */
#include "dravel/cleanup/enhancement.h"

#include "dravel/import/discretization.h"
#include "util/geometry.h"

namespace {

constexpr int kMaxProjectionIterations = 111;
// Times the uv diagonal, it bounds the square of a move.
constexpr double kMaxMove = 0.01;

// The deviations that deserve a point, as shares of the face's diagonals and of the model's size.
constexpr double kFaceDeviation = 5e-6;
constexpr double kModelDeviation = 1e-6;
constexpr double kUvDeviation = 1e-5;
// Of the face's uv extents.
constexpr double kWindowMargin = 1e-4;

// Decides which of the points found between two others are kept.
struct refinement {
  box2 window;
  vec2 max_leap;  // anything farther is in another period
  // Both are squared to compare directly with squared distances. For a model of size 100, a face
  // of diagonal 10 gives an xyz deviation of 5e-5, while one of diagonal 60 is capped at 1e-4 by
  // the model's share.
  double uv_deviation2, xyz_deviation2;

  explicit refinement(const dravel_face& face)
      : window{face.uv_box.min - kWindowMargin * face.uv_extent, face.uv_box.max + kWindowMargin * face.uv_extent},
        max_leap(face.uv_extent),
        uv_deviation2(vx_square(kUvDeviation * face.uv_diagonal)),
        xyz_deviation2(vx_square(std::min(kFaceDeviation * face.diagonal, kModelDeviation * face.model->size))) {}

  // Deviating enough in either uv or space is sufficient, but the window and both leaps must hold.
  bool keeps(const dravel_curve_point& c, const dravel_curve_point& p, const dravel_curve_point& q) const {
    const box2 leaps{-max_leap, max_leap};
    return window.contains(c.uv) && leaps.contains(c.uv - p.uv) && leaps.contains(c.uv - q.uv) &&
           (vx_point_segment_dist2(c.uv, p.uv, q.uv) >= uv_deviation2 ||
            vx_point_segment_dist2(c.xyz, p.xyz, q.xyz) >= xyz_deviation2);
  }
};

vx_vector<dravel_curve_point> refined_points(dravel_curve& curve, const refinement& rule) {
  const auto coarse = curve.live_points();
  // The list ahead is a stack with the next point at its back: for P0, P1, P2 it starts as P2, P1,
  // with P0 already done. A kept point M goes on top, so P0-M is examined next and M-P1 later. The
  // curve needs at least one live point.
  vx_vector<dravel_curve_point> done{coarse.front()}, ahead(coarse.rbegin(), coarse.rend() - 1);
  while (!ahead.empty()) {
    const dravel_curve_point p = done.back(), q = ahead.back();
    dravel_curve_point between;
    // The order matters: between is filled by the subdivision, so the rule can judge it only
    // afterwards.
    if (dravel_disc_segment_needs_point_fine(p, q, vx_square(curve.uv_length), curve) &&
        dravel_subdivide_curve_segment(curve, p, q, between) != dravel_subdivision::none && rule.keeps(between, p, q)) {
      ahead.push_back(between);
    } else {
      done.push_back(q);
      ahead.pop_back();
    }
  }
  return done;
}

}  // namespace

bool dravel_curve_point_enhance_support(dravel_curve& curve, int index, double tolerance2) {
  dravel_curve_point& point = curve.points[index];
  vec3 on_edge;
  if (vornix_cad_edge_curve3d(curve.cad_edge.get(), point.t, on_edge.data()) != VX_OK) return false;

  dravel_face_search search;
  search.tolerance2 = tolerance2;
  search.max_iterations = kMaxProjectionIterations;
  vx_projection found;
  const vx_status status = dravel_curve_point_on_face(curve.face->cad_face.get(), on_edge, point.uv, search, found);
  // Written as a negation so that a NaN gain is refused as well.
  if (status != VX_OK || !(found.gain > 0)) return false;

  const double move2 = distance2(point.uv, found.uv), limit = kMaxMove * curve.face->uv_diagonal;
  if (move2 > limit) {
    dravel_trace(curve, "Rejecting local support enhancement : %e : %e / %e \n", found.gain, move2, limit);
    return false;
  }
  // Both coordinates change together, after the last refusal; xyz comes from the edge curve, not
  // from the face.
  point.uv = found.uv;
  point.xyz = on_edge;
  dravel_trace(curve, "Local support enhancement : %e : %e / %e\n", found.gain, move2, limit);
  return true;
}

void dravel_curve_enhance_discretization(dravel_curve& curve) {
  const dravel_face& face = *curve.face;
  const refinement rule(face);
  const bool finely_marched = curve.flags.any(dravel_curve_flag::finely_marched);
  dravel_trace(face, " cde @%ld : %ld %e %e \n", face.number, finely_marched, curve.filter_deviation,
               rule.xyz_deviation2);
  // Finely marched curves are refined whatever their filter deviation.
  if (!finely_marched && rule.xyz_deviation2 > curve.filter_deviation) return;

  vx_vector<dravel_curve_point> points = refined_points(curve, rule);
  // Logged before the replacement, while point_count() still gives the old number and points has
  // not been moved from.
  dravel_info(face, 10, " Enhanced curve discretization @%ld : %ld -> %ld (%e %e) \n", face.number, curve.point_count(),
              points.size(), rule.uv_deviation2, rule.xyz_deviation2);
  dravel_curve_set_points(curve, std::move(points));
}
