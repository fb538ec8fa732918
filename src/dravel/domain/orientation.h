#pragma once

#include "dravel/model/model.h"

// Flags the face as having oriented edges when the host gave each of them an orientation.
void dravel_face_check_edge_orientations(dravel_face& face);

// True when the boundary runs with the face on its left, and when that cannot be told. False without a boundary.
// The answer is kept in the face's flags, provided that its edges are oriented.
bool dravel_face_orientation(dravel_face& face);
