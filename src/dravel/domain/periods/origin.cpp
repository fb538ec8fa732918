// Where to cut a periodic face: a histogram over one period says what a cut would cost at each place.
#include "dravel/domain/periods.h"

namespace {

// Also the resolution of the answer: a cut is placed to within 0.2% of the period.
constexpr int kBins = 500;

// A curve that spans less than this share of the face runs along the cut, which would shred it.
constexpr double kNarrowShare = 0.05;
constexpr double kNarrowCurveFactor = 1000;
// Multiplies the factor of the curve: an end segment of a narrow curve costs 1000 * 1000 = 1e6 in
// each bin it touches.
constexpr double kEndSegmentFactor = 1000;

// Two seams that end close together on one edge leave a tiny edge between them.
constexpr double kSeamCost = 2000;
constexpr double kNearSeamCost = 660;
// On either side of the seam, so just under a third of the period each way.
constexpr int kNearSeamBins = 164;

// Costs spread to the bins around as a Gaussian, which barely crosses an empty bin.
constexpr int kSpreadBins = 99;
constexpr double kSpreadDecay = 70;
constexpr double kSpreadPastGap = 1e-6;

// The period, -1, 0 or 1, that added to a step makes it shorter.
int jump_direction(double step, double period) {
  // With a period of 10, a step of -9 gives 1, a step of 9 gives -1 and a step of 4 gives 0. The
  // comparisons are strict, so exactly half a period is no jump, and neither is anything along an
  // axis whose period is 0.
  if (std::abs(step) > std::abs(step + period)) return 1;
  return std::abs(step) > std::abs(step - period) ? -1 : 0;
}

std::array<int, 2> segment_jump(const dravel_curve& curve, int segment, vec2 periods) {
  const vec2 step = curve.points[segment + 1].uv - curve.points[segment].uv;
  return {jump_direction(step.x, periods.x), jump_direction(step.y, periods.y)};
}

bool is_jump(std::array<int, 2> direction) { return direction[0] != 0 || direction[1] != 0; }

// One period cut into kBins bins, each holding the summed cost of a cut there. All costs go in
// before cheapest_place is asked; it smooths a copy and leaves the sums as they were.
class cut_costs {
 public:
  cut_costs(double start, double period) : start_(start), bin_width_(period / kBins) {}

  // Each bin touched gets the full cost, however little of it the segment covers. The interval
  // does not wrap around the period.
  void add(double from, double to, double cost) {
    const auto [low, high] = bins_between(from, to);
    for (int bin = low; bin <= high; ++bin) costs_[bin] += cost;
  }

  void add_seam(double from, double to) {
    add(from, to, kSeamCost);
    const auto [low, high] = bins_between(from, to);
    for (int k = 1; k <= kNearSeamBins; ++k) {
      // Wrapping matters here: a seam next to the start of the window also makes the bins at its
      // far end expensive.
      costs_[wrapped(high + k)] += kNearSeamCost;
      costs_[wrapped(low - k)] += kNearSeamCost;
    }
  }

  double cheapest_place() const {
    const histogram costs = smoothed();
    // The lower edge of the cheapest bin, and the first one among equals. From a start of 0 with a
    // period of 10, bin 250 gives 5.
    return start_ + static_cast<double>(std::min_element(costs.begin(), costs.end()) - costs.begin()) * bin_width_;
  }

 private:
  using histogram = std::array<double, kBins>;

  // Adding kBins first keeps the operand of % from being negative, which holds for bins down to
  // -kBins. The callers step back by 164 at most.
  static int wrapped(int bin) { return (bin + kBins) % kBins; }
  // The clamp takes in the far border of the period, which would otherwise fall in bin 500.
  int bin_of(double x) const { return std::clamp(vx_to_int((x - start_) / bin_width_), 0, kBins - 1); }
  vx_pair bins_between(double from, double to) const { return vx_pair{bin_of(from), bin_of(to)}.sorted(); }

  histogram smoothed() const {
    std::array<double, kSpreadBins + 1> spread;
    for (int k = 0; k <= kSpreadBins; ++k) spread[k] = std::exp(-vx_square(kSpreadDecay * k / kBins));

    // Sources are read from costs_ and sums written to the copy, so that a spread cost is not
    // spread again.
    histogram result = costs_;
    for (int source = 0; source < kBins; ++source) {
      if (!(costs_[source] > 0)) continue;
      for (const int direction : {-1, 1}) {
        double damping = 1;
        for (int k = 1; k <= kSpreadBins; ++k) {
          const int bin = wrapped(source + direction * k);
          // Once an empty bin is met, the damping stays for the rest of the walk in that
          // direction. Gaps between curves thus remain cheap, with a slight slope that favours
          // their middle.
          if (!(costs_[bin] > 0)) damping = kSpreadPastGap;
          result[bin] += spread[k] * costs_[source] * damping;
        }
      }
    }
    return result;
  }

  double start_, bin_width_;
  histogram costs_{};
};

// The last point is left out because the result names a segment, whose end is read at index + 1.
// The curve needs two points at least.
int segment_starting_nearest(const dravel_curve& curve, vec3 point) {
  int nearest = curve.first;
  for (int i = curve.first + 1; i < curve.last; ++i) {
    if (distance2(curve.points[i].xyz, point) < distance2(curve.points[nearest].xyz, point)) nearest = i;
  }
  return nearest;
}

void add_earlier_seams(const dravel_curve& curve, int axis, cut_costs& costs) {
  const dravel_model& model = dravel_model_of(curve);
  if (curve.point_count() < 2) return;
  for (const int number : model.seam_points.by_edge.row(model.edge_input_ids.get(curve.key))) {
    // Seam points are numbered from 1. They are matched by their place in space, since the face
    // that recorded them has its own uv.
    const int i = segment_starting_nearest(curve, model.seam_points.points[number - 1]);
    costs.add_seam(curve.points[i].uv[axis], curve.points[i + 1].uv[axis]);
  }
}

void add_segments(const dravel_curve& curve, int axis, vec2 periods, cut_costs& costs) {
  const bool narrow = dravel_curve_uv_box(curve).extent()[axis] < kNarrowShare * curve.face->uv_box.extent()[axis];
  const double cost = narrow ? kNarrowCurveFactor : 1;
  for (int i = curve.first; i < curve.last; ++i) {
    // A jump covers nearly the whole period in uv, and would charge almost every bin for a stretch
    // the curve does not run through.
    if (is_jump(segment_jump(curve, i, periods))) continue;
    const bool at_end = i == curve.first || i == curve.last - 1;
    costs.add(curve.points[i].uv[axis], curve.points[i + 1].uv[axis], at_end ? cost * kEndSegmentFactor : cost);
  }
}

double cheapest_cut(const dravel_face& face, int axis, vec2 periods) {
  cut_costs costs(face.uv_box.min[axis], periods[axis]);
  for (const dravel_curve& curve : face.all_curves()) {
    add_earlier_seams(curve, axis, costs);
    add_segments(curve, axis, periods, costs);
  }
  return costs.cheapest_place();
}

}  // namespace

std::optional<dravel_period_jump> dravel_curve_find_period_jump(const dravel_curve& curve) {
  const vec2 periods = dravel_face_periods(*curve.face);
  for (int i = curve.first; i < curve.last; ++i) {
    if (const auto direction = segment_jump(curve, i, periods); is_jump(direction)) return {{i, direction}};
  }
  return std::nullopt;
}

vx_status dravel_face_find_best_period_origin(const dravel_face& face, vec2& origin) {
  std::optional<vec2> imposed;
  VX_TRY(dravel_face_period_origin_from_partners(face, imposed));
  // An axis without a period keeps this value, the low border of the uv box.
  origin = imposed.value_or(face.uv_box.min);
  if (imposed) return VX_OK;

  const vx_periodicity periodicity = face.periodicity();
  if (!periodicity.any()) return VX_ERROR;
  for (const int axis : {0, 1}) {
    if (!periodicity.periodic[axis]) continue;
    if (periodicity.period[axis] == 0) return VX_ERROR;
    origin[axis] = cheapest_cut(face, axis, dravel_face_periods(face));
  }
  return VX_OK;
}
