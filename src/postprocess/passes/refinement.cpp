// The splits that enforce a maximum size and a chordal error. A mesh with quadrangles is left as it is.
#include "postprocess/cad/face_projection.h"
#include "postprocess/cad/split.h"
#include "postprocess/passes/passes.h"
#include "postprocess/store/measures.h"

namespace {

// Halves triangle sides in sweeps: one pass takes each side over the size limit, the other the
// longest side of a triangle whose centroid lies too far from its face. Both split through
// halve_side, which reports a split in a flag, and a sweep without one ends the pass. The sweep
// counts are caps, so sides over a limit may remain when VX_OK comes back.
constexpr int kLongEdgeSweeps = 5;
constexpr int kChordalSweeps = 2;
constexpr kelvra_mpp_split_options kNearMiddle = {.target = {.ratio = 0.5, .tolerance = 0.1}};

// `changed` is set when the split is made, and never cleared.
vx_status halve_side(kelvra_mpp& store, int t, int k, bool& changed) {
  const kelvra_mpp_element& element = store.element(t);
  kelvra_mpp_split_result split;
  VX_TRY(kelvra_mpp_cad_split_edge(store, t, element.v[k], element.v[element.next(k)], kNearMiddle, split));
  // A split can be declined with VX_OK and vertex 0; that must not count as a change, or another
  // sweep would start for nothing.
  if (split.vertex != 0) changed = true;
  return VX_OK;
}

double centroid_deviation2(const kelvra_mpp& store, int t, double tolerance2) {
  return kelvra_mpp_centroid_deviation2(store.face_info(t)->face,
                                        {store.corner_uv(t, 0), store.corner_uv(t, 1), store.corner_uv(t, 2)},
                                        {store.corner_xyz(t, 0), store.corner_xyz(t, 1), store.corner_xyz(t, 2)},
                                        tolerance2);
}

}  // namespace

vx_status kelvra_mpp_split_long_edges(kelvra_mpp& store) {
  if (store.has(kelvra_mpp_state::has_quadrangles)) return VX_OK;
  bool changed = true;
  for (int sweep = 0; sweep < kLongEdgeSweeps && std::exchange(changed, false); ++sweep) {
    // `last` is fixed before the sweep, so elements that splits add beyond it wait for the next.
    for (int t = 1, last = store.element_count(); t <= last; ++t) {
      if (store.element(t).is_deleted()) continue;
      for (int k = 0; k < 3; ++k) {
        const double length2 = distance2(store.corner_xyz(t, k), store.corner_xyz(t, (k + 1) % 3));
        if (length2 > store.max_size_squared) VX_TRY(halve_side(store, t, k, changed));
      }
    }
  }
  return VX_OK;
}

vx_status kelvra_mpp_refine_chordal_error(kelvra_mpp& store) {
  if (store.has(kelvra_mpp_state::has_quadrangles)) return VX_OK;
  const double limit2 = vx_square(store.chordal_error);
  vx_vector<bool> close_enough;
  bool changed = true;
  for (int sweep = 0; sweep < kChordalSweeps && std::exchange(changed, false); ++sweep) {
    const int last = store.element_count();
    close_enough.resize(last + 1);
    for (int t = 1; t <= last; ++t) {
      // The face test has to precede centroid_deviation2, which dereferences the face information
      // unchecked.
      if (close_enough[t] || store.element(t).is_deleted() || !store.element_location(t).is_on_face()) continue;
      const double deviation2 = centroid_deviation2(store, t, limit2);
      // With a chordal error of 0.1 the limit is 0.01: a deviation of 0.05 gives 0.0025 and spares
      // t the next sweep, one of 0.2 gives 0.04 and leads to a split.
      close_enough[t] = deviation2 < limit2;
      if (deviation2 > limit2) VX_TRY(halve_side(store, t, kelvra_mpp_longest_side(store, t), changed));
    }
  }
  return VX_OK;
}
