// The edge collapse: one end of a side vanishes, and its elements and edges go to the other, which does not move. A
// refusal is no failure and leaves the store as it was. The grids are updated only when the rules ask it.
#pragma once

#include "postprocess/store.h"

enum class kelvra_mpp_collapse_mode : int {
  test = 1,  // only tells whether `collapse` would succeed
  collapse = 2,
  force = 3,  // removes a, whatever its status and the shape of the result, if the topology allows it
};

struct kelvra_mpp_collapse_rules {
  bool either_way = false;  // b may be the vertex that vanishes
  bool strict = false;      // keeps tags, boundaries and manifoldness, and lets normals turn only slightly
  // The worst quality around the side must be multiplied by this. Above 0, second-order elements must also stay valid.
  double quality_factor = 0;
  vx_vector<int>* bad_elements = nullptr;  // if given, the elements that would be flattened or turned are appended
  bool allow_fixed = false;                // a vertex that carries CAD topology may vanish; its neighbours inherit it
  bool check_intersections = false;        // against the element grid, if the store has one and the host asked for it
  bool relaxed = false;                    // lets normals turn further, and a vertex between two CAD edges vanish
  bool keep_manifold = false;              // the link test even when not strict: no side may gain a third element
  bool keep_chordal_error = false;         // a forced chordal error bounds the triangles that it reshapes
  // Above 0, the elements that the collapse reshapes keep their centroids this close to their faces. Their normals do
  // not tell it where an element slides within the plane of a plane face, off its edge.
  double most_deviation = 0;
  bool keep_normals = false;               // normals turn only slightly, as in strict mode, whatever else is relaxed
  double least_quality = -1;               // every element that the collapse reshapes must come out better than this
  // Enters the elements that the collapse reshapes, and the wire edges that it moves, into the element grid and the
  // (u, v) grids, for the collapses that follow it to be tested against them where they now are.
  bool updates_grids = false;
  // The intersection test takes each quadrangle whole, and the reshaped elements against each other too.
  bool tests_whole_elements = false;
};

// Removes a onto b. `done` tells whether the collapse was made or, in test mode, would be.
vx_status kelvra_mpp_collapse_edge(kelvra_mpp& store, int a, int b, kelvra_mpp_collapse_mode mode,
                                   const kelvra_mpp_collapse_rules& rules, bool& done);

// Collapses the side together with all its periodic images, or not at all.
vx_status kelvra_mpp_collapse_with_twins(kelvra_mpp& store, int a, int b, const kelvra_mpp_collapse_rules& rules,
                                         bool& done);

// Collapses an edge on a wire, removing b if it can and else a. A corner of an element is never removed. Tags are
// respected only with `keep_tags`.
vx_status kelvra_mpp_merge_wire_vertices(kelvra_mpp& store, int a, int b, bool keep_tags, bool& done);

// False when merging a and b would put two triangles on the same three vertices.
bool kelvra_mpp_vertex_links_disjoint(const kelvra_mpp& store, int a, int b);
