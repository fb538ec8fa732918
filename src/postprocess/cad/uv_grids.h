// Shortest paths on a surface between the ends of a (u, v) segment, over the eight-connected nodes of a lattice. A path
// stays in `domain`, the face's (u, v) box. There is none when the ends cannot be joined or the surface fails.
#pragma once

#include <optional>

#include "postprocess/cad/bisection.h"

struct kelvra_uvpath {
  vec2 middle;  // the node nearest to half its length
  double length = 0;
};

// On a square lattice around the segment, parallel to the axes, with at least `resolution` nodes a side.
std::optional<kelvra_uvpath> kelvra_uvpath_box_grid_point(const kelvra_mpp_uv_segment& segment, const box2& domain,
                                                          int resolution);

// On a lattice that runs along the segment, and has its ends among the nodes.
std::optional<kelvra_uvpath> kelvra_uvpath_strip_grid_point(const kelvra_mpp_uv_segment& segment, const box2& domain);
