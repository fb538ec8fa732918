// When the gradation changed little of a face, only the triangles around the changed vertices are meshed again. They
// are the island; the rest of the previous mesh is kept.
#pragma once

#include "process/background/discrete_face.h"

// A constraint of the face mesher: a segment of the face's boundary, or a side between the island and the kept mesh.
struct kelvra_island_edge {
  int vertex_a = 0, vertex_b = 0;     // local numbers in the new mesh
  const kelvra_edge* edge = nullptr;  // on which it lies; null within the face
  bool bounds_island = false;
};

struct kelvra_island {
  vx_vector<char> selected;  // per background triangle: it belongs to the island

  // The background's inner vertices on the island's shore. The new mesh numbers them after its boundary vertices.
  vx_vector<int> shore_vertices;
  vx_vector<int> local_numbers;  // per background vertex, its number in the new mesh; 0 while it has none
  vx_vector<kelvra_island_edge> edges;
};

// Cuts the island out of the background of a face whose new boundary is assembled. Both meshes must come from the
// detailed assembly. Answers nothing when the island's shore does not join the new boundary.
std::optional<kelvra_island> kelvra_discrete_face_build_island(const kelvra_face& face);
