#include "postprocess/intersections/box_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace {

// Items that a leaf holds at most: a query tests them one by one.
constexpr int kLeafSize = 8;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A bound that is not a number reaches everywhere, so that no query passes its item over.
float below(double x) {
  if (std::isnan(x)) return -kInfinity;
  const float rounded = static_cast<float>(x);
  return rounded > x ? std::nextafter(rounded, -kInfinity) : rounded;
}

float above(double x) {
  if (std::isnan(x)) return kInfinity;
  const float rounded = static_cast<float>(x);
  return rounded < x ? std::nextafter(rounded, kInfinity) : rounded;
}

}  // namespace

kelvra_mpp_box_tree::float_box kelvra_mpp_box_tree::rounded_outwards(const box3& box) {
  return {below(box.min.x), below(box.min.y), below(box.min.z), above(box.max.x), above(box.max.y), above(box.max.z)};
}

bool kelvra_mpp_box_tree::must_stop(int64_t work) {
  if (stopped_ || !should_stop_) return stopped_;
  work_since_question_ += work;
  if (work_since_question_ < kWorkPerQuestion) return false;
  work_since_question_ = 0;
  stopped_ = should_stop_();
  return stopped_;
}

void kelvra_mpp_box_tree::build(const vx_vector<float_box>& boxes) {
  if (items_.empty()) return;
  // A tree of leaves that are at least half full has fewer than 2 n / (kLeafSize / 2) nodes.
  nodes_.reserve(4 * items_.size() / kLeafSize + 1);
  vx_vector<int> order(items_.size());
  std::iota(order.begin(), order.end(), 0);
  add_node(boxes, order, 0, vx_count(order));
  if (stopped_) return;
  vx_vector<int> items(items_.size());
  for (size_t i = 0; i < order.size(); ++i) items[i] = items_[order[i]];
  items_ = std::move(items);
}

// The node of the items `order[first]` on, split at the median of their centres along the longest side of their box.
// Answers its index.
int kelvra_mpp_box_tree::add_node(const vx_vector<float_box>& boxes, vx_vector<int>& order, int first, int count) {
  if (must_stop(count)) return 0;
  float_box bounds = boxes[order[first]];
  for (int i = first + 1; i < first + count; ++i) {
    const float_box& box = boxes[order[i]];
    for (int axis = 0; axis < 3; ++axis) {
      bounds[axis] = std::min(bounds[axis], box[axis]);
      bounds[axis + 3] = std::max(bounds[axis + 3], box[axis + 3]);
    }
  }
  const int index = vx_count(nodes_);
  nodes_.push_back({bounds});
  if (count <= kLeafSize) {
    nodes_[index].first = first;
    nodes_[index].count = count;
    return index;
  }

  int axis = 0;
  for (int other = 1; other < 3; ++other) {
    if (bounds[other + 3] - bounds[other] > bounds[axis + 3] - bounds[axis]) axis = other;
  }
  // Twice the centre; a box unbounded on both sides is put in the middle.
  const auto centre = [&](int i) {
    const double sum = double{boxes[i][axis]} + boxes[i][axis + 3];
    return std::isnan(sum) ? 0.0 : sum;
  };
  const auto begin = order.begin() + first;
  std::nth_element(begin, begin + count / 2, begin + count,
                   [&](int a, int b) { return centre(a) < centre(b) || (centre(a) == centre(b) && a < b); });
  add_node(boxes, order, first, count / 2);
  const int second = add_node(boxes, order, first + count / 2, count - count / 2);
  nodes_[index].second_child = second;
  return index;
}
