// The session that meshes one CAD face: create it, fill in its settings and boundary, compute, read the result.
// A session belongs to one thread; sessions share nothing.
#pragma once

#include <memory>
#include <string_view>

#include "mesh2d/settings.h"
#include "util/memory.h"

struct kelvra_mesh2d;

struct kelvra_face_mesher_boundary_vertex {
  vec2 uv;  // raw parameters
  vec3 xyz;
  int tag = 0;  // the two copies of a seam vertex share theirs
};

struct kelvra_face_mesher_boundary_edge {
  int vertex_a = 0, vertex_b = 0;  // boundary vertices, from 1
  bool internal = false;           // lies within the face and bounds nothing
  bool degenerate = false;
  mesh2d_edge_type type = mesh2d_edge_type::none;  // none: follows from the two marks above
  int tag = 0;                                     // CAD edge id
  int index = 0;                                   // position of the CAD edge in the face, from 1
};

// The accessors count from 1. An isotropic size is the metric's `iso()`; 0 leaves it to the size callback.
struct kelvra_face_mesher_boundary {
  vx_vector<kelvra_face_mesher_boundary_vertex> vertices;
  vx_vector<kelvra_metric> sizes;
  vx_vector<kelvra_face_mesher_boundary_edge> edges;

  int vertex_count() const { return vx_count(vertices); }
  int edge_count() const { return vx_count(edges); }
  kelvra_face_mesher_boundary_vertex& vertex(int k) { return vertices[k - 1]; }
  kelvra_metric& size(int k) { return sizes[k - 1]; }
  kelvra_face_mesher_boundary_edge& edge(int k) { return edges[k - 1]; }
};

struct kelvra_face_mesher_result_vertex {
  vec2 uv;  // raw parameters
  vec3 xyz;
};

using kelvra_face_mesher_result_element = kelvra_mesh2d_element;

// The accessors count from 1. The corners of the working square come first and only outside elements use them; then
// the boundary vertices in their order (see kMesh2dCornerCount); then the new ones.
struct kelvra_face_mesher_result {
  vx_vector<kelvra_face_mesher_result_vertex> vertices;
  vx_vector<kelvra_metric> sizes;
  vx_vector<kelvra_face_mesher_result_element> elements;

  int vertex_count() const { return vx_count(vertices); }
  int element_count() const { return vx_count(elements); }
  const kelvra_face_mesher_result_vertex& vertex(int k) const { return vertices[k - 1]; }
  const kelvra_metric& size(int k) const { return sizes[k - 1]; }
};

struct kelvra_face_mesher : kelvra_mesh2d_settings {
  box2 param_range{{-1e30, -1e30}, {1e30, 1e30}};  // parametric range of the surface; written directly
  kelvra_face_mesher_boundary boundary;            // emptied by a computation that succeeds

  vx_unique<kelvra_face_mesher_result> result;  // null until a computation succeeds
  bool quadmap_used = false;                    // the face got a mapped quadrilateral mesh
  bool tight_uvs = false;                       // lengths in (u,v) and on the surface were seen to disagree
  // With quadrilaterals only, the boundary taken two segments at a time could not be triangulated or recovered, or
  // the quadrilaterals cut from the mesh made on it stayed folded or turned over.
  bool halved_boundary_failed = false;

  vx_unique<kelvra_mesh2d> mesh2d;  // during the computation only
};

// A session attached to the context and deleted with it. Null without a context or when
// memory runs out.
kelvra_face_mesher* kelvra_face_mesher_new(vornix_context* context);

// Detaches the session from its context and frees it. Accepts null.
void kelvra_face_mesher_delete(kelvra_face_mesher* session);

// Owns a session; must go before the session's context does.
struct kelvra_face_mesher_deleter {
  void operator()(kelvra_face_mesher* session) const { kelvra_face_mesher_delete(session); }
};
using kelvra_face_mesher_ptr = std::unique_ptr<kelvra_face_mesher, kelvra_face_mesher_deleter>;

// VX_ERROR for a value that does not suit the option. Unknown names are ignored.
vx_status kelvra_face_mesher_set_param(kelvra_face_mesher& session, std::string_view name, std::string_view value);

// Each makes `count` blank records, once; the caller then fills the vertices and sizes in place.
vx_status kelvra_face_mesher_set_vertex_count(kelvra_face_mesher& session, int count);
vx_status kelvra_face_mesher_set_edge_count(kelvra_face_mesher& session, int count);
vx_status kelvra_face_mesher_set_edge(kelvra_face_mesher& session, int i, const kelvra_face_mesher_boundary_edge& edge);

// Meshes the face, once. Sends no message and throws nothing.
vx_status kelvra_face_mesher_compute(kelvra_face_mesher& session);

// Element i, from 1; VX_ERROR when there is no such element.
vx_status kelvra_face_mesher_get_element(const kelvra_face_mesher& session, int i,
                                         kelvra_face_mesher_result_element& element);

// The first two stages of the computation. Run alone, they tell whether a boundary can be triangulated; with
// `plain_delaunay` they need no callback, and the boundary may be open.
vx_status kelvra_face_mesher_build_mesh2d(kelvra_face_mesher& session);
vx_status kelvra_face_mesher_mesh_boundary(kelvra_face_mesher& session, bool skip_full_quad_preparation);
