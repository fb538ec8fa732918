#include "postprocess/intersections/screening.h"

#include "postprocess/intersections/contacts.h"
#include "postprocess/intersections/element_grid.h"
#include "postprocess/store/parallel.h"

namespace {

constexpr int kNotClear = -1;
// A triangle in a crowd is left to the rounds, which watch the host, and read the clock at the 500th candidate of a
// triangle: one with as many is not cleared.
constexpr int kMostCandidates = 499;

// `met_by` holds, by element, the last triangle that had it as a candidate.
int screen(const kelvra_mpp& store, int t, double tolerance, vx_vector<int>& met_by) {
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
      if (count == kMostCandidates) return false;
      candidates[count++] = item;
    }
    return true;
  };
  if (!kelvra_mpp_intersection_element_cells(store, t).all_of(gather)) return kNotClear;

  const auto is_clear_of = [&](int item) {
    return kelvra_mpp_intersection_triangle_item(store, triangle, item, tolerance) == kelvra_mpp_contact::none;
  };
  return std::all_of(candidates.begin(), candidates.begin() + count, is_clear_of) ? count : kNotClear;
}

}  // namespace

kelvra_mpp_screening::kelvra_mpp_screening(const kelvra_mpp& store, double tolerance)
    : store_(store), entry_count_(store.element_grid->entry_count()), cleared_(store.element_count() + 1, kNotClear) {
  // An interruption leaves the triangles not reached to the rounds, which stop at once.
  (void)kelvra_mpp_for_each_in_parallel_polled(store, store.element_count(),
                                               [&, met_by = vx_vector<int>(cleared_.size())](int t) mutable {
                                                 cleared_[t] = screen(store, t, tolerance, met_by);
                                               });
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
