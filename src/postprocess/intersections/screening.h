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

  // After a compaction of the grid. The entries of the screened grid that it keeps are still numbered first; a cell
  // that had new entries keeps its newest, which is still numbered above them, at its front.
  void renumber(const vx_kept_entries& kept) { entry_count_ = kept.stayed_among_first(entry_count_); }

 private:
  const kelvra_mpp& store_;
  int entry_count_;         // of the screened grid: its entries are numbered from 1 up to this
  vx_vector<int> cleared_;  // by element; negative for one that is not clear
};
