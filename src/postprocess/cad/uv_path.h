// New vertices on a face, for where the straight (u, v) segment may be a poor path on the surface. They follow the
// contract of placement.h, but take the last point tried even when it misses the target. Where a shortest path is no
// longer than the segment's image, its middle is taken instead, whatever the target. On a side that ends at a pole, a
// point that strays far from the meridian is brought back to it.
#pragma once

#include "postprocess/cad/placement.h"

// Looks for a shorter path when a derivative of the surface vanishes at an end, as at a pole.
vx_status kelvra_uvpath_bisect_point(kelvra_mpp& store, kelvra_mpp_face_span span, kelvra_mpp_target target,
                                     bool& placed);

// Looks for a shorter path when the segment's image bends sideways within the surface.
vx_status kelvra_uvpath_grid_point(kelvra_mpp& store, kelvra_mpp_face_span span, kelvra_mpp_target target,
                                   bool& placed);
