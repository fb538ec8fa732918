#include "postprocess/intersections/screening.h"

#include <atomic>

#include "postprocess/intersections/box_tree.h"
#include "postprocess/intersections/contacts.h"
#include "postprocess/intersections/element_grid.h"
#include "postprocess/store/parallel.h"

namespace {

constexpr int kNotClear = -1;
// Beyond so many candidates, a triangle is in a crowd: most of them lie far from it in a cell that fine triangles fill,
// and it is tested against the items that come near it instead, a dozen or so.
constexpr int kMostCandidates = 63;
// The items of the grid are gathered for the tree with a poll of the host every so many entries.
constexpr int kEntriesPerPoll = 1 << 20;

// How many candidates the first round meets in the cells of a triangle clear of them all, or kNotClear. Those of a
// triangle in a crowd are only counted here, and it is tested later. `met_by` holds, by element, the last triangle that
// had it as a candidate.
int screen(const kelvra_mpp& store, int t, double tolerance, vx_vector<int>& met_by, char& is_crowded) {
  const kelvra_mpp_element& triangle = store.element(t);
  if (triangle.is_deleted() || !triangle.is_triangle()) return kNotClear;
  const vx_grid3d& grid = *store.element_grid;

  // They are gathered before any is tested, so that the reads of the grid, which mostly miss the cache, overlap.
  std::array<int, kMostCandidates> candidates;
  int count = 0;
  const auto gather = [&](const vx_grid3d::coordinates& cell) {
    for (int entry = grid.head(cell); entry != 0; entry = grid.next(entry)) {
      const int item = grid.item(entry);
      // A fresh cell lists its wire edges, then its triangles in descending order.
      if (item > 0 && item <= t) break;
      if (item > 0 && std::exchange(met_by[item], t) == t) continue;
      if (count < kMostCandidates) candidates[count] = item;
      // The first round counts every candidate as a test, which its statistics report.
      count += count < INT32_MAX;
    }
    return true;
  };
  (void)kelvra_mpp_intersection_element_cells(store, t).all_of(gather);
  is_crowded = count > kMostCandidates;
  if (is_crowded) return count;

  const auto is_clear_of = [&](int item) {
    return kelvra_mpp_intersection_triangle_item(store, triangle, item, tolerance) == kelvra_mpp_contact::none;
  };
  return std::all_of(candidates.begin(), candidates.begin() + count, is_clear_of) ? count : kNotClear;
}

// Every item of the grid once: the later triangles and the wire edges that a triangle's cells can hold are among them.
// None when the host asks to stop.
vx_unique<kelvra_mpp_box_tree> tree_of_grid_items(const kelvra_mpp& store) {
  const vx_grid3d& grid = *store.element_grid;
  vx_vector<char> met_element(store.element_count() + 1), met_edge(store.edge_count() + 1);
  vx_vector<int> items;
  for (int entry = 1; entry <= grid.entry_count(); ++entry) {
    if (entry % kEntriesPerPoll == 0 && kelvra_mpp_is_interrupted(store)) return nullptr;
    const int item = grid.item(entry);
    const bool is_live = item > 0 ? !store.element(item).is_deleted() : !store.edge(-item).is_deleted();
    char& met = item > 0 ? met_element[item] : met_edge[-item];
    if (is_live && std::exchange(met, 1) == 0) items.push_back(item);
  }
  auto tree = vx_make<kelvra_mpp_box_tree>(
      std::move(items),
      [&](int item) {
        return item > 0 ? kelvra_mpp_intersection_element_box(store, store.element(item))
                        : kelvra_mpp_intersection_edge_box(store, -item);
      },
      [&] { return kelvra_mpp_is_interrupted(store); });
  return tree->is_stopped() ? nullptr : std::move(tree);
}

// What a candidate can meet lies within the tolerance of its box: the items near a triangle hold all those of its
// candidates that it could meet, and others, which can only keep it from being cleared.
// `tests` counts the contact tests made.
bool is_clear_in_crowd(const kelvra_mpp& store, const kelvra_mpp_box_tree& tree, int t, double tolerance,
                       int64_t& tests) {
  const kelvra_mpp_element& triangle = store.element(t);
  const kelvra_mpp_triangle figure = kelvra_mpp_intersection_figure(store, triangle);
  return tree.all_near(kelvra_mpp_intersection_element_box(store, triangle), tolerance, [&](int item) {
    if (item > 0 && item <= t) return true;
    ++tests;
    return kelvra_mpp_intersection_triangle_item(store, triangle, figure, item, tolerance) == kelvra_mpp_contact::none;
  });
}

}  // namespace

kelvra_mpp_screening::kelvra_mpp_screening(const kelvra_mpp& store, double tolerance)
    : store_(store), entry_count_(store.element_grid->entry_count()), cleared_(store.element_count() + 1, kNotClear) {
  vx_vector<char> is_crowded(cleared_.size());
  // An interruption leaves the triangles not reached to the rounds, which stop at once.
  const vx_status status = kelvra_mpp_for_each_in_parallel_polled(
      store, store.element_count(), [&, met_by = vx_vector<int>(cleared_.size())](int t) mutable {
        cleared_[t] = screen(store, t, tolerance, met_by, is_crowded[t]);
      });
  screen_crowds(is_crowded, status == VX_OK, tolerance);
}

void kelvra_mpp_screening::screen_crowds(const vx_vector<char>& is_crowded, bool is_screening, double tolerance) {
  vx_vector<std::pair<int, int>> crowded;  // a triangle and its candidates, which it is not clear of until tested
  for (int t = 1; t < vx_count(cleared_); ++t) {
    if (is_crowded[t]) crowded.emplace_back(t, std::exchange(cleared_[t], kNotClear));
  }
  if (crowded.empty() || !is_screening) return;
  // Without room for the tree, or when the host asks to stop, the crowds are left to the rounds.
  vx_unique<kelvra_mpp_box_tree> tree;
  try {
    tree = tree_of_grid_items(store_);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (!tree) return;
  std::atomic<int64_t> tests = 0;
  (void)kelvra_mpp_for_each_in_parallel_polled(store_, vx_count(crowded), [&](int i) {
    const auto [t, candidates] = crowded[i - 1];
    int64_t own_tests = 0;
    if (is_clear_in_crowd(store_, *tree, t, tolerance, own_tests)) cleared_[t] = candidates;
    tests.fetch_add(own_tests, std::memory_order_relaxed);
  });
  crowd_tests_ = tests;
}

std::optional<int> kelvra_mpp_screening::cleared_candidates(int t) const {
  if (t >= vx_count(cleared_) || cleared_[t] == kNotClear) return std::nullopt;
  const auto is_old = [&](const vx_grid3d::coordinates& cell) { return !is_disturbed(cell); };
  const bool is_undisturbed = (store_.element_grid->entry_count() == entry_count_ && disturbed_.empty()) ||
                              kelvra_mpp_intersection_element_cells(store_, t).all_of(is_old);
  return is_undisturbed ? std::optional(cleared_[t]) : std::nullopt;
}

void kelvra_mpp_screening::before_compaction() {
  const vx_grid3d& grid = *store_.element_grid;
  const auto [nx, ny, nz] = grid.cell_counts();
  disturbed_.resize(static_cast<size_t>(nx) * ny * nz);
  grid.for_each_cell([&](const vx_grid3d::coordinates& cell) {
    if (is_disturbed(cell)) disturbed_[grid.cell_index(cell)] = true;
  });
}

void kelvra_mpp_screening::after_compaction() { entry_count_ = store_.element_grid->entry_count(); }

bool kelvra_mpp_screening::is_disturbed(const vx_grid3d::coordinates& cell) const {
  const vx_grid3d& grid = *store_.element_grid;
  return grid.head(cell) > entry_count_ || (!disturbed_.empty() && disturbed_[grid.cell_index(cell)]);
}
