// Finding the triangle that holds a point of the working square. A start of 0, or a deleted one, means anywhere.
#pragma once

#include "mesh2d/mesh2d.h"

// Walks straight towards the point and appends the triangle that holds it well inside, if there is one. Returns the
// triangle where the walk stopped.
int kelvra_mesh2d_walk(kelvra_mesh2d& mesh, const vec2& point, int start, vx_vector<int>& found);

// Searches all triangles if need be. Appends the one that holds the point, or the two on whose edge it lies, or else
// the one it is least outside of.
void kelvra_mesh2d_locate_robust(kelvra_mesh2d& mesh, const vec2& point, int start, vx_vector<int>& found);
