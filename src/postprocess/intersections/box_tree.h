// A tree of boxes that finds, among many items, those whose box comes near a given box. Unlike a uniform grid, it
// keeps its reach where the items crowd together: a fine band of triangles along a ridge fills a grid cell with
// thousands of them, of which a small one meets a few.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "util/memory.h"
#include "util/vec.h"

class kelvra_mpp_box_tree {
 public:
  // The box of each item, given by `box_of(item)`, is kept in single precision, rounded outwards.
  template <class BoxOf>
  kelvra_mpp_box_tree(vx_vector<int> items, BoxOf box_of);
  // The same, asking `should_stop()` every so much of the work of building. Once it answers true, the building ends
  // and the tree, stopped, must not be queried.
  template <class BoxOf>
  kelvra_mpp_box_tree(vx_vector<int> items, BoxOf box_of, std::function<bool()> should_stop);

  bool is_stopped() const { return stopped_; }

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

  // Items boxed, or sorted at a level of the tree, between two questions to `should_stop_`: a few milliseconds.
  static constexpr int64_t kWorkPerQuestion = 1 << 18;

  static float_box rounded_outwards(const box3& box);
  // Counts that much work done, and answers whether the building is to end.
  bool must_stop(int64_t work);
  void build(const vx_vector<float_box>& boxes);
  int add_node(const vx_vector<float_box>& boxes, vx_vector<int>& order, int first, int count);

  vx_vector<int> items_;
  vx_vector<node> nodes_;
  std::function<bool()> should_stop_;
  int64_t work_since_question_ = 0;
  bool stopped_ = false;
};

template <class BoxOf>
kelvra_mpp_box_tree::kelvra_mpp_box_tree(vx_vector<int> items, BoxOf box_of)
    : kelvra_mpp_box_tree(std::move(items), std::move(box_of), nullptr) {}

template <class BoxOf>
kelvra_mpp_box_tree::kelvra_mpp_box_tree(vx_vector<int> items, BoxOf box_of, std::function<bool()> should_stop)
    : items_(std::move(items)), should_stop_(std::move(should_stop)) {
  vx_vector<float_box> boxes(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) {
    if (must_stop(1)) return;
    boxes[i] = rounded_outwards(box_of(items_[i]));
  }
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
