/*
 * Levels, buckets and items live in three growing arrays that refer to each other by index, so a
 * reallocation breaks no link. A cell holds one int: 0, a bucket id or a coded level index, and a
 * bucket heads a linked list of items. Insertion descends through the coded cells, pushes the item
 * and may split the bucket it lands in; a query follows the same codes and tightens its limit on
 * the way. Vertex coordinates are read from the kernel's mesh at each use, so the kernel must
 * outlive the grid and vertex ids must keep their meaning.
 */
#include "volume/store/bucket_grid.h"

#include <algorithm>
#include <cmath>

#include "util/vec.h"
#include "volume/kernel/single_kernel.h"
#include "vornix/base.h"

namespace {

// Level l is stored as kReferenceBase - l: level 3 becomes 0x7ffffffc, and the same subtraction
// gives 3 back. Bucket ids must not exceed the threshold, or they would read as levels.
constexpr int kReferenceThreshold = 0x3fffffff;
constexpr int kReferenceBase = 0x7fffffff;
constexpr int kFirstLevelCapacity = 11;
constexpr double kActiveAxis = 0.001;

// Capacity grows by about a fifth plus 11, so 0 becomes 11 and 11 becomes 24. When the allocation
// fails, array and capacity keep their old values.
template <class T>
bool grow(T*& array, int& capacity, int needed) {
  if (needed <= capacity) return true;
  const int size = std::max(needed, 11 + static_cast<int>(1.2 * capacity));
  void* block = vornix_realloc(array, static_cast<size_t>(size) * sizeof(T));
  if (!block) return false;
  array = static_cast<T*>(block);
  capacity = size;
  return true;
}

int size_level(ovrin_legacy_bucket_level& level, const double* low, const double* high, int budget) {
  double e[3];
  for (int a = 0; a < 3; ++a) e[a] = high[a] - low[a];
  // Axes thinner than a thousandth of the widest are left out of the cell size; otherwise a nearly
  // flat box would start with far too many cells along its long axes.
  const double tolerance = kActiveAxis * std::max({e[0], e[1], e[2]});
  int active = 0;
  double product = 1;
  for (int a = 0; a < 3; ++a)
    if (e[a] > tolerance) ++active, product *= e[a];
  double inverse = 1;
  if (active > 0) {
    const double c = std::pow(product / std::max(budget, 1), 1.0 / active);
    inverse = c > 0 ? 1 / c : 1;
  }
  int n[3];
  // Rounding up can overshoot the budget, so each pass takes one more cell off every axis, down to
  // 1. Extents 4, 2, 1 with budget 10 give 5 x 3 x 2 = 30, then 4 x 2 x 1 = 8, which fits. The
  // budget must be at least 1 for the loop to end.
  for (int s = 0;; ++s) {
    for (int a = 0; a < 3; ++a) {
      const int cells = static_cast<int>(std::ceil(inverse * e[a])) - s;
      n[a] = cells > 0 ? cells : 1;
    }
    if (static_cast<long>(n[0]) * n[1] * n[2] <= budget) break;
  }
  std::copy(low, low + 3, level.box_min);
  // Taken from the final counts, not the first estimate, so that the cells span the box. An axis
  // without extent gets 1.0 in place of a division by zero.
  for (int a = 0; a < 3; ++a) level.inverse_cell_size[a] = e[a] > 0 ? n[a] / e[a] : 1.0;
  level.nx = n[0], level.ny = n[1], level.nz = n[2];
  level.cell_count = n[0] * n[1] * n[2];
  level.cells = static_cast<int*>(vornix_calloc(static_cast<size_t>(level.cell_count), sizeof(int)));
  return level.cells ? 0 : -1;
}

int axis_cell(const ovrin_legacy_bucket_level& level, int axis, double x, int n) {
  const double d = x - level.box_min[axis];
  if (d <= 0) return 0;
  double t = d * level.inverse_cell_size[axis];
  // Clamped before the cast, since converting a double beyond the range of int is undefined. With
  // box_min 0, 4 cells per unit and n = 4, x = 0.6 gives cell 2 and x = 9 gives cell 3.
  if (t >= n) t = n - 1;
  return std::clamp(static_cast<int>(std::floor(t)), 0, n - 1);
}

void cell_of(const ovrin_legacy_bucket_level& level, const double* p, int* index) {
  const int n[3] = {level.nx, level.ny, level.nz};
  for (int a = 0; a < 3; ++a) index[a] = axis_cell(level, a, p[a], n[a]);
}

// The k index runs fastest: with ny = 3 and nz = 4, cell (1, 2, 3) is slot 23.
int cell_slot(const ovrin_legacy_bucket_level& level, int i, int j, int k) {
  return (i * level.ny + j) * level.nz + k;
}

const double* vertex_point(const ovrin_legacy_bucket_grid& grid, int v) {
  return grid.kernel->mesh.vertex_xyz + 3L * (v - 1);
}

int new_level(ovrin_legacy_bucket_grid& grid) {
  if (!grow(grid.levels, grid.level_capacity, grid.level_count + 1)) return -1;
  return grid.level_count++;
}

// Failure is 0, which no bucket uses because ids start at 1. new_level reports -1 instead, since 0
// is the root level.
int new_bucket(ovrin_legacy_bucket_grid& grid) {
  if (!grow(grid.buckets, grid.bucket_capacity, grid.bucket_count + 1)) return 0;
  grid.buckets[grid.bucket_count] = {0, 0};
  return grid.bucket_count++;
}

// Refines a crowded cell into a level of its own and spreads the cell's items over it.
int split(ovrin_legacy_bucket_grid& grid, int level_index, int i, int j, int k) {
  const int slot = cell_slot(grid.levels[level_index], i, j, k);
  double low[3], high[3];
  const int index[3] = {i, j, k};
  for (int a = 0; a < 3; ++a) {
    const double inverse = grid.levels[level_index].inverse_cell_size[a];
    low[a] = grid.levels[level_index].box_min[a] + index[a] / inverse;
    high[a] = low[a] + 1 / inverse;
  }
  const int fine = new_level(grid);
  if (fine < 0) return -1;
  // Cleared before sizing, so that a release after a failed sizing finds null cells here.
  grid.levels[fine] = {};
  if (size_level(grid.levels[fine], low, high, grid.split_cell_budget) != 0) return -1;
  const int old_bucket = grid.levels[level_index].cells[slot];
  int item = grid.buckets[old_bucket].first;
  grid.buckets[old_bucket] = {0, 0};
  bool reused = false;
  while (item != 0) {
    // Read first, because pushing the item onto its new list overwrites the link.
    const int next = grid.items[item].next;
    int cell[3];
    // Each item goes to one fine cell, chosen by its vertex position. If they all land together
    // the new bucket is still crowded, and the next insertion into it can split it again.
    cell_of(grid.levels[fine], vertex_point(grid, grid.items[item].value), cell);
    int& target = grid.levels[fine].cells[cell_slot(grid.levels[fine], cell[0], cell[1], cell[2])];
    if (target == 0) {
      if (!reused) {
        // The emptied bucket is handed to the first fine cell that needs one, so it does not go to
        // waste.
        target = old_bucket;
        reused = true;
      } else {
        const int bucket = new_bucket(grid);
        if (bucket == 0) return -1;
        grid.levels[fine].cells[cell_slot(grid.levels[fine], cell[0], cell[1], cell[2])] = bucket;
      }
    }
    const int bucket = grid.levels[fine].cells[cell_slot(grid.levels[fine], cell[0], cell[1], cell[2])];
    grid.items[item].next = grid.buckets[bucket].first;
    grid.buckets[bucket].first = item;
    ++grid.buckets[bucket].count;
    item = next;
  }
  grid.levels[level_index].cells[slot] = kReferenceBase - fine;
  return 0;
}

}  // namespace

ovrin_legacy_bucket_grid* ovrin_legacy_bucket_grid_new(const double* box_min, const double* box_max, int cell_budget,
                                                       int item_capacity, int split_cell_budget, int split_threshold,
                                                       int max_depth, const ovrin_kernel& kernel) {
  auto* grid = static_cast<ovrin_legacy_bucket_grid*>(vornix_calloc(1, sizeof(ovrin_legacy_bucket_grid)));
  if (!grid) return nullptr;
  grid->kernel = &kernel;
  grid->reference_threshold = kReferenceThreshold;
  grid->cell_budget = cell_budget;
  grid->initial_item_capacity = item_capacity;
  grid->split_cell_budget = split_cell_budget;
  grid->split_threshold = split_threshold;
  grid->max_depth = max_depth;
  // A first guess at the buckets needed: 1000 items with a threshold of 10 give 101. The array
  // still grows on demand.
  const int buckets = (split_threshold > 0 ? item_capacity / split_threshold : cell_budget / 10) + 1;
  const bool allocated = grow(grid->buckets, grid->bucket_capacity, buckets) &&
                         grow(grid->items, grid->item_capacity, std::max(item_capacity, 1)) &&
                         grow(grid->levels, grid->level_capacity, kFirstLevelCapacity);
  // Entry 0 of buckets and items stays reserved, as 0 means an empty cell or the end of a list.
  // For levels the 1 counts the root.
  grid->level_count = grid->bucket_count = grid->item_count = 1;
  if (!allocated || (grid->levels[0] = {}, size_level(grid->levels[0], box_min, box_max, cell_budget) != 0)) {
    ovrin_legacy_bucket_grid_release(grid);
    return nullptr;
  }
  return grid;
}

int ovrin_legacy_bucket_grid_insert(ovrin_legacy_bucket_grid* grid, int level, const int* value, const double* box_min,
                                    const double* box_max, int depth) {
  int low[3], high[3];
  cell_of(grid->levels[level], box_min, low);
  cell_of(grid->levels[level], box_max, high);
  // The two corners may come in either order along an axis.
  for (int a = 0; a < 3; ++a)
    if (low[a] > high[a]) std::swap(low[a], high[a]);
  for (int i = low[0]; i <= high[0]; ++i)
    for (int j = low[1]; j <= high[1]; ++j)
      for (int k = low[2]; k <= high[2]; ++k) {
        const int cell = grid->levels[level].cells[cell_slot(grid->levels[level], i, j, k)];
        // A refined cell passes the whole box down, and the finer level clamps it to its own
        // cells.
        if (cell > kReferenceThreshold) {
          if (ovrin_legacy_bucket_grid_insert(grid, kReferenceBase - cell, value, box_min, box_max, depth + 1) != 0)
            return -1;
          continue;
        }
        int bucket = cell;
        if (bucket == 0) {
          bucket = new_bucket(*grid);
          if (bucket == 0) return -1;
          grid->levels[level].cells[cell_slot(grid->levels[level], i, j, k)] = bucket;
        }
        if (!grow(grid->items, grid->item_capacity, grid->item_count + 1)) return -1;
        const int item = grid->item_count++;
        grid->items[item] = {*value, grid->buckets[bucket].first};
        grid->buckets[bucket].first = item;
        ++grid->buckets[bucket].count;
        // Depth limits the refinement: vertices at one position can't be separated by splitting,
        // so at max_depth a bucket simply keeps growing.
        if (depth < grid->max_depth && grid->buckets[bucket].count > grid->split_threshold &&
            split(*grid, level, i, j, k) != 0)
          return -1;
      }
  return 0;
}

void ovrin_legacy_bucket_grid_nearest(const ovrin_legacy_bucket_grid* grid, const ovrin_legacy_bucket_level* level,
                                      const double* point, double limit2, const ovrin_legacy_bucket_item** item,
                                      double* found_distance2) {
  *item = nullptr;
  // Only a strictly smaller squared distance replaces the best, so a vertex exactly at the limit
  // is not reported.
  double best = limit2;
  int centre[3];
  cell_of(*level, point, centre);
  const int n[3] = {level->nx, level->ny, level->nz};
  double diagonal = 0;
  for (int a = 0; a < 3; ++a) diagonal += vx_square(1 / level->inverse_cell_size[a]);
  diagonal = std::sqrt(diagonal);
  const vec3 p = vec3::load(point);
  const int widest = std::max({n[0], n[1], n[2]});
  for (int r = 0; r <= widest; ++r) {
    int passed = 0;
    for (int i = centre[0] - r; i <= centre[0] + r; ++i)
      for (int j = centre[1] - r; j <= centre[1] + r; ++j)
        for (int k = centre[2] - r; k <= centre[2] + r; ++k) {
          const int index[3] = {i, j, k};
          bool on_shell = false, inside = true;
          for (int a = 0; a < 3; ++a) {
            on_shell |= std::abs(index[a] - centre[a]) == r;
            inside &= index[a] >= 0 && index[a] < n[a];
          }
          if (!on_shell || !inside) continue;
          if (r >= 1) {
            vec3 cell_centre;
            for (int a = 0; a < 3; ++a)
              cell_centre[a] = level->box_min[a] + (index[a] + 0.5) / level->inverse_cell_size[a];
            // A lower bound on the distance to a vertex inside the cell. With unit cells the
            // diagonal is 1.732, so a centre 5 away gives a gap of 3.268; its square, 10.68, rules
            // the cell out once best is 9.
            const double gap = std::max(distance(p, cell_centre) - diagonal, 0.0);
            if (gap * gap > best) continue;
          }
          ++passed;
          const int cell = level->cells[cell_slot(*level, i, j, k)];
          if (cell > kReferenceThreshold) {
            const ovrin_legacy_bucket_item* found = nullptr;
            double d2 = best;
            // The current best becomes the limit of the finer search, so anything it finds is an
            // improvement.
            ovrin_legacy_bucket_grid_nearest(grid, &grid->levels[kReferenceBase - cell], point, best, &found, &d2);
            if (found) *item = found, best = d2;
            continue;
          }
          for (int it = cell != 0 ? grid->buckets[cell].first : 0; it != 0; it = grid->items[it].next) {
            const double d2 = distance2(p, vec3::load(vertex_point(*grid, grid->items[it].value)));
            if (d2 < best) *item = &grid->items[it], best = d2;
          }
        }
    // Ends the search once a whole shell lies outside the grid or beyond the best distance.
    if (r >= 1 && passed == 0) break;
  }
  *found_distance2 = best;
}

void ovrin_legacy_bucket_grid_release(ovrin_legacy_bucket_grid* grid) {
  if (!grid) return;
  vornix_free(grid->buckets);
  vornix_free(grid->items);
  if (grid->levels)
    for (int l = 0; l < grid->level_count; ++l) vornix_free(grid->levels[l].cells);
  vornix_free(grid->levels);
  vornix_free(grid);
}
