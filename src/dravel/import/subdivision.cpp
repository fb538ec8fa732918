// The search for a new point between two points of a curve.
#include "dravel/import/curve_probe.h"

namespace {

// Rounds 0 to 6 give the last projection 21 iterations, and rounds 7 to 10 give it 71, so the
// costly limit is kept for segments that resist bisection.
constexpr int kIterations = 11, kIterationsBeforeInsisting = 7;
constexpr int kQuickProjection = 2, kFullProjection = 21, kInsistentProjection = 71;
constexpr double kReportedShare = 1e-4, kRelaxedShare = 0.001;  // of the model's size
constexpr double kStepAfterMiss = 0.1;
constexpr double kDivergence = 1.71;
constexpr int kDetailVerbosity = 20;

// The squared distances from a point to the two ends of its segment.
struct balance {
  // The initializer of sum2 reads to_start2, so to_start2 must stay declared first.
  double to_start2, sum2;

  template <vx_point V>
  balance(V a, V point, V b) : to_start2(distance2(point, a)), sum2(to_start2 + distance2(b, point)) {}

  // The shares are of squared distances, not of length: a quarter of the way along a straight
  // segment of length 1, to_start2 is 0.0625 and sum2 is 0.625, a share of 0.1. Halfway gives 0.5.
  double offset_from(double share) const { return std::abs(to_start2 - share * sum2); }
};

class segment_search {
 public:
  segment_search(const dravel_curve& curve, const dravel_curve_point& a, const dravel_curve_point& b, double low)
      : face_(*curve.face),
        probe_(curve),
        a_(a),
        b_(b),
        tolerance2_(dravel_inner_tolerance2(face_)),
        projection_tolerance2_(std::min(tolerance2_, vx_square(low) * distance2(b.xyz, a.xyz))) {}

  // Tries the ways to a point by increasing cost, starting with the curve that the edge trusts.
  std::optional<dravel_curve_point> point_at(double t, bool insist) {
    // Either the first or the second evaluation fills this, depending on trusts_uv_curve(), so
    // better_of() gets an evaluated point to compare in both cases.
    dravel_probed_point evaluated;
    if (probe_.trusts_uv_curve() && (evaluated = probe_.evaluate(t)).is_within(tolerance2_)) return evaluated;
    dravel_probed_point projected = project(t, kQuickProjection, true);
    if (projected.is_within(projection_tolerance2_)) return projected;
    if (!probe_.trusts_uv_curve() && (evaluated = probe_.evaluate(t)).is_within(tolerance2_)) return evaluated;
    // This overwrites the quick projection, whose result is not a candidate for better_of().
    projected = project(t, insist ? kInsistentProjection : kFullProjection, false);
    if (!projected.is_within(projection_tolerance2_)) return better_of(evaluated, projected);
    dravel_info(face_, kDetailVerbosity, " lcrp @%ld \n", face_.number);
    return projected;
  }

 private:
  dravel_probed_point project(double t, int iterations, bool stop_without_gain) {
    // The start is interpolated by parameter: with t from 2 to 4, t = 2.5 starts a quarter of the
    // way from a_.uv to b_.uv. The condition also keeps the division away from a zero span.
    const vec2 start = b_.t > a_.t ? lerp(a_.uv, b_.uv, (t - a_.t) / (b_.t - a_.t)) : a_.uv;
    return probe_.project(t, start,
                          {.tolerance2 = projection_tolerance2_,
                           .max_iterations = iterations,
                           .stop_without_gain = stop_without_gain,
                           .include = box2::around(a_.uv, b_.uv)});
  }

  // Of two points that both miss the tolerance, the nearer one, if it passes at a relaxed precision.
  std::optional<dravel_curve_point> better_of(const dravel_probed_point& evaluated,
                                              const dravel_probed_point& projected) const {
    // Gaps are squared, so the limit is squared too: a model of size 1000 accepts a gap below 1.
    // The smaller reported2 is only printed and decides nothing.
    const double relaxed2 = vx_square(kRelaxedShare * face_.model->size);
    const double reported2 = vx_square(kReportedShare * face_.model->size);
    if (!evaluated.found) {
      if (!projected.is_within(relaxed2)) return std::nullopt;
      dravel_info(face_, kDetailVerbosity,
                  " locally relaxing rprecision @%ld to work around discretization failure : %e : %e -> %e %e\n",
                  face_.number, projected.gap2, tolerance2_, reported2, relaxed2);
      return projected;
    }
    const bool evaluated_wins = evaluated.gap2 < projected.gap2;
    const dravel_probed_point& better = evaluated_wins ? evaluated : projected;
    // Written as a negated comparison, this also rejects a gap that is not a number.
    if (!(better.gap2 < relaxed2)) return std::nullopt;
    const char* choice = !projected.found ? "" : evaluated_wins ? "kr" : "rk";
    dravel_info(face_, kDetailVerbosity,
                " locally relaxing %sprecision @%ld to work around discretization failure : %e %e : %e -> %e %e\n",
                choice, face_.number, evaluated.gap2, projected.gap2, tolerance2_, reported2, relaxed2);
    return better;
  }

  const dravel_face& face_;
  dravel_curve_probe probe_;
  dravel_curve_point a_, b_;
  // Members are initialized in declaration order: projection_tolerance2_ reads tolerance2_, which
  // in turn reads face_. It caps the projection gap at low times the chord, so a short segment
  // demands a closer projection.
  double tolerance2_, projection_tolerance2_;
};

bool is_tracing(const dravel_curve& curve) { return dravel_options_of(curve).verbosity >= dravel_trace_verbosity; }

vx_string place_text(const dravel_curve_point& p, const char* separator) {
  return vx_format("%e, %e%s%e, %e, %e", p.uv.x, p.uv.y, separator, p.xyz.x, p.xyz.y, p.xyz.z);
}

void trace_iteration(const dravel_curve& curve, int iteration, const dravel_curve_point& a, const dravel_curve_point& b,
                     const dravel_curve_point& mid) {
  // Leaving here spares the text formatting on each round when nothing is traced.
  if (!is_tracing(curve)) return;
  const balance uv(a.uv, mid.uv, b.uv), xyz(a.xyz, mid.xyz, b.xyz);
  dravel_trace(curve, " mpoint it %ld : (%e | %s) -> (%e | %s) : (%e | %s) |  %e %e - %e %e \n", iteration, a.t,
               place_text(a, " | "), b.t, place_text(b, " | "), mid.t, place_text(mid, " | "), uv.to_start2, uv.sum2,
               xyz.to_start2, xyz.sum2);
}

void trace_exhaustion(const dravel_curve& curve, const dravel_curve_point& a, const dravel_curve_point& b,
                      const dravel_curve_point& mid) {
  if (!is_tracing(curve)) return;
  const balance uv(a.uv, mid.uv, b.uv), xyz(a.xyz, mid.xyz, b.xyz);
  dravel_trace(curve, " no mpoint found : (%s) -> (%s) : (%s) |  %e %e - %e %e \n", place_text(a, ", "),
               place_text(b, ", "), place_text(mid, ", "), uv.to_start2, uv.sum2, xyz.to_start2, xyz.sum2);
}

}  // namespace

// Bisects the parameter until the squared distance from a to the new point, as a share of both
// squared distances, lies within low to high. The result is well_placed in that range,
// poorly_placed for a point outside it, and none when no point was found, with mid then equal to
// a. The caller must pass a mid distinct from a and b, which are still read after mid is written.
dravel_subdivision dravel_subdivide_curve_segment(dravel_curve& curve, const dravel_curve_point& a,
                                                  const dravel_curve_point& b, dravel_curve_point& mid, double low,
                                                  double half, double high) {
  using enum dravel_subdivision;
  mid = a;
  if (a.t == b.t) return none;

  segment_search search(curve, a, b, low);
  dravel_subdivision outcome = none;
  // t_low is the end at a and t_high the end at b, even when a.t is the larger; the halving and
  // the step after a miss work in both directions.
  double t_low = a.t, t_high = b.t;
  double uv_offset = vx_infinity, xyz_offset = vx_infinity;
  for (int k = 0; k < kIterations; ++k) {
    const double t = (t_low + t_high) / 2;
    const auto point = search.point_at(t, k >= kIterationsBeforeInsisting);
    if (!point) {
      dravel_info(curve, kDetailVerbosity, "Curve discretization failure (%ld %ld)\n", k, 0);
      // An earlier point, still held in mid, is preferred to searching on after a miss.
      if (outcome != none) return outcome;
      // Moving one end changes the next midpoint, which would otherwise miss again at the same t:
      // from 0 to 1, a miss at 0.5 moves t_low to 0.1 and tries 0.55.
      t_low += kStepAfterMiss * (t_high - t_low);
      continue;
    }
    mid = *point;
    // Set before the placement is judged, so that each later exit but the well placed one reports
    // a usable point.
    outcome = poorly_placed;

    const balance uv(a.uv, mid.uv, b.uv), xyz(a.xyz, mid.xyz, b.xyz);
    const double previous_uv = std::exchange(uv_offset, uv.offset_from(half));
    const double previous_xyz = std::exchange(xyz_offset, xyz.offset_from(half));
    // Both offsets must grow, in uv and in space: from 0.10, 0.18 counts as divergence and 0.17
    // does not. The infinite initial offsets keep the first point found from triggering this.
    if (uv_offset > kDivergence * previous_uv && xyz_offset > kDivergence * previous_xyz) {
      dravel_trace(curve, "ada %ld :  %e %e | %e %e | %e\n", k, uv_offset, previous_uv, xyz_offset, previous_xyz, t);
      ++curve.relaxations;
      return outcome;
    }
    // Only distances in space steer the bisection. With squared distances 1 to a and 9 to b and
    // low = 0.2, 1 is below 2, so the point is too near a and the search moves towards b.
    if (xyz.to_start2 < low * xyz.sum2) {
      t_low = t;
    } else if (xyz.to_start2 > high * xyz.sum2) {
      t_high = t;
    } else {
      return well_placed;
    }
    trace_iteration(curve, k, a, b, mid);
  }
  // Also reached when all the rounds missed; the outcome is then still none.
  ++curve.relaxations;
  trace_exhaustion(curve, a, b, mid);
  return outcome;
}
