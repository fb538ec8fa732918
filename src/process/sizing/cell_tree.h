// A spatial index of boxes: a uniform grid whose crowded cells hold grids of their own.
#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "util/containers.h"
#include "util/memory.h"
#include "util/status.h"
#include "util/vec.h"

class kelvra_cell_tree {
 public:
  kelvra_cell_tree() = default;

  // Whatever lies outside `bounds` goes to the cells on their border.
  explicit kelvra_cell_tree(const box3& bounds);

  // Items are numbered from 0 in the order of their insertion. VX_NO_MEMORY when the index would outgrow its budget;
  // the tree then holds part of the item.
  vx_status insert(const box3& box);

  // What the cell lists take: each slot holds one item of one or more cells.
  int slot_count() const { return vx_count(slots_); }

  // Calls `visitor(item)` for every item of every cell that `box` touches: at least once for those that overlap it.
  template <class Visitor>
  void visit(const box3& box, Visitor&& visitor) const {
    if (!nodes_.empty()) visit_node(0, box, visitor, nullptr);
  }

  // Of `items`, the one that a walk over `box` meets first; -1 when it meets none. It costs a few cells an item, where
  // the walk would take in every cell of a large box.
  int first_met(std::span<const int> items, const box3& box) const;

  // Whether a walk over `box` meets `item`.
  bool meets(int item, const box3& box) const {
    meeting at;
    return !nodes_.empty() && first_meeting(0, boxes_[item], box, at);
  }

  // How many cells of the root grid a walk over `box` takes in.
  int64_t root_cells_in(const box3& box) const { return nodes_.empty() ? 0 : nodes_[0].range(box).size(); }

  // The same, in the same order, but for the items that the lists of two cells share and that the earlier cell has
  // already given: every item of every cell that `box` touches comes at least once, as does the first meeting of each.
  template <class Visitor>
  void visit_shared_once(const box3& box, Visitor&& visitor) const {
    if (nodes_.empty()) return;
    int longest = 0;  // list, which most slots of the others will repeat
    nodes_[0].for_each_cell(box, [&](int number) {
      longest = std::max(longest, nodes_[0].cells[number].count);
      return VX_OK;
    });
    vx_int_set walked;
    walked.reserve(longest);
    visit_node(0, box, visitor, &walked);
  }

 private:
  static constexpr int kNone = -1;
  static constexpr int kMaxDepth = 3;  // of the deepest grids, the root's being 0
  using coordinates = std::array<int, 3>;

  // The cells of the grids from the root down to the one whose list a walk first meets an item in.
  struct meeting {
    std::array<int, kMaxDepth + 1> cells{};
    int depth = 0;

    auto path() const { return std::span(cells).first(depth); }
  };

  struct cell {
    int head = kNone;  // the slot of the item inserted last
    int count = 0;
    int child = kNone;  // the node that has taken the items over
  };

  // Lists only ever grow at their head, so the cells that an item joins with equal lists share its slot, and the slots
  // of their later items too. Items that reach across the whole grid then cost a slot each, not one per cell.
  struct slot {
    int item;
    int next;
    int above = kNone;  // the slot pushed last onto this one
  };

  struct cell_range {
    coordinates first, last;

    int64_t size() const {
      int64_t count = 1;
      for (int axis = 0; axis < 3; ++axis) count *= last[axis] - first[axis] + 1;
      return count;
    }
  };

  struct grid {
    grid(const box3& box, int target_cells);

    coordinates locate(const vec3& point) const;
    // On each axis, from the cell of the smaller coordinate of the box's corners to that of the larger: a box whose
    // corners lie the wrong way round, as layers of a negative thickness give, takes in the cells between them.
    cell_range range(const box3& box) const;
    box3 cell_box(int number) const;

    // Calls `action(cell number)` until it fails. The action may move the grid.
    template <class Action>
    vx_status for_each_cell(const box3& box, Action&& action) const {
      const auto [first, last] = range(box);
      const coordinates n = counts;
      for (int i = first[0]; i <= last[0]; ++i) {
        for (int j = first[1]; j <= last[1]; ++j) {
          for (int k = first[2]; k <= last[2]; ++k) VX_TRY(action((i * n[1] + j) * n[2] + k));
        }
      }
      return VX_OK;
    }

    box3 bounds;
    vec3 inverse_cell_size;
    coordinates counts{};
    int split_pause = 0;  // attempts to skip, after one that was not worth it
    vx_vector<cell> cells;
  };

  // A list's slots run to ever older ones and the later cells with equal lists share them: past a slot that `walked`
  // holds, a list only repeats what an earlier one gave.
  template <class Visitor>
  void visit_node(int node, const box3& box, Visitor& visitor, vx_int_set* walked) const {
    nodes_[node].for_each_cell(box, [&](int number) {
      const cell& c = nodes_[node].cells[number];
      if (c.child != kNone) visit_node(c.child, box, visitor, walked);
      for (int s = c.head; s != kNone && (!walked || walked->add(s)); s = slots_[s].next) visitor(slots_[s].item);
      return VX_OK;
    });
  }

  bool first_meeting(int node, const box3& item_box, const box3& box, meeting& at) const;
  const cell& leaf_of(const meeting& at) const;
  bool met_before(const meeting& at, int item, const meeting& other_at, int other) const;
  vx_status insert_into(int node, int item, int depth);
  vx_status push(cell& c, int item);
  vx_status make_room_for_a_slot();
  double mean_coverage(const cell& c, const grid& child) const;
  vx_status split_cell(int node, int number);

  vx_vector<grid> nodes_;  // the root first
  vx_vector<slot> slots_;
  int above_empty_ = kNone;  // the slot pushed last onto an empty list
  vx_vector<box3> boxes_;    // by item
};
