/* The core library: everything that a host builds, hands to the mesher and reads back.
 *
 * Conventions of all these headers:
 * - Functions return a status: VORNIX_OK, VORNIX_ERROR (a null handle, a number out of range, a refused value) or
 *   VORNIX_NO_MEMORY. Constructors return a handle, or null on failure. Delete functions accept null.
 * - Entities count from 1.
 * - Any output pointer may be null. Data that was never set reads as its default; flags read as 0 or 1.
 * - Input arrays and texts are copied. Arrays and handles given by getters are lent, never to be freed.
 * - Callbacks take their user data last and return a status.
 * - Objects may be deleted in any order. Several threads may read an object at once while none changes it.
 */
#pragma once

#include "vornix/base.h"
#include "vornix/cad.h"
#include "vornix/context.h"
#include "vornix/dcad.h"
#include "vornix/mesh.h"
#include "vornix/sizemap.h"
#include "vornix/tag_system.h"
