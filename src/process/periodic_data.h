// The classes of points, edges and faces that the CAD declares to be images of each other.
#pragma once

#include "util/containers.h"
#include "util/hash2.h"
#include "util/memory.h"

// Classes are numbered from 1, and entities are named by their CAD ids.
struct kelvra_periodic_data {
  static constexpr int sub_buckets = 20;  // fixes the order in which a class lists its members
  static constexpr int failed_master = -1;

  vx_int_map point_class;
  vx_hash2_int_int point_class_members{sub_buckets};

  vx_int_map edge_class;
  vx_hash2_int_int edge_class_members{sub_buckets};
  vx_pair_map edge_orientation;  // ordered pair of edges -> 1 when they run the same way, else -1

  vx_int_map face_class;
  vx_hash2_int_int face_class_members{1};  // their order does not shape the mesh
  vx_int_map face_class_master;            // class -> index of its face meshed first in this pass, or failed_master
  vx_int_map face_index;                   // face id -> index in the model

  vx_vector<int> vertex_periodic_ids;  // per vertex of the table; filled for post-processing
};
