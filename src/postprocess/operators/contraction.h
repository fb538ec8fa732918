// The change that an accepted collapse makes to the store.
#pragma once

#include "postprocess/operators/collapse_topology.h"
#include "postprocess/store.h"

// The corners of an element once `kept` stands for `removed`. Of two that coincide, the second is dropped.
struct kelvra_mpp_contracted_corners {
  std::array<int, 4> v = {};
  int count = 0;

  kelvra_mpp_contracted_corners(const kelvra_mpp_element& element, int removed, int kept) {
    for (const int corner : element.corners()) {
      const int successor = corner == removed ? kept : corner;
      if (!vx_contains(v, successor)) v[count++] = successor;
    }
  }
};

// The second-order nodes that a collapse does away with. A triangle on the side folds flat, and the node of its side at
// `removed` gives way to that of its side at `kept`.
class kelvra_mpp_node_map {
 public:
  kelvra_mpp_node_map(const kelvra_mpp& store, int removed, int kept);

  int successor(int node) const;
  // The replaced nodes, and that of the side itself.
  void delete_vanishing_nodes(kelvra_mpp& store) const;

 private:
  kelvra_mpp_id_list<4> replaced_, successors_;
  int side_node_ = 0;
};

// Whether the records of the store can follow the collapse, whatever the shape of the result.
bool kelvra_mpp_can_contract(const kelvra_mpp& store, int removed, int kept);

// Whether every triangle on a face that the collapse reshapes keeps its centroid within `tolerance` of the face.
bool kelvra_mpp_contraction_stays_within(const kelvra_mpp& store, int removed, int kept, double tolerance);

// Whether every element on a face that the collapse reshapes, a quadrangle by the halves of one diagonal, keeps its
// centroid within `tolerance` of the face.
bool kelvra_mpp_contraction_keeps_to_faces(const kelvra_mpp& store, int removed, int kept, double tolerance);

vx_status kelvra_mpp_contract(kelvra_mpp& store, int removed, int kept, kelvra_mpp_vertex_role role);
