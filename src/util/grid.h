// Uniform bucket grids for proximity searches, in the plane and in space.
#pragma once

#include <array>
#include <iterator>
#include <utility>

#include "util/memory.h"
#include "util/vec.h"

// An item is linked into every cell that its box overlaps; what lies outside the grid falls into the border cells.
// A cell lists its entries from the newest back. Entries are numbered from 1, and 0 is none.
template <vx_point V>
class vx_grid {
 public:
  static constexpr int dimension = V::dimension;
  using coordinates = std::array<int, dimension>;

  // The items of a block of cells, x slowest; an item comes once per cell that holds it. The walk holds indices, so it
  // survives insertions.
  class range {
   public:
    range(const vx_grid& grid, coordinates low, coordinates high) : grid_(&grid), low_(low), high_(high), cell_(low) {
      entry_ = grid.head(cell_);
      skip_empty_cells();
    }

    range begin() const { return *this; }
    std::default_sentinel_t end() const { return {}; }
    int entry() const { return entry_; }
    int operator*() const { return grid_->item(entry_); }
    void operator++() {
      entry_ = grid_->next(entry_);
      skip_empty_cells();
    }
    bool operator==(std::default_sentinel_t) const { return entry_ == 0; }

   private:
    void skip_empty_cells() {
      while (entry_ == 0 && advance(cell_, low_, high_)) entry_ = grid_->head(cell_);
    }

    const vx_grid* grid_;
    coordinates low_, high_, cell_;
    int entry_;
  };

  // About one cell for each of `item_count` items (at least 1). `tolerance` is only kept for the grid's users.
  vx_grid(const vx_box<V>& box, int item_count, double tolerance = 0);

  const coordinates& cell_counts() const { return counts_; }
  V cell_size() const { return cell_size_; }
  V origin() const { return origin_; }
  double tolerance() const { return tolerance_; }

  coordinates cell_of(V point) const {
    coordinates cell;
    for (int axis = 0; axis < dimension; ++axis) {
      const double quotient = (point[axis] - origin_[axis]) / cell_size_[axis];
      const bool usable = quotient > 0 && quotient <= INT32_MAX;
      cell[axis] = usable ? std::min(static_cast<int>(quotient), counts_[axis] - 1) : 0;
    }
    return cell;
  }

  range items(const vx_box<V>& box) const { return {*this, cell_of(box.min), cell_of(box.max)}; }
  range items(const coordinates& cell) const { return {*this, cell, cell}; }

  // The cells numbered from 0, the last axis fastest.
  size_t cell_index(const coordinates& cell) const {
    size_t at = 0;
    for (int axis = 0; axis < dimension; ++axis) at = at * counts_[axis] + cell[axis];
    return at;
  }

  // Calls `visit(cell)` for every cell, in the order of their indices.
  template <class Visit>
  void for_each_cell(Visit visit) const {
    coordinates cell{}, last;
    for (int axis = 0; axis < dimension; ++axis) last[axis] = counts_[axis] - 1;
    do visit(cell);
    while (advance(cell, {}, last));
  }

  int entry_count() const { return vx_count(entries_); }
  int head(const coordinates& cell) const { return heads_[cell_index(cell)]; }
  int next(int entry) const { return entries_[entry - 1].next; }
  int item(int entry) const { return entries_[entry - 1].item; }
  int& item(int entry) { return entries_[entry - 1].item; }

  int entry_capacity() const { return static_cast<int>(entries_.capacity()); }
  void reserve_items(int entries) { entries_.reserve(std::max(entries, 0)); }

  void link_item(const coordinates& cell, int new_item) {
    if (entries_.size() == entries_.capacity()) entries_.reserve(grown_capacity());
    int& first = heads_[cell_index(cell)];
    entries_.push_back({new_item, first});
    first = entry_count();
  }

  void insert_box(const vx_box<V>& box, int new_item) {
    for_cells(box, [&](const coordinates& cell) { link_item(cell, new_item); });
  }

  // The same, but a cell that holds the item already moves that entry to its front. No walk may be under way.
  void renew_box(const vx_box<V>& box, int new_item) {
    for_cells(box, [&](const coordinates& cell) {
      int& first = heads_[cell_index(cell)];
      int* link = &first;
      while (*link != 0 && item(*link) != new_item) link = &entries_[*link - 1].next;
      if (*link == 0) return link_item(cell, new_item);
      const int entry = std::exchange(*link, next(*link));
      entries_[entry - 1].next = std::exchange(first, entry);
    });
  }

  // Empties the cells and keeps their layout.
  void clear() {
    std::fill(heads_.begin(), heads_.end(), 0);
    entries_.clear();
  }

 private:
  struct linked_item {
    int item, next;
  };

  // The entries grow by a fifth, and by at least 21, so that linking never allocates for each cell.
  int grown_capacity() const {
    constexpr double kGrowth = 1.2;
    constexpr int kMinGrowth = 21;
    return std::max(vx_to_int(kGrowth * entry_capacity()), entry_capacity() + kMinGrowth);
  }

  static bool advance(coordinates& cell, const coordinates& low, const coordinates& high) {
    for (int axis = dimension - 1; axis >= 0; --axis) {
      if (++cell[axis] <= high[axis]) return true;
      cell[axis] = low[axis];
    }
    return false;
  }

  template <class Visit>
  void for_cells(const vx_box<V>& box, Visit visit) {
    const coordinates low = cell_of(box.min), high = cell_of(box.max);
    for (int axis = 0; axis < dimension; ++axis) {
      if (low[axis] > high[axis]) return;
    }
    coordinates cell = low;
    do visit(cell);
    while (advance(cell, low, high));
  }

  coordinates counts_;
  V cell_size_, origin_;
  double tolerance_;
  vx_vector<int> heads_;
  vx_vector<linked_item> entries_;
};

using vx_grid2d = vx_grid<vec2>;
using vx_grid3d = vx_grid<vec3>;

// The cells met by stepping along a segment: `for (vx_grid2d_walk walk(grid, a, b); walk.next();)`. A step may be
// diagonal, and three steps within one cell end the walk.
class vx_grid2d_walk {
 public:
  vx_grid2d_walk(const vx_grid2d& grid, vec2 start, vec2 end);

  bool next();
  const vx_grid2d::coordinates& cell() const { return cell_; }
  const vx_grid2d::coordinates& previous_cell() const { return previous_; }

 private:
  const vx_grid2d& grid_;
  vec2 start_, end_, point_, step_;
  double length2_;
  bool started_ = false;
  vx_grid2d::coordinates cell_, previous_;
};
