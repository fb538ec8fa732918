// Whether a mesh crosses itself, as a volume mesher downstream would find out.
#pragma once

#include "support/mesh_check.h"

// The pairs of elements that cross or coincide, as TetGen's self-intersection test counts them; -1 when it cannot tell
// (TetGen is installed by scripts/install-dependencies).
int intersecting_pairs(const mesh_snapshot& mesh);
