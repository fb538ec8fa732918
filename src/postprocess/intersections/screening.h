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

 private:
  const kelvra_mpp& store_;
  const int entry_count_;   // of the grid, when it was screened
  vx_vector<int> cleared_;  // by element; negative for one that is not clear
};
