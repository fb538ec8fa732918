// A tree of boxes that finds, among many items, those whose box comes near a given box. Unlike a uniform grid, it
// keeps its reach where the items crowd together: a fine band of triangles along a ridge fills a grid cell with
// thousands of them, of which a small one meets a few.
#pragma once

#include <array>

#include "util/memory.h"
#include "util/vec.h"

class kelvra_mpp_box_tree {
 public:
  // The box of each item, given by `box_of(item)`, is kept in single precision, rounded outwards.
  template <class BoxOf>
  kelvra_mpp_box_tree(vx_vector<int> items, BoxOf box_of);

  // Calls `visit(item)`, in no stated order, for every item whose box is not apart from `box` by more than `distance`
  // along an axis, and for some that are; stops as soon as a call answers false, and answers false then.
  template <class Visit>
  bool all_near(const box3& box, double distance, Visit visit) const;

 private:
  using float_box = std::array<float, 6>;  // the lower corner, then the upper one

  struct node {
    float_box box;
    int first = 0, count = 0;  // a leaf's items in `items_`; no items for a fork
    int second_child = 0;      // of a fork, whose first child follows it
  };

  static float_box rounded_outwards(const box3& box);
  void build(const vx_vector<float_box>& boxes);
  int add_node(const vx_vector<float_box>& boxes, vx_vector<int>& order, int first, int count);

  vx_vector<int> items_;
  vx_vector<node> nodes_;
};

template <class BoxOf>
kelvra_mpp_box_tree::kelvra_mpp_box_tree(vx_vector<int> items, BoxOf box_of) : items_(std::move(items)) {
  vx_vector<float_box> boxes(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) boxes[i] = rounded_outwards(box_of(items_[i]));
  build(boxes);
}

template <class Visit>
bool kelvra_mpp_box_tree::all_near(const box3& box, double distance, Visit visit) const {
  if (nodes_.empty()) return true;
  // The same comparisons as the contact tests' box test, which a bound of the node can only make harder to pass.
  const auto is_apart = [&](const float_box& bounds) {
    for (int axis = 0; axis < 3; ++axis) {
      if (bounds[axis] - distance > box.max[axis] || box.min[axis] - distance > bounds[axis + 3]) return true;
    }
    return false;
  };
  // Deep enough for the tree of any count of items that an int can number.
  std::array<int, 64> pending;
  int pending_count = 0;
  pending[pending_count++] = 0;
  while (pending_count > 0) {
    const node& at = nodes_[pending[--pending_count]];
    if (is_apart(at.box)) continue;
    if (at.count == 0) {
      pending[pending_count++] = at.second_child;
      pending[pending_count++] = static_cast<int>(&at - nodes_.data()) + 1;
      continue;
    }
    for (int i = at.first; i < at.first + at.count; ++i) {
      if (!visit(items_[i])) return false;
    }
  }
  return true;
}
