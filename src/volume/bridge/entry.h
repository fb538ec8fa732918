// The one door from the surface mesher into the volume kernel.
#pragma once

#include <cstdint>

#include "vornix/context.h"
#include "vornix/mesh.h"

// Meshes the volume enclosed by a triangle surface. On success (0) the caller owns the new context and the volume
// mesh created on it, and deletes the mesh first; on failure neither slot is written: -5 when memory ran out, -1
// for any other cause. The surface stays the
// caller's and is only read.
int32_t kelvra_ovrin_mesh_volume(const vornix_mesh* surface, vornix_context** context_out, vornix_mesh** volume_out);
