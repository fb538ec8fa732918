#include "process/sizing/cell_tree.h"

namespace {

constexpr int kRootCells = 125000;
constexpr int kChildCells = 64;
constexpr int kCrowdedCell = 11;

// Items that cover this much of a child grid on average are not told apart by it.
constexpr double kUselessCoverage = 0.5;
constexpr int kShortestSplitPause = 71;

// Half a gigabyte of slots. Layers thicker than the model, on edges of many points, put every segment in every cell;
// shared slots keep that small, and an index that outgrows this all the same fails rather than take the memory.
constexpr size_t kSlotBudget = size_t{512} << 20;

// An extent below this fraction of the largest does not count as a dimension.
constexpr double kFlatExtent = 0.001;

double cell_side(const vec3& extent, int target_cells) {
  const double flat = kFlatExtent * std::max({extent.x, extent.y, extent.z});
  int dimensions = 0;
  double volume = 1.0;
  for (int axis = 0; axis < 3; ++axis) {
    if (extent[axis] <= flat) continue;
    ++dimensions;
    volume *= extent[axis];
  }
  return dimensions > 0 ? std::pow(volume / target_cells, 1.0 / dimensions) : 1.0;
}

}  // namespace

kelvra_cell_tree::grid::grid(const box3& box, int target_cells) : bounds(box) {
  const vec3 extent = box.extent();
  const double side = cell_side(extent, target_cells);
  for (int axis = 0; axis < 3; ++axis) counts[axis] = std::max(1, vx_to_int(std::ceil(extent[axis] / side)));
  while (1.0 * counts[0] * counts[1] * counts[2] > target_cells) {
    for (int& count : counts) count = std::max(1, count - 1);
  }
  for (int axis = 0; axis < 3; ++axis) inverse_cell_size[axis] = extent[axis] > 0.0 ? counts[axis] / extent[axis] : 1.0;
  cells.resize(counts[0] * counts[1] * counts[2]);
}

kelvra_cell_tree::coordinates kelvra_cell_tree::grid::locate(const vec3& point) const {
  coordinates c;
  for (int axis = 0; axis < 3; ++axis) {
    c[axis] = std::clamp(vx_to_int((point[axis] - bounds.min[axis]) * inverse_cell_size[axis]), 0, counts[axis] - 1);
  }
  return c;
}

kelvra_cell_tree::cell_range kelvra_cell_tree::grid::range(const box3& box) const {
  cell_range cells{locate(box.min), locate(box.max)};
  for (int axis = 0; axis < 3; ++axis) {
    if (cells.first[axis] > cells.last[axis]) std::swap(cells.first[axis], cells.last[axis]);
  }
  return cells;
}

box3 kelvra_cell_tree::grid::cell_box(int number) const {
  const coordinates c{number / (counts[1] * counts[2]), number / counts[2] % counts[1], number % counts[2]};
  box3 box;
  for (int axis = 0; axis < 3; ++axis) {
    const double side = bounds.extent()[axis] / counts[axis];
    box.min[axis] = bounds.min[axis] + c[axis] * side;
    box.max[axis] = box.min[axis] + side;
  }
  return box;
}

kelvra_cell_tree::kelvra_cell_tree(const box3& bounds) { nodes_.emplace_back(bounds, kRootCells); }

// An item lies in every cell of a grid that its box touches, and a walk over a box takes in the cells that the box
// touches in the order of their numbers: the first that both touch, and that holds the item or a grid below that meets
// it, is where the walk meets it first.
bool kelvra_cell_tree::first_meeting(int node, const box3& item_box, const box3& box, meeting& at) const {
  const grid& g = nodes_[node];
  const cell_range of_item = g.range(item_box), of_walk = g.range(box);
  coordinates first, last;
  for (int axis = 0; axis < 3; ++axis) {
    first[axis] = std::max(of_item.first[axis], of_walk.first[axis]);
    last[axis] = std::min(of_item.last[axis], of_walk.last[axis]);
  }
  const int depth = at.depth;
  at.depth = depth + 1;
  for (int i = first[0]; i <= last[0]; ++i) {
    for (int j = first[1]; j <= last[1]; ++j) {
      for (int k = first[2]; k <= last[2]; ++k) {
        const int number = (i * g.counts[1] + j) * g.counts[2] + k;
        at.cells[depth] = number;
        const int child = g.cells[number].child;
        if (child == kNone || first_meeting(child, item_box, box, at)) return true;
      }
    }
  }
  at.depth = depth;
  return false;
}

const kelvra_cell_tree::cell& kelvra_cell_tree::leaf_of(const meeting& at) const {
  int node = 0;
  for (int level = 0; level + 1 < at.depth; ++level) node = nodes_[node].cells[at.cells[level]].child;
  return nodes_[node].cells[at.cells[at.depth - 1]];
}

// The walk takes in the grids depth first and each in the order of its cell numbers, so it reaches the earlier of two
// paths first; in one list it meets what lies nearer the head first.
bool kelvra_cell_tree::met_before(const meeting& at, int item, const meeting& other_at, int other) const {
  const auto path = at.path(), other_path = other_at.path();
  if (!std::ranges::equal(path, other_path)) return std::ranges::lexicographical_compare(path, other_path);
  for (int s = leaf_of(at).head; s != kNone; s = slots_[s].next) {
    if (slots_[s].item == item || slots_[s].item == other) return slots_[s].item == item;
  }
  return false;
}

int kelvra_cell_tree::first_met(std::span<const int> items, const box3& box) const {
  int first = -1;
  meeting earliest;
  for (const int item : items) {
    meeting at;
    if (nodes_.empty() || !first_meeting(0, boxes_[item], box, at)) continue;
    if (first < 0 || met_before(at, item, earliest, first)) first = item, earliest = at;
  }
  return first;
}

vx_status kelvra_cell_tree::insert(const box3& box) {
  boxes_.push_back(box);
  return insert_into(0, vx_count(boxes_) - 1, 0);
}

vx_status kelvra_cell_tree::insert_into(int node, int item, int depth) {
  return nodes_[node].for_each_cell(boxes_[item], [&](int number) {
    cell& c = nodes_[node].cells[number];
    if (c.child != kNone) return insert_into(c.child, item, depth + 1);
    VX_TRY(push(c, item));
    return depth < kMaxDepth && c.count > kCrowdedCell ? split_cell(node, number) : VX_OK;
  });
}

vx_status kelvra_cell_tree::push(cell& c, int item) {
  const auto above = [&]() -> int& { return c.head == kNone ? above_empty_ : slots_[c.head].above; };
  if (above() == kNone || slots_[above()].item != item) {
    VX_TRY(make_room_for_a_slot());
    slots_.push_back({item, c.head});
    above() = vx_count(slots_) - 1;
  }
  c.head = above();
  ++c.count;
  return VX_OK;
}

// Grows the slots by doubling, up to the budget and not past it.
vx_status kelvra_cell_tree::make_room_for_a_slot() {
  constexpr size_t most = kSlotBudget / sizeof(slot);
  if (slots_.size() < slots_.capacity()) return VX_OK;
  if (slots_.size() >= most) return VX_NO_MEMORY;
  slots_.reserve(std::min(2 * slots_.size() + 1, most));
  return VX_OK;
}

double kelvra_cell_tree::mean_coverage(const cell& c, const grid& child) const {
  double covered = 0.0;
  for (int s = c.head; s != kNone; s = slots_[s].next) {
    const box3& box = boxes_[slots_[s].item];
    // A box around the child's covers all its cells: its corners fall beyond the first and the last.
    const bool everywhere = box.contains(child.bounds.min) && box.contains(child.bounds.max);
    covered += everywhere ? vx_count(child.cells) : child.range(box).size();
  }
  return covered / vx_count(child.cells) / c.count;
}

vx_status kelvra_cell_tree::split_cell(int node, int number) {
  grid& parent = nodes_[node];
  if (parent.split_pause > 0) {
    --parent.split_pause;
    return VX_OK;
  }

  const cell crowded = parent.cells[number];
  grid child(parent.cell_box(number), kChildCells);
  if (mean_coverage(crowded, child) >= kUselessCoverage) {
    parent.split_pause = std::max(kShortestSplitPause, crowded.count);
    return VX_OK;
  }
  for (int s = crowded.head; s != kNone; s = slots_[s].next) {
    const int item = slots_[s].item;
    VX_TRY(child.for_each_cell(boxes_[item], [&](int target) { return push(child.cells[target], item); }));
  }
  parent.cells[number] = {.child = vx_count(nodes_)};
  nodes_.push_back(std::move(child));
  return VX_OK;
}
