// Removal of the ends of CAD edges that an imposed discretisation leaves out.
#include "postprocess/operators/collapse.h"
#include "postprocess/passes/passes.h"
#include "postprocess/store/measures.h"

namespace {

constexpr kelvra_mpp_collapse_rules kStrict = {.strict = true, .allow_fixed = true};
constexpr kelvra_mpp_collapse_rules kLenient = {.allow_fixed = true};
// The side of an obstacle has no end that must go, hence `either_way`. The other two sets leave it
// off, as they move the ghost onto its target.
constexpr kelvra_mpp_collapse_rules kClearing = {
    .either_way = true, .strict = true, .quality_factor = 1.01, .allow_fixed = true};

// The ways to move a ghost onto one of its neighbours along the discretisation, from the gentlest on. Any collapse they
// make may be the end of the ghost, and those that follow are then refused.
class ghost_remover {
 public:
  // The targets are gathered once and not refreshed as the mesh changes. Two required edges to one
  // neighbour give one target, and a ghost without required edges has none, so that `run` does
  // nothing.
  ghost_remover(kelvra_mpp& store, int ghost) : store_(store), ghost_(ghost) {
    for (const int e : store.edges_at(ghost)) {
      if (store.edge(e).status == kelvra_mpp_status::required) targets_.insert(store.edge(e).other_end(ghost));
    }
  }

  // Each way is tried on all targets before the next, rougher one. The loops do not break on
  // success, since `collapse` does nothing once the ghost is gone. The later ways also change
  // elements around the ghost, and those changes stay even if the ghost does.
  vx_status run(bool aggressive) {
    for (const int target : targets_) VX_TRY(collapse(ghost_, target, kStrict));
    for (const int target : targets_) VX_TRY(collapse(ghost_, target, kLenient));
    for (const int target : targets_) VX_TRY(collapse_after_clearing_sides(target));
    if (!aggressive) return VX_OK;
    for (const int target : targets_) VX_TRY(collapse_after_swallowing_vertices(target));
    return VX_OK;
  }

  bool is_removed() const { return store_.vertex(ghost_).is_deleted(); }

 private:
  // The outcome in `done` is dropped, because success is read from the ghost itself. That also
  // covers a collapse of another side that happens to take the ghost away.
  vx_status collapse(int a, int b, const kelvra_mpp_collapse_rules& rules) {
    bool done = false;
    return is_removed() ? VX_OK : kelvra_mpp_collapse_with_twins(store_, a, b, rules, done);
  }

  // This is a real attempt and may already remove the ghost; the list matters only when it does
  // not.
  vx_status collapse_noting_obstacles(int target, vx_vector<int>& obstacles) {
    kelvra_mpp_collapse_rules rules = kLenient;
    rules.bad_elements = &obstacles;
    return collapse(ghost_, target, rules);
  }

  vx_status collapse_after_clearing_sides(int target) {
    vx_vector<int> obstacles;
    VX_TRY(collapse_noting_obstacles(target, obstacles));
    for (const int t : obstacles) {
      const kelvra_mpp_element& element = store_.element(t);
      // An earlier collapse in this loop may have removed an element that was listed before it.
      if (element.is_deleted()) continue;
      const int k = kelvra_mpp_shortest_side(store_, t);
      VX_TRY(collapse(element.v[k], element.v[element.next(k)], kClearing));
    }
    return collapse(ghost_, target, kLenient);
  }

  // The vertices are listed before the first of them moves, since each collapse changes the
  // corners of the elements around it. They go onto the ghost, which is then collapsed onto the
  // target. Targets are left out, as they are the neighbours along the discretisation that the
  // ghost is to land on.
  vx_status collapse_after_swallowing_vertices(int target) {
    vx_vector<int> obstacles, in_the_way;
    VX_TRY(collapse_noting_obstacles(target, obstacles));
    for (const int t : obstacles) {
      if (store_.element(t).is_deleted()) continue;
      for (const int v : store_.element(t).corners()) {
        if (v != ghost_ && !targets_.contains(v)) in_the_way.push_back(v);
      }
    }
    for (const int v : in_the_way) VX_TRY(collapse(v, ghost_, kLenient));
    return collapse(ghost_, target, kLenient);
  }

  kelvra_mpp& store_;
  int ghost_;
  vx_int_set targets_;
};

}  // namespace

// If a step fails, its status is returned with `removed` still false and the count unchanged.
vx_status kelvra_mpp_remove_ghost_vertex(kelvra_mpp& store, int v, bool aggressive, bool& removed) {
  removed = false;
  ghost_remover remover(store, v);
  VX_TRY(remover.run(aggressive));
  removed = remover.is_removed();
  store.ghost_removed_count += removed;
  return VX_OK;
}
