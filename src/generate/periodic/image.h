// A periodic face takes the elements of the first face meshed in its class, its master.
#pragma once

#include <span>

#include "process/cad_model.h"
#include "util/geometry.h"

// Meshes a face, whose boundary is assembled, as the image of a meshed face of its periodic class. All but the vertices
// of its edges get the local numbers that they have in the master. A failure leaves it its boundary only.
vx_status kelvra_periodic_mesh_face(kelvra_face& image, const kelvra_face& master);

// ---- Its stages. Local vertices are counted from 0. ----

// The affine map from a master onto its image.
struct kelvra_periodic_map {
  vx_matrix3 matrix;
  vec3 centre;
  vec3 centre_image;

  vec3 turn(vec3 v) const { return {dot(matrix[0], v), dot(matrix[1], v), dot(matrix[2], v)}; }
  vec3 operator()(vec3 point) const { return turn(point - centre) + centre_image; }
};

inline vec3 kelvra_periodic_position(const kelvra_face& face, int local) {
  return face.model->vertices.xyz[face.vertex_map[local]];
}

// For each vertex of the master's edges, its image.
vx_status kelvra_periodic_link_vertices(const kelvra_face& image, const kelvra_face& master, vx_vector<int>& links);

// Fits the map to the linked vertices.
vx_status kelvra_periodic_transformation(const kelvra_face& image, const kelvra_face& master,
                                         std::span<const int> links, kelvra_periodic_map& map);

// Finds on the image's surface the inner vertices of `elements`, layer by layer from the boundary. Both arrays have an
// entry per vertex of the master, and those of the boundary in `uv` are given.
vx_status kelvra_periodic_broyden(const kelvra_face& image, const kelvra_face& master, const kelvra_periodic_map& map,
                                  std::span<const kelvra_local_element> elements, std::span<vec2> uv,
                                  std::span<vec3> xyz);
