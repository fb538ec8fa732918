#include "postprocess/quadratic/quadratic.h"
#include "postprocess/store/jacobian.h"

void kelvra_mpp_jacobian_worklist_fill(kelvra_mpp& store, kelvra_mpp_jacobian_worklist& worklist) {
  for (int t = 1; t <= store.element_count(); ++t) {
    if (store.element(t).is_deleted()) continue;
    const kelvra_mpp_jacobian verdict = kelvra_mpp_element_jacobian(store, t);
    store.element(t).flags.assign(kelvra_mpp_element_flag::jacobian_valid, verdict.is_valid());
    worklist.measures[t] = verdict.is_valid() ? 1 : verdict.value;
    if (!verdict.is_valid()) worklist.current.push_back(t);
  }
}

void kelvra_mpp_jacobian_worklist_queue_edge(kelvra_mpp& store, kelvra_mpp_jacobian_worklist& worklist, int t,
                                             vx_pair side) {
  for (const int other : store.ball(side.a)) {
    kelvra_mpp_element& element = store.element(other);
    if (other == t || !element.has_corner(side.b)) continue;
    if (worklist.queue(other)) element.flags.clear(kelvra_mpp_element_flag::jacobian_valid);
  }
}
