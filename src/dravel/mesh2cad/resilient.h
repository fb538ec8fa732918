// Resilient cleaning of an input mesh: vertices closer than the mesh's resolution along an element side are merged,
// the elements that this flattens are dropped, and quadrilaterals that lose a corner become triangles.
#pragma once

#include "dravel/session.h"
#include "util/containers.h"
#include "util/handles.h"
#include "vornix/mesh.h"

// Element sides used by one triangle or quadrilateral, and by more than two.
struct dravel_side_defects {
  int free = 0;
  int non_manifold = 0;

  bool any() const { return free != 0 || non_manifold != 0; }
};

// The cleaned copy, the old number of each new vertex (from 1, at index number - 1), and whether the input had
// second-order elements. `mesh` stays null when nothing was merged. `made_defects` counts the defects of a copy whose
// input was closed and manifold, and is empty otherwise.
struct dravel_resilient_outcome {
  vx_owned<vornix_mesh> mesh;
  vx_int_array old_vertices;
  bool quadratic = false;
  dravel_side_defects made_defects;
};

// Reads `input`, merges, and when anything changed writes the copy on `context`, and in debug mode to "resilient.mesh"
// in the debug directory. An input that names vertices it does not have is left to the import's validation, unchanged.
// The copy keeps the input's subdomains (as far as their seeds survive), face periodicities and required
// discretizations.
vx_status dravel_resilient_clean_mesh(const vornix_mesh* input, vornix_context* context, const dravel_session& session,
                                      dravel_resilient_outcome& outcome);
