// An adaptive 3-D bucket grid of kernel vertices: a regular grid over a box, in which a crowded cell is replaced by
// a finer grid of its own, down to a maximum depth. It answers nearest-vertex queries by growing shells of cells.
#pragma once

#include "volume/store/legacy_mesh.h"

struct ovrin_legacy_bucket_level {
  double box_min[3];
  double inverse_cell_size[3];  // cells per unit length
  int nx, ny, nz;
  int cell_count;
  int* cells;  // 0 empty, a bucket id, or above the reference threshold a level
};

struct ovrin_legacy_grid_bucket {
  int count;
  int first;
};

struct ovrin_legacy_bucket_item {
  int value;  // vertex id
  int next;
};

struct ovrin_legacy_bucket_grid {
  ovrin_legacy_bucket_level* levels;
  ovrin_legacy_grid_bucket* buckets;
  ovrin_legacy_bucket_item* items;
  const ovrin_kernel* kernel;
  int bucket_count, bucket_capacity;
  int item_count, item_capacity;
  int level_count, level_capacity;
  int reference_threshold;
  int cell_budget;
  int initial_item_capacity;
  int split_cell_budget;
  int split_threshold;
  int max_depth;
};

ovrin_legacy_bucket_grid* ovrin_legacy_bucket_grid_new(const double* box_min, const double* box_max, int cell_budget,
                                                       int item_capacity, int split_cell_budget, int split_threshold,
                                                       int max_depth, const ovrin_kernel& kernel);
int ovrin_legacy_bucket_grid_insert(ovrin_legacy_bucket_grid* grid, int level, const int* value, const double* box_min,
                                    const double* box_max, int depth);
// The nearest item within the squared limit: *item is null when there is none, and *distance2 the limit.
void ovrin_legacy_bucket_grid_nearest(const ovrin_legacy_bucket_grid* grid, const ovrin_legacy_bucket_level* level,
                                      const double* point, double limit2, const ovrin_legacy_bucket_item** item,
                                      double* found_distance2);
void ovrin_legacy_bucket_grid_release(ovrin_legacy_bucket_grid* grid);
