// Joining the ends of a face's curves into loops.
#pragma once

#include "dravel/model/model.h"

// Merges the ends that are each other's nearest.
void dravel_face_merge_mutual_nearest_ends(dravel_face& face);

// Merges the ends that lie within the face's tolerances of each other.
void dravel_face_merge_close_points(dravel_face& face);
