// Putting the end of an edge on its face when the uv curve and the 3D curve disagree there.
#include "dravel/import/curve_probe.h"

namespace {

constexpr double kStrictShare = 1e-4, kVeryRelaxedShare = 0.002;  // of the model's size
constexpr double kScanStep = 0.05, kInwardStep = 1e-4;            // of the edge's range
constexpr int kMaxScanSteps = 100, kMaxInwardSteps = 1000, kStepsBeforeRelaxing = 10;
constexpr int kEndIterations = 171, kInwardIterations = 21;
constexpr int kDetailVerbosity = 20;

// One round of the recovery: how far the two definitions of the curve may lie apart, and how far
// the end may move to satisfy that. Distances are squared, as the probe compares them.
struct precision_level {
  double tolerance2;
  double window;  // the share of the range by which the end may move
  // Logged after the level has failed, with the name of the end and then the face's number as its
  // arguments.
  const char* failure;
};

// A start for projections when no point of the curve can be evaluated.
vec2 dravel_face_default_uv(const dravel_face& face) {
  const box2 range = vx_surface_range(face.cad_face.get());
  const auto [periodic, period] = face.periodicity();
  vec2 uv;
  for (const int axis : {0, 1}) {
    const auto bounds = [axis](const box2& box) { return std::isfinite(box.extent()[axis]); };
    uv[axis] = bounds(face.uv_box) ? face.uv_box.centre()[axis]
               : bounds(range)     ? range.centre()[axis]
               : periodic[axis]    ? period[axis] / 2
                                   : 0;
  }
  return uv;
}

// Recovers one end by trying looser and looser levels. At each level the end is evaluated, then
// projected on the face, and only then moved into the range, so an end that can stay where it is
// does so.
class end_recovery {
 public:
  end_recovery(const dravel_curve& curve, dravel_curve_probe& probe, std::array<double, 2> range, int end)
      : face_(*curve.face),
        probe_(probe),
        range_(range),
        t_end_(range[end]),
        t_other_(range[1 - end]),
        inwards_(end == 0 ? 1 : -1),
        name_(end == 0 ? "tmin" : "tmax") {}

  std::optional<dravel_curve_point> run() {
    const double size = face_.model->size;
    // With a model of size 1000 and a face of diagonal 10, the tolerances are 0.001, 0.1 and 2
    // before squaring. On a face at least as large as the model the first two are equal, and only
    // the window widens.
    const precision_level levels[] = {
        {vx_square(kStrictShare * std::min(face_.diagonal, size)), 0.001,
         "Retrying with relaxed precision at %s extremity @%ld\n"},
        {relaxed_tolerance2(), 0.01, "Retrying with very relaxed precision at %s extremity @%ld\n"},
        {vx_square(kVeryRelaxedShare * size), 0.25, "Curve discretization definitely failed at %s extremity @%ld\n"}};
    for (const precision_level& level : levels) {
      if (const auto point = attempt(level, &level == levels)) return point;
      dravel_info(face_, 0, level.failure, name_, face_.number);
    }
    return std::nullopt;
  }

 private:
  double relaxed_tolerance2() const { return vx_square(kStrictShare * face_.model->size); }
  double span() const { return range_[1] - range_[0]; }
  // Multiplying by the direction lets one comparison serve both ends: at tmax, where steps are
  // negative, 0.8 is beyond 0.9.
  bool is_beyond(double t, double limit) const { return inwards_ * t > inwards_ * limit; }

  std::optional<dravel_curve_point> attempt(const precision_level& level, bool strict) {
    if (const auto point = probe_.evaluate(t_end_); point.is_within(level.tolerance2)) return point;
    dravel_info(face_, kDetailVerbosity, "Curve discretization attemp failed at %s extremity : %e \n", name_,
                level.tolerance2);
    const vec2 start = projection_start(level.tolerance2);
    // The projection keeps the end's own parameter, so the curve loses none of its range when this
    // succeeds.
    const dravel_probed_point projected = project(t_end_, start, level.tolerance2, kEndIterations);
    if (projected.is_within(level.tolerance2)) return projected;
    return move_inwards(level, strict, start);
  }

  // The nearest sample of the curve at which its two definitions agree, else the nearest that can be evaluated.
  vec2 projection_start(double tolerance2) {
    std::optional<vec2> nearest;
    double t = t_end_;
    for (int k = 1; k <= kMaxScanSteps && !is_beyond(t, t_other_); ++k) {
      t += inwards_ * kScanStep * span();
      const dravel_probed_point point = probe_.evaluate(t);
      if (point.is_within(tolerance2)) return point.uv;
      // Only the first sample that can be evaluated is kept, while the scan goes on: a farther
      // sample where the definitions agree is still a better start.
      if (point.found && !nearest) nearest = point.uv;
    }
    return nearest ? *nearest : dravel_face_default_uv(face_);
  }

  // The box around the start joins the search bounds, because a start outside them counts as a
  // miss without any search.
  dravel_probed_point project(double t, vec2 start, double tolerance2, int iterations) {
    return probe_.project(t, start,
                          {.tolerance2 = tolerance2, .max_iterations = iterations, .include = box2::around(start)});
  }

  std::optional<dravel_curve_point> move_inwards(const precision_level& level, bool strict, vec2 start) {
    const double limit = t_end_ + inwards_ * level.window * span();
    double tolerance2 = level.tolerance2, t = t_end_;
    for (int k = 1; k <= kMaxInwardSteps; ++k) {
      if (strict && k >= kStepsBeforeRelaxing) {
        dravel_info(face_, 0, "Relaxing precision at %s extremity @%ld : %e -> %e\n", name_, face_.number, tolerance2,
                    relaxed_tolerance2());
        tolerance2 = relaxed_tolerance2();
      }
      // The steps grow with k, so the end has moved by k(k+1)/2 ten-thousandths of the range: 1,
      // 3, 6, 10 and so on. Small moves are tried first, yet a wide window takes few steps.
      t += inwards_ * k * kInwardStep * span();
      if (is_beyond(t, t_other_)) t = t_other_;
      dravel_probed_point point = probe_.evaluate(t);
      // Each projection begins at the same start, not at the previous result, so a bad step does
      // not mislead the next. The lower iteration limit matters here, as the widest window can
      // take 71 steps.
      if (!point.is_within(tolerance2)) point = project(t, start, tolerance2, kInwardIterations);
      if (point.is_within(tolerance2)) {
        dravel_info(face_, kDetailVerbosity, "Curve discretization recoverd at %s extremity @%ld (%ld : %e %e %e) \n",
                    name_, face_.number, k, range_[0], t, range_[1]);
        return point;
      }
      // Tested after the trial, so the last one may lie slightly past the window: for a window of
      // 0.01, step 13 reaches 0.0091 and step 14 still tries 0.0105.
      if (!is_beyond(limit, t)) break;
    }
    return std::nullopt;
  }

  const dravel_face& face_;
  dravel_curve_probe& probe_;
  std::array<double, 2> range_;
  double t_end_, t_other_;
  double inwards_;  // the sign of a step away from the end
  const char* name_;
};

}  // namespace

// The point returned may belong to a parameter inside the range, so the caller has to go on from
// the point and not from the end it asked for. It is empty when every level failed.
std::optional<dravel_curve_point> dravel_recover_end(const dravel_curve& curve, dravel_curve_probe& probe,
                                                     std::array<double, 2> range, int end) {
  return end_recovery(curve, probe, range, end).run();
}
