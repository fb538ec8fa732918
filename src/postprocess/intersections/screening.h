#pragma once

#include <optional>

#include "postprocess/store.h"

// Nearly all triangles intersect nothing. Finding that out changes nothing, so it is done ahead of the corrections, on
// several threads; the first round then looks only at the other triangles, and at the surroundings of what it changes.
class kelvra_mpp_screening {
 public:
  // Tests each triangle against the later ones and the wire edges. The element grid must be freshly filled. When the
  // host asks to stop, the triangles not yet tested are left as not clear.
  kelvra_mpp_screening(const kelvra_mpp& store, double tolerance);

  // How many candidates triangle t was found clear of. Nothing when it has to be tested: it met something, or the grid
  // has had new entries around it since.
  std::optional<int> cleared_candidates(int t) const;

  // The contact tests that the triangles in crowds took, which grow with the items near each rather than with its cells.
  int64_t crowd_tests() const { return crowd_tests_; }

  // A compaction of the grid renumbers its entries, which tell the cells that had new ones: these are remembered before
  // it, and the entries that it leaves count as old after it.
  void before_compaction();
  void after_compaction();

 private:
  bool is_disturbed(const vx_grid3d::coordinates& cell) const;
  // Tests, through the items near them, the triangles that met too many candidates in their cells; none when the
  // screening was interrupted.
  void screen_crowds(const vx_vector<char>& is_crowded, bool is_screening, double tolerance);

  const kelvra_mpp& store_;
  int entry_count_;            // of the grid, when it was screened or last compacted
  vx_vector<int> cleared_;     // by element; negative for one that is not clear
  vx_vector<bool> disturbed_;  // by cell, once the grid was compacted: it had new entries before
  int64_t crowd_tests_ = 0;
};
