#pragma once

#include "mesh2d/mesh2d.h"

// Drops deleted triangles, and vertices that were removed or never placed; renumbers the rest in order.
void kelvra_mesh2d_compact(kelvra_mesh2d& mesh);

// The live triangles as elements, each pair as one quadrilateral unless `rectangle_triangles`.
vx_vector<kelvra_mesh2d_element> kelvra_mesh2d_build_element_list(const kelvra_mesh2d& mesh);
