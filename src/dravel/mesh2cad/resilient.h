// Resilient cleaning of an input mesh: vertices closer than the mesh's resolution along an element side are merged,
// the elements that this flattens are dropped, and quadrilaterals that lose a corner become triangles.
#pragma once

#include "dravel/session.h"
#include "util/containers.h"
#include "util/handles.h"
#include "vornix/mesh.h"

// The cleaned copy, the old number of each new vertex (from 1, at index number - 1), and whether the input had
// second-order elements. `mesh` stays null when nothing was merged.
struct dravel_resilient_outcome {
  vx_owned<vornix_mesh> mesh;
  vx_int_array old_vertices;
  bool quadratic = false;
};

// Reads `input`, merges, and when anything changed writes the copy on `context`, and to "resilient.mesh" in the current
// directory. An input that names vertices it does not have is left to the import's validation, unchanged. The copy
// keeps the input's subdomains (as far as their seeds survive), face periodicities and required discretizations.
vx_status dravel_resilient_clean_mesh(const vornix_mesh* input, vornix_context* context, const dravel_session& session,
                                      dravel_resilient_outcome& outcome);
