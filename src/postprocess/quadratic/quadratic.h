// The passes that give the mesh its second-order nodes and keep the curved elements valid.
#pragma once

#include <cstdint>
#include <utility>

#include "postprocess/quadratic/sampling.h"
#include "postprocess/store.h"

// The invalid elements, treated in rounds. The arrays are indexed by id.
struct kelvra_mpp_jacobian_worklist {
  explicit kelvra_mpp_jacobian_worklist(const kelvra_mpp& store)
      : correction_counts(store.vertex_count() + 1), marks(store.element_count() + 1) {}

  // Puts an element on the next list, unless it is there already.
  void queue(int t) {
    if (!std::exchange(marks[t], true)) next.push_back(t);
  }

  // What was queued becomes the current list, and no element is marked.
  void start_next_round() {
    for (const int t : next) marks[t] = false;
    current.swap(next);
    next.clear();
  }

  vx_vector<int> correction_counts;  // per node, the attempts to relocate it
  vx_vector<uint8_t> marks;          // per element, whether it is on the next list
  vx_vector<int> current;
  vx_vector<int> next;
  kelvra_mpp_sample_cache samples;  // of the searches for nodes' places
  int sampling_factor = 0;  // multiplies the resolution of the search for a node's place
  double weight = 0;        // how far from the middle of its side that place may be, as a relative tolerance
};

// Makes a node on every side, in every quadrangle and on every edge of a wire.
vx_status kelvra_mpp_quadratic_edge_pass(kelvra_mpp& store);
// Gives the nodes their periodic ids.
void kelvra_mpp_quadratic_pass_a(kelvra_mpp& store);
// Places the nodes of periodic elements as images of each other.
vx_status kelvra_mpp_quadratic_pass_b(kelvra_mpp& store);
// Puts the centre of quadrangle t at another place on its CAD face when that makes it valid: its side nodes may have
// moved since the centre was placed. A centre with periodic twins stays.
vx_status kelvra_mpp_quadratic_recentre(kelvra_mpp& store, int t, kelvra_mpp_samples& samples);
// Moves nodes within their CAD faces to make the elements valid.
vx_status kelvra_mpp_quadratic_iterative_pass(kelvra_mpp& store);
// Cuts quadrangle t in two when it is invalid and a cut helps.
vx_status kelvra_mpp_quadratic_quad_step(kelvra_mpp& store, int t);

// Puts every live invalid element on the current list.
void kelvra_mpp_jacobian_worklist_fill(const kelvra_mpp& store, kelvra_mpp_jacobian_worklist& worklist);
// Queues the elements other than t that have both ends of a side.
void kelvra_mpp_jacobian_worklist_queue_edge(const kelvra_mpp& store, kelvra_mpp_jacobian_worklist& worklist, int t,
                                             vx_pair side);

// Moves a node beside the corner that the verdict of t names to a better place on the CAD face of t, with its periodic
// twins, and queues their other elements; queues t when it finds none. `attempts` tells how often that node has been
// tried, 0 when none could be.
vx_status kelvra_mpp_quadratic_relocate_node(kelvra_mpp& store, kelvra_mpp_jacobian_worklist& worklist, int t,
                                             int corner, int& attempts);
// Pulls the nodes beside a corner of t, counted from 1, off the CAD towards the straight sides, and queues the elements
// that this changes. An element of a polygonal face is left alone.
void kelvra_mpp_quadratic_fix_element(kelvra_mpp& store, kelvra_mpp_jacobian_worklist& worklist, int t, int corner);
// Straightens at once every element that still folds while its straight form does not, and any that this folds in turn:
// the rounds of partial pulls may end before they reach the side that folds an element.
vx_status kelvra_mpp_quadratic_straighten_folded(kelvra_mpp& store);

// Fills `final_pairs`.
void kelvra_mpp_build_node_element_map(kelvra_mpp& store);
