#include "util/grid.h"

namespace {

constexpr double kMaxCellsPerItem = 1.3;
constexpr double kShrinkFactor = 0.75;
// A single column or row of cells is never thinner than this share of its other side.
constexpr double kMinCellAspect = 0.001;
constexpr double kWalkStepPerCell = 0.8;
constexpr int kMaxStepsInCell = 3;

double product(vec2 v) { return v.x * v.y; }
double product(vec3 v) { return v.x * v.y * v.z; }

double ideal_cell_size(vec2 extent, double item_count) { return std::sqrt(std::abs(product(extent) / item_count)); }

// A flat box spreads its cells over the axes that it has, or a plane model could end up in a single cell.
double ideal_cell_size(vec3 extent, double item_count) {
  double measure = 1;
  int axes = 0;
  for (int axis = 0; axis < 3; ++axis) {
    if (extent[axis] != 0) measure *= extent[axis], ++axes;
  }
  return axes == 0 ? 1 : std::pow(std::abs(measure / item_count), 1.0 / axes);
}

template <vx_point V>
V divisions(V extent, double item_count) {
  const double size = ideal_cell_size(extent, item_count);
  V counts;
  for (int axis = 0; axis < V::dimension; ++axis) counts[axis] = std::fmax(extent[axis] / size, 1);
  while (product(counts) > kMaxCellsPerItem * item_count) {
    counts = vx_box<V>{V::filled(1), V::filled(item_count)}.clamp(kShrinkFactor * counts);
  }
  return counts;
}

double walk_step_length(vec2 cell_size) {
  const vec2 step = kWalkStepPerCell * cell_size;
  if (const double shorter = std::min(step.x, step.y); shorter > 0) return shorter;
  return step.x > 0 ? step.x : step.y > 0 ? step.y : 1;
}

}  // namespace

template <vx_point V>
vx_grid<V>::vx_grid(const vx_box<V>& box, int item_count, double tolerance) : origin_(box.min), tolerance_(tolerance) {
  const V counts = divisions(box.extent(), std::max(item_count, 1));
  size_t cell_count = 1;
  for (int axis = 0; axis < dimension; ++axis) {
    counts_[axis] = vx_to_int(counts[axis]);
    cell_size_[axis] = box.extent()[axis] / counts_[axis];
    cell_count *= counts_[axis];
  }
  if constexpr (dimension == 2) {
    for (const int axis : {0, 1}) {
      if (counts_[axis] == 1) cell_size_[axis] = std::max(cell_size_[axis], kMinCellAspect * cell_size_[1 - axis]);
    }
  }
  heads_.resize(cell_count);
}

template class vx_grid<vec2>;
template class vx_grid<vec3>;

vx_grid2d_walk::vx_grid2d_walk(const vx_grid2d& grid, vec2 start, vec2 end)
    : grid_(grid), start_(start), end_(end), point_(start), cell_(grid.cell_of(start)), previous_(cell_) {
  const double length = distance(start, end);
  const double steps = length / walk_step_length(grid.cell_size());
  length2_ = length * length;
  step_ = (end - start) / (steps < 1 ? 2 : std::floor(steps) + 1);
}

bool vx_grid2d_walk::next() {
  if (!std::exchange(started_, true)) return true;
  previous_ = cell_;
  for (int i = 0; i < kMaxStepsInCell; ++i) {
    point_ += step_;
    const bool arrived = distance2(start_, point_) >= length2_;
    cell_ = grid_.cell_of(arrived ? end_ : point_);
    if (arrived || cell_ != previous_) break;
  }
  return cell_ != previous_;
}
