// A spatial index of boxes: a uniform grid whose crowded cells hold grids of their own.
#pragma once

#include <array>

#include "util/memory.h"
#include "util/vec.h"

class kelvra_cell_tree {
 public:
  kelvra_cell_tree() = default;

  // Whatever lies outside `bounds` goes to the cells on their border.
  explicit kelvra_cell_tree(const box3& bounds);

  // Items are numbered from 0 in the order of their insertion.
  void insert(const box3& box);

  // Calls `visitor(item)` for every item of every cell that `box` touches: at least once for those that overlap it.
  template <class Visitor>
  void visit(const box3& box, Visitor&& visitor) const {
    if (!nodes_.empty()) visit_node(0, box, visitor);
  }

 private:
  static constexpr int kNone = -1;
  using coordinates = std::array<int, 3>;

  struct cell {
    int head = kNone;  // the slot of the item inserted last
    int count = 0;
    int child = kNone;  // the node that has taken the items over
  };

  struct slot {
    int item;
    int next;
  };

  struct cell_range {
    coordinates first, last;

    int size() const { return (last[0] - first[0] + 1) * (last[1] - first[1] + 1) * (last[2] - first[2] + 1); }
  };

  struct grid {
    grid(const box3& box, int target_cells);

    coordinates locate(const vec3& point) const;
    cell_range range(const box3& box) const { return {locate(box.min), locate(box.max)}; }
    box3 cell_box(int number) const;

    // Calls `action(cell number)`. The action may move the grid.
    template <class Action>
    void for_each_cell(const box3& box, Action&& action) const {
      const auto [first, last] = range(box);
      const coordinates n = counts;
      for (int i = first[0]; i <= last[0]; ++i) {
        for (int j = first[1]; j <= last[1]; ++j) {
          for (int k = first[2]; k <= last[2]; ++k) action((i * n[1] + j) * n[2] + k);
        }
      }
    }

    box3 bounds;
    vec3 inverse_cell_size;
    coordinates counts{};
    int split_pause = 0;  // attempts to skip, after one that was not worth it
    vx_vector<cell> cells;
  };

  template <class Visitor>
  void visit_node(int node, const box3& box, Visitor& visitor) const {
    nodes_[node].for_each_cell(box, [&](int number) {
      const cell& c = nodes_[node].cells[number];
      if (c.child != kNone) visit_node(c.child, box, visitor);
      for (int s = c.head; s != kNone; s = slots_[s].next) visitor(slots_[s].item);
    });
  }

  void insert_into(int node, int item, int depth);
  void push(cell& c, int item);
  double mean_coverage(const cell& c, const grid& child) const;
  void split_cell(int node, int number);

  vx_vector<grid> nodes_;  // the root first
  vx_vector<slot> slots_;
  vx_vector<box3> boxes_;  // by item
};
