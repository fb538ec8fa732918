#pragma once

#include "dravel/model/model.h"

// Flags the face as having oriented edges when the host's orientations can be trusted.
void dravel_face_check_edge_orientations(dravel_face& face);

// True when the boundary runs with the face on its left, and when that cannot be told.
bool dravel_face_orientation(dravel_face& face);
