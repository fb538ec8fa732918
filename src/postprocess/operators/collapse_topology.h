// How the ends of a side sit in the mesh and on the CAD, and what that forbids a collapse to do. Nothing here changes
// the store.
#pragma once

#include "postprocess/operators/collapse.h"
#include "postprocess/store.h"

// Both ends of a side, and whether each may be the one that vanishes.
struct kelvra_mpp_collapse_ends {
  std::array<int, 2> v = {};
  std::array<bool, 2> removable = {};

  bool any_removable() const { return removable[0] || removable[1]; }
};

// What removing a vertex would lose, unless its neighbours inherit it.
struct kelvra_mpp_vertex_role {
  bool corner = false;  // the side is on a CAD edge that ends here: its edge locations
  bool fixed = false;   // several faces meet here otherwise than along the side: their element locations

  bool carries_topology() const { return corner || fixed; }
};

kelvra_mpp_vertex_role kelvra_mpp_collapse_classify_vertex(const kelvra_mpp& store, int v, int other);

// The link condition: the common neighbours of the two vertices all belong to the elements that hold both.
bool kelvra_mpp_collapse_link_ok(const kelvra_mpp& store, int removed, int kept);

// Whether some corner of an element around v lies on a CAD edge.
bool kelvra_mpp_ball_touches_cad_edge(const kelvra_mpp& store, int v);

// Clears `removable` for the ends that are protected, required, or needed by a line of tagged or required edges.
void kelvra_mpp_collapse_keep_features(const kelvra_mpp& store, const kelvra_mpp_collapse_rules& rules,
                                       kelvra_mpp_collapse_ends& ends);
// Clears it for the ends that hold a boundary of the geometry in place.
void kelvra_mpp_collapse_keep_boundaries(const kelvra_mpp& store, kelvra_mpp_collapse_ends& ends);

// The edges at one end of a side.
struct kelvra_mpp_edge_star {
  int count = 0;
  int tagged_count = 0;
  int required_count = 0;  // of any status but free
  bool has_mixed_tags = false;
  bool joins_two_curves = false;  // the required ones lie on more than one CAD edge or wire
  int side = 0;                   // the edge on the side itself, or 0
  bool side_is_required = false;
  bool side_is_boundary = false;

  // Whether the required edges, if any, are a line that runs on through the side.
  bool required_line_follows_side() const { return required_count == 0 || (required_count == 2 && side_is_required); }
};

// `curves` tells which curves count for `joins_two_curves`. When those are CAD edges, smooth cuts are left out
// altogether.
kelvra_mpp_edge_star kelvra_mpp_survey_edges(const kelvra_mpp& store, int v, int other,
                                             kelvra_mpp_edge_location_kind curves);
