// What the mesher must know of a face's parameter plane and files do not say: its range and its corners.
#pragma once

#include <Geom_Surface.hxx>

#include "vornix/core.h"

namespace example {

// Both read the edges of the face, which must all be there.

// Declares the periods, and a range that holds the face and ends at its poles.
void declare_range_and_periods(vornix_cad_face* face, const Geom_Surface& surface);

// Gives uv extremity ids that close every loop, however wide the gaps between its uv curves.
void number_corners(vornix_cad_face* face);

}  // namespace example
