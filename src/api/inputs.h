// What a run meshes, and the host's local wishes for it.
#pragma once

#include <array>

#include "process/params.h"
#include "util/status.h"
#include "vornix/core.h"

// Nothing here is owned.
struct kelvra_inputs {
  vornix_cad* cad = nullptr;  // with a DCAD, its CAD
  vornix_dcad* dcad = nullptr;
  vornix_element_generation_map* element_generation_map = nullptr;

  // The maps by vornix_sizemap_type; maps in space are not kept, since they need no carrying over to a repaired CAD.
  std::array<vornix_sizemap*, VORNIX_SIZEMAP_FACE_APPROXIMATION_RATIO + 1> size_maps = {};
  // What the mesher calls. Maps on tags or mesh vertices have no callback until preprocessing has put them on the CAD.
  kelvra_size_callbacks size_callbacks;
};

// Puts the function and data of `map` in the callback for maps of `type`. A map of surface-tag sizes must have been
// carried over to faces. VX_ERROR for a type that has no callback.
vx_status kelvra_install_size_callback(kelvra_size_callbacks& callbacks, int type, const vornix_sizemap* map);
