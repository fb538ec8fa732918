// A first, coarse gradation along the curves. The gradation between passes finishes the work on the mesh.
#include "process/sizing/backmap_gradation.h"

#include "process/sizes.h"

namespace {

// Sweeps along a curve and rounds over the model stop once the largest relative change is this small.
constexpr int kMaxSweeps = 3;
constexpr double kSettledSweep = 0.001;
constexpr int kMaxRounds = 3;
constexpr double kSettledRound = 0.01;

double relative_change(double before, double after) { return std::abs(before - after) / before; }

// Compares the three sizes index by index and ignores the axes, so a metric that only turns counts
// as unchanged.
double relative_change(const kelvra_metric& before, const kelvra_metric& after) {
  double largest = 0.0;
  for (int k = 0; k < 3; ++k) largest = std::max(largest, relative_change(before.h[k], after.h[k]));
  return largest;
}

// Lowers the larger of two neighbouring sizes to what the smaller one reaches over `length`; the
// smaller never changes. With sizes 1 and 5, a length of 2 and a log_gradation of 0.5, the 5
// becomes 2 and the result is 0.6. A zero size or length leaves the pair alone, which also keeps
// the division by `before` defined.
double grade_sizes(const kelvra_params& params, float& previous, float& current, double length) {
  if (previous == 0.0f || current == 0.0f || length == 0.0) return 0.0;
  const double reachable = std::min(previous, current) + length * params.log_gradation;
  float& larger = current > previous ? current : previous;
  const float before = larger;
  larger = std::min(larger, static_cast<float>(reachable));
  return relative_change(before, larger);
}

double grade_metrics(const kelvra_params& params, kelvra_metric& previous, kelvra_metric& current, double length) {
  const kelvra_metric old_previous = previous, old_current = current;
  const double growth = length * params.log_gradation;
  // Both results come from the old copies, so neither metric is limited by one that this same step
  // has already lowered.
  previous = kelvra_size_combine(params, old_previous, kelvra_size_grown(old_current, growth));
  current = kelvra_size_combine(params, old_current, kelvra_size_grown(old_previous, growth));
  return std::max(relative_change(old_previous, previous), relative_change(old_current, current));
}

double sweep(const kelvra_params& params, kelvra_backmap& backmap) {
  double largest = 0.0;
  // A small size travels forward along the whole curve in one sweep, since each lowered sample is
  // the next pair's `previous`, but backward by only one sample. With sizes 9, 9, 1 the first
  // sweep lowers the middle one and the second sweep the first, hence the repeated sweeps.
  for (int i = 1; i < backmap.count(); ++i) {
    kelvra_metric& previous = backmap.sizes[i - 1].metric;
    kelvra_metric& current = backmap.sizes[i].metric;
    const double length = backmap.lengths[i] - backmap.lengths[i - 1];
    largest = std::max(largest, params.anisotropic ? grade_metrics(params, previous, current, length)
                                                   : grade_sizes(params, previous.iso(), current.iso(), length));
  }
  return largest;
}

// Lowers a CAD point to the end sample of a curve, and returns how far apart the two were.
double lower_point(const kelvra_params& params, kelvra_metric& point, const kelvra_metric& sample) {
  if (params.anisotropic) {
    const double difference = relative_change(point, sample);
    if (difference > 0.0) point = kelvra_size_combine(params, point, sample);
    return difference;
  }
  // Measured before the point is lowered. A sample above its point counts too, although the point
  // then stays as it is.
  const double difference = relative_change(point.iso(), sample.iso());
  point.iso() = std::min(point.iso(), sample.iso());
  return difference;
}

// Returns the relative change that the curve brings to its two points.
double kelvra_size_backmap_grade(kelvra_cad_model& model, kelvra_curve& curve) {
  const kelvra_params& params = *model.params;
  for (int i = 0; i < kMaxSweeps; ++i) {
    if (sweep(params, curve.backmap) <= kSettledSweep) break;
  }
  // The backmap needs at least one sample here. On a closed curve both ends may name the same
  // point, which then takes the smaller of the two.
  const auto [first, last] = curve.entity().end_vertices;
  const double at_first = lower_point(params, model.points[first].size.metric, curve.backmap.sizes.front().metric);
  const double at_last = lower_point(params, model.points[last].size.metric, curve.backmap.sizes.back().metric);
  return std::max(at_first, at_last);
}

}  // namespace

void kelvra_size_backmap_ends_from_points(kelvra_cad_model& model) {
  for (kelvra_curve& curve : model.curves) {
    const auto [first, last] = curve.entity().end_vertices;
    curve.backmap.sizes.front() = model.points[first].size;
    curve.backmap.sizes.back() = model.points[last].size;
  }
}

void kelvra_size_grade_backmaps(kelvra_cad_model& model) {
  for (int round = 0; round < kMaxRounds; ++round) {
    double largest = 0.0;
    for (kelvra_curve& curve : model.curves) largest = std::max(largest, kelvra_size_backmap_grade(model, curve));
    // Curves affect each other only through their shared points: what one curve lowers there
    // enters its neighbours' end samples here, and spreads along them in the next round. Copying
    // before the test leaves samples and points in agreement on exit.
    kelvra_size_backmap_ends_from_points(model);
    if (largest <= kSettledRound) break;
  }
}
