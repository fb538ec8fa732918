// Where the entities of the result mesh lie on the host's own CAD. Entities are given by their numbers in the result
// mesh; a number or an index out of range gives VX_ERROR, and a failure of the core library is passed on.
#pragma once

#include <array>

#include "postprocess/store.h"
#include "util/status.h"
#include "util/vec.h"

enum class kelvra_mpp_location_status : int {
  no_face = -1,
  approximate = 0,       // the vertex could not be put on the entity
  exact = 1,             // the vertex lies on the entity, at the parameters answered
  association_lost = 2,  // the resilient mode moved it; the parameters are 0
};

struct kelvra_mpp_edge_answer {
  vornix_cad_edge* edge = nullptr;
  double t = 0;
  kelvra_mpp_location_status status = kelvra_mpp_location_status::approximate;
};

struct kelvra_mpp_face_answer {
  vornix_cad_face* face = nullptr;
  vec2 uv;
  kelvra_mpp_location_status status = kelvra_mpp_location_status::no_face;
};

struct kelvra_mpp_element_answer {
  bool found = false;  // false, and nothing else is set, for an element that does not lie on a single CAD face
  int uid = 0;
  vornix_cad_face* face = nullptr;
  int hyperpatch_id = 0;
  std::array<vec2, 4> uv;  // of the corners, in order
};

// The store vertex or edge behind a number of the result mesh; 0 when the number is out of range.
int kelvra_mpp_vertex_of_output(const kelvra_mpp& store, int v);
int kelvra_mpp_edge_of_output(const kelvra_mpp& store, int e);

// The k-th location, from 1, of vertex v on an edge or a face that does not come from a tessellation.
vx_status kelvra_mpp_cad_vertex_location_on_edge(const kelvra_mpp& store, int v, int k, kelvra_mpp_edge_answer& answer);
vx_status kelvra_mpp_cad_vertex_location_on_face(const kelvra_mpp& store, int v, int k, kelvra_mpp_face_answer& answer);

vx_status kelvra_mpp_cad_triangle_location_on_face(const kelvra_mpp& store, int t, kelvra_mpp_element_answer& answer);
vx_status kelvra_mpp_cad_quadrilateral_location_on_face(const kelvra_mpp& store, int q,
                                                        kelvra_mpp_element_answer& answer);
