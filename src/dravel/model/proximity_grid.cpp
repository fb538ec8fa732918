/*
 * Indexes curves and wires by the cubic cells they pass near, and the curves of crowded faces by
 * their uv boxes. A build sizes the cells from the model's box, walks each polyline in steps
 * shorter than a cell and lists its slot in the cells around each sample. The link runs both ways,
 * and the line's own set of cells keeps its slot from being listed twice. Lookups by point build
 * the grid on first use; a lookup by cell index needs it to exist.
 */
#include "dravel/model/model.h"
#include "util/heapsort.h"

namespace {

constexpr double kTargetCellCount = 51000;
constexpr double kMinExtentShare = 0.0001;
constexpr double kSampleSpacingInCells = 0.9;
// Only a point far outside the model's box asks for more samples than this on one segment.
constexpr double kMaxSamplesPerSegment = 1e6;
constexpr int kMaxCurvesWithoutUvGrid = 1111;
constexpr double kUvCellsPerCurve = 0.1;
constexpr double kUvGridTolerance = 1e-9;

using coordinates = std::array<int, 3>;

// The z index runs fastest: with counts 4, 5, 6 the cell (1, 2, 3) has index (1 * 5 + 2) * 6 + 3 =
// 45.
dravel_cell cell_index(const dravel_proximity_grid& grid, coordinates c) {
  return (dravel_cell{c[0]} * grid.counts[1] + c[1]) * grid.counts[2] + c[2];
}

// Points outside the box fall into the border cells, and the clamp also takes in a point on the
// upper wall.
coordinates cell_of(const dravel_proximity_grid& grid, vec3 point) {
  coordinates cell;
  for (int axis = 0; axis < 3; ++axis) {
    cell[axis] = std::clamp(vx_to_int((point[axis] - grid.origin[axis]) / grid.cell_edge), 0, grid.counts[axis] - 1);
  }
  return cell;
}

// The first and the last of the cells that come within the tolerance of a point.
std::array<coordinates, 2> cells_around(const dravel_proximity_grid& grid, vec3 point) {
  coordinates low = cell_of(grid, point), high = low;
  for (int axis = 0; axis < 3; ++axis) {
    // With edge 1, origin 0 and tolerance 0.1, a coordinate of 2.05 lies in cell 2 but only 0.05
    // from its lower wall, so the block is cells 1 to 2.
    const auto wall = [&](int i) { return i * grid.cell_edge + grid.origin[axis]; };
    while (low[axis] > 0 && point[axis] - wall(low[axis]) < grid.tolerance) --low[axis];
    while (high[axis] < grid.counts[axis] - 1 && wall(high[axis] + 1) - point[axis] < grid.tolerance) ++high[axis];
  }
  return {low, high};
}

template <class Line>
void link(dravel_proximity_grid& grid, Line& line, dravel_cell cell) {
  if (!line.cells.add(cell)) return;
  vx_unique<vx_int_array>& slots = grid.cells[cell];
  // The list sits behind a pointer, so a reference to it stays valid if the map moves its entries
  // as cells are added.
  if (!slots) slots = vx_make<vx_int_array>();
  slots->push_back(line.global_curve);
}

// The squared distance between two samples of a line.
double sample_spacing2(const dravel_proximity_grid& grid) { return vx_square(kSampleSpacingInCells * grid.cell_edge); }

template <class Line>
void register_line(dravel_proximity_grid& grid, Line& line, double spacing2, const char* overflow_warning) {
  std::optional<std::array<coordinates, 2>> last_block;
  const auto register_sample = [&](vec3 sample) {
    const auto block = cells_around(grid, sample);
    // Successive samples often share a block; skipping it only saves work, as link refuses repeats
    // anyway.
    if (std::exchange(last_block, block) == block) return;
    const auto [low, high] = block;
    for (int x = low[0]; x <= high[0]; ++x) {
      for (int y = low[1]; y <= high[1]; ++y) {
        for (int z = low[2]; z <= high[2]; ++z) link(grid, line, cell_index(grid, {x, y, z}));
      }
    }
  };
  for (int i = line.first; i <= line.last; ++i) {
    const vec3 point = line.points[i].xyz, previous = line.points[std::max(i - 1, line.first)].xyz;
    // Samples run back from the point and leave out the previous one, which its own turn
    // registers. With cell edge 1, a segment of length 2 gets ceil(2 / 0.9) = 3 samples, at 0, 1/3
    // and 2/3 of the way.
    double samples = std::max(std::ceil(std::sqrt(distance2(point, previous) / spacing2)), 1.0);
    // Negated so that a NaN count is caught too.
    if (!(samples <= kMaxSamplesPerSegment)) {
      dravel_trace(line, overflow_warning);
      samples = 1;
    }
    for (int k = 0; k < samples; ++k) register_sample(lerp(point, previous, k / samples));
  }
}

// A line registered with the whole model lists its cells by ascending index.
template <class Line>
void register_initial_line(dravel_proximity_grid& grid, Line& line, double spacing2) {
  // Cells left from an earlier grid would make link skip them in the new one.
  line.cells.clear();
  register_line(grid, line, spacing2, "Warning : max pecision reached for sd@t \n");
  vx_vector<dravel_cell> cells(line.cells.begin(), line.cells.end());
  std::sort(cells.begin(), cells.end());
  line.cells.clear();
  // Goes into the set directly, since the grid already lists the slot in these cells.
  for (const dravel_cell cell : cells) line.cells.insert(cell);
}

// The edge at which the box would hold the target count: a unit cube gives about 0.027, or 37
// cells per axis. The product can underflow to 0 for a tiny box, hence the fallbacks.
double cell_edge_for(const dravel_model& model, vec3 extent) {
  const double edge = std::pow(extent.x * extent.y * extent.z / kTargetCellCount, 1.0 / 3.0);
  if (edge > 0) return edge;
  if (model.size > 0) return model.size / 10;
  dravel_trace(model, "Warning : computing topo on a null sized xyz domain \n");
  return 1;
}

dravel_proximity_grid empty_grid(const dravel_model& model) {
  // Keeps the cell indices within 64 bits.
  constexpr int kMaxCellsPerAxis = 1 << 20;
  vec3 extent = model.box.extent();
  // Keeps a nearly flat box from shrinking the cells: extents 100, 100 and 0.001 count as 100, 100
  // and 0.01, and the thin axis ends up with one cell.
  const double min_extent = kMinExtentShare * std::max({extent.x, extent.y, extent.z});
  for (int axis = 0; axis < 3; ++axis) extent[axis] = extent[axis] == 0 ? 1 : std::max(extent[axis], min_extent);

  dravel_proximity_grid grid{model.box.min, cell_edge_for(model, extent),
                             dravel_options_of(model).eps_topo * model.size};
  for (int axis = 0; axis < 3; ++axis) {
    grid.counts[axis] = std::clamp(vx_to_int(extent[axis] / grid.cell_edge), 1, kMaxCellsPerAxis);
  }
  return grid;
}

void trace_load(const dravel_model& model, const dravel_proximity_grid& grid) {
  const auto [nx, ny, nz] = grid.counts;
  const int64_t cell_count = int64_t{nx} * ny * nz, line_count = model.global_curves.size();
  dravel_info(model, 20, "topnhc : %ld %ld-%ld-%ld (%e-%e)\n", cell_count, nx, ny, nz, grid.cell_edge, grid.tolerance);
  dravel_info(model, 20, "topest : %ld \n", std::clamp<int64_t>(line_count * 35 / cell_count, 3, 111));

  double total = 0, fewest = vx_infinity, most = -vx_infinity;
  for (const auto& [curve, wire] : model.global_curve_lists) {
    if (!curve && !wire) continue;
    const double cells = curve ? curve->cells.size() : wire->cells.size();
    total += cells;
    fewest = std::min(fewest, cells);
    most = std::max(most, cells);
  }
  dravel_info(model, 20, " avg nb of ephc : %e\n", total / cell_count);
  dravel_info(model, 20, " avg nb of hcpe : %e (%e, %e)\n", line_count > 0 ? total / line_count : 0.0, fewest, most);
}

dravel_proximity_grid& grid_of(dravel_model& model) {
  if (!model.proximity_grid) dravel_proximity_grid_build(model);
  return *model.proximity_grid;
}

}  // namespace

void dravel_proximity_grid_build(dravel_model& model) {
  dravel_info(model, 20, "Creating topological proximity information...\n");
  dravel_proximity_grid grid = empty_grid(model);
  double spacing2 = sample_spacing2(grid);
  // Cells so small that the square of their edge underflows: the edge itself serves as the squared spacing.
  if (!(spacing2 > 0)) {
    dravel_trace(model, "Warning : max pecision reached for dxyz2 \n");
    spacing2 = grid.cell_edge;
  }
  for (const dravel_face& face : model.all_faces()) {
    for (dravel_curve& curve : face.all_curves()) register_initial_line(grid, curve, spacing2);
  }
  for (dravel_wire& wire : model.all_wires()) register_initial_line(grid, wire, spacing2);
  trace_load(model, grid);
  // Stored only once complete: the registration above works on the local grid, because grid_of
  // would start another build.
  model.proximity_grid = std::move(grid);
}

dravel_cell dravel_proximity_cell_of_point(dravel_model& model, vec3 point) {
  const dravel_proximity_grid& grid = grid_of(model);
  return cell_index(grid, cell_of(grid, point));
}

const vx_int_array& dravel_proximity_cell(const dravel_model& model, dravel_cell cell) {
  static const vx_int_array nothing;
  const vx_unique<vx_int_array>* slots = model.proximity_grid->cells.find(cell);
  return slots ? **slots : nothing;
}

void dravel_proximity_grid_link(dravel_curve& curve, dravel_cell cell) {
  link(grid_of(dravel_model_of(curve)), curve, cell);
}

void dravel_proximity_grid_add_curve(dravel_curve& curve) {
  dravel_proximity_grid& grid = grid_of(dravel_model_of(curve));
  // Cells from an earlier registration are kept, so a changed curve stays listed where it was and
  // gains only the new ones.
  register_line(grid, curve, sample_spacing2(grid), "Warning : max pecision reached for sd@e\n");
  dravel_face_uv_grid_add_curve(curve);
}

void dravel_face_uv_grid_build(dravel_face& face) {
  const int curve_count = vx_count(face.curves);
  if (curve_count <= kMaxCurvesWithoutUvGrid) return;
  // Replaces any earlier grid, and with it the boxes of curves that have moved since. For 2000
  // curves the second argument is 200.
  face.uv_grid.emplace(face.uv_box, vx_to_int(kUvCellsPerCurve * curve_count), kUvGridTolerance * face.uv_diagonal);
  for (const dravel_curve& curve : face.all_curves()) dravel_face_uv_grid_add_curve(curve);
}

void dravel_face_uv_grid_add_curve(const dravel_curve& curve) {
  if (curve.face->uv_grid) curve.face->uv_grid->insert_box(dravel_curve_uv_box(curve), curve.global_curve);
}

void dravel_curve_candidates_sort(std::span<dravel_curve_candidate> candidates) {
  vx_heapsort_ascending(candidates, [](const dravel_curve_candidate& candidate) { return candidate.gap.mean; });
}
