#include "postprocess/quadratic/quadratic.h"
#include "postprocess/store/jacobian.h"
#include "postprocess/store/messages.h"

namespace {

// A Jacobian is checked at many points of the element.
constexpr int kElementsPerPoll = 1 << 15;

}  // namespace

void kelvra_mpp_jacobian_worklist_fill(const kelvra_mpp& store, kelvra_mpp_jacobian_worklist& worklist) {
  for (int t = 1; t <= store.element_count(); ++t) {
    // A stop leaves the list short, and the next poll ends the run.
    if (t % kElementsPerPoll == 0 && kelvra_mpp_is_interrupted(store)) return;
    if (!store.element(t).is_deleted() && !kelvra_mpp_element_mending_verdict(store, t).is_valid()) {
      worklist.current.push_back(t);
    }
  }
}

void kelvra_mpp_jacobian_worklist_queue_edge(const kelvra_mpp& store, kelvra_mpp_jacobian_worklist& worklist, int t,
                                             vx_pair side) {
  for (const int other : store.ball(side.a)) {
    if (other != t && store.element(other).has_corner(side.b)) worklist.queue(other);
  }
}
