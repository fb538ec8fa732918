// The boundary of a background, cut where it turns, into the lines along which elements may flow.
#pragma once

#include "process/background/discrete_face.h"

struct kelvra_meshflow_line {
  vx_vector<int> vertices;  // of the background
  double length = 0;
  double deviation = 0;  // from its chord, within the surface; infinite when it overshoots the chord's ends
};

// `normals` are by vertex number, and the second axes of the metrics must be tangent to the surface. A loop that never
// turns sharply gives no line.
vx_vector<kelvra_meshflow_line> kelvra_meshflow_build_lines(const kelvra_discrete_face& background,
                                                            std::span<const vec3> normals);
