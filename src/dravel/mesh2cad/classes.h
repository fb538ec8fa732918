// Classes: the groups of mesh faces that each become one CAD face, and the unfolded parametrisation of a flat one.
#pragma once

#include <array>
#include <cstdint>

#include "dravel/mesh2cad/mesh.h"
#include "dravel/triangulation/d2d.h"
#include "util/containers.h"
#include "util/hash2.h"
#include "util/status.h"
#include "util/vec.h"
#include "vornix/cad.h"

struct dravel_mesh2cad;

enum class dravel_mesh2cad_class_type : uint32_t {
  unfit_seed = 1,  // a face on which no plane could be fitted; it makes no CAD face
  plane = 2,
  flat = 5,  // unfolded into a parametric plane
};

enum class dravel_mesh2cad_class_flag : uint8_t {
  tessellation_handed = 0x1,  // its CAD face owns the tessellation now
};

// A plane with a frame: a point (u, w) of it is u x axis_u + w x axis_w + offset x normal.
struct dravel_mesh2cad_plane {
  vec3 axis_u, axis_w, normal;
  double offset = 0;  // normal . p for every point p of the plane

  vec2 uv(vec3 p) const { return {dot(p, axis_u), dot(p, axis_w)}; }
};

// ---- The tessellation of a flat class ----

struct dravel_mesh2cad_tess_vertex {
  vec2 uv;
  vec3 xyz;
  int mesh_vertex = 0;  // of the job's mesh while the job grows the patch, of the whole mesh after
};

// The derivatives of a triangle's evaluation, computed once when its face is built.
struct dravel_mesh2cad_derivatives {
  vec3 su, sv, suu, suv, svv;
};

// Vertices turn counter-clockwise in uv. Mid-side node k lies on the side from vertex k to vertex k + 1 (mod 3).
struct dravel_mesh2cad_tess_triangle {
  std::array<int, 3> vertices{};
  std::array<int, 3> mid_nodes{};  // 0 for none
  std::array<int, 3> neighbours{};
  int mark = 0;
  int tag = 0;   // of the mesh face
  int face = 0;  // the mesh face it was made from
  dravel_mesh2cad_derivatives derivatives;
  double distortion = 0;  // max(|1 - |Xu|^2|, |1 - |Xv|^2|) of its uv-to-xyz map, or more
};

// Where a triangle of a nested run lies on the enclosing session's CAD.
struct dravel_mesh2cad_original_face {
  vornix_cad_face* face = nullptr;  // null when unknown
  std::array<vec2, 3> uv{};         // of the triangle's vertices, in its order
};

// Cell (i, j) has index i x ny + j; a triangle is listed in every cell of its uv box that it touches.
struct dravel_mesh2cad_uv_grid {
  int nx = 0, ny = 0;
  int cell_count = 0;  // 0 after a failed build
  vec2 cell_size;
  vx_int_array heads;      // per cell, its newest entry, 0 for none
  vx_int_array next;       // per entry (from 1), the next older entry of its cell
  vx_int_array triangles;  // per entry (from 1)
};

struct dravel_mesh2cad_tessellation {
  // Entity n is element n - 1 of its array.
  vx_vector<dravel_mesh2cad_tess_vertex> vertices;
  vx_vector<vec3> mid_nodes;  // second-order input only
  vx_vector<dravel_mesh2cad_tess_triangle> triangles;
  vx_vector<dravel_mesh2cad_original_face> original_faces;  // one per triangle, in a nested run only
  // Made empty with the class; the grid keeps its origin in `uv_box.min`.
  box2 uv_box;
  dravel_mesh2cad_uv_grid grid;

  int vertex_count() const { return vx_count(vertices); }
  int triangle_count() const { return vx_count(triangles); }
  dravel_mesh2cad_tess_vertex& vertex(int n) { return vertices[n - 1]; }
  const dravel_mesh2cad_tess_vertex& vertex(int n) const { return vertices[n - 1]; }
  dravel_mesh2cad_tess_triangle& triangle(int n) { return triangles[n - 1]; }
  const dravel_mesh2cad_tess_triangle& triangle(int n) const { return triangles[n - 1]; }
};

// One way of attaching a face to a growing flat class.
enum class dravel_mesh2cad_candidate_kind : int32_t { closing = 1, by_one_edge = 2 };

struct dravel_mesh2cad_flat_candidate {
  std::array<int, 3> vertices{};       // tessellation vertices; the third is -1 when it is to be made
  std::array<int, 3> mesh_vertices{};
  dravel_mesh2cad_candidate_kind kind = dravel_mesh2cad_candidate_kind::by_one_edge;
  int edge = 0;  // 0 (a, b), 1 (b, c), 2 (c, a)
  vec2 uv;       // of the vertex to be made
  double key = 0;
};

// Mesh vertex -> its tessellation copies (two or more on a seam).
using dravel_mesh2cad_vertex_copies = vx_hash2<int, int>;
// Mesh edge, either order -> the tessellation edges that copy it, each in the order of the triangle that made it.
// Both keys match in either order: a hole closed by a later triangle is no seam.
using dravel_mesh2cad_edge_copies = vx_hash2<vx_unordered_pair, vx_unordered_pair>;

// What a save keeps of a flat class, for a restore to put back.
struct dravel_mesh2cad_class_backup {
  dravel_mesh2cad_vertex_copies vertex_map{3};
  dravel_mesh2cad_edge_copies edge_map{3};
  vx_int_set faces;
  vx_vector<dravel_mesh2cad_tess_vertex> vertices;
};

struct dravel_mesh2cad_class {
  dravel_mesh2cad_class_type type = dravel_mesh2cad_class_type::unfit_seed;
  dravel_mesh2cad_plane plane;  // plane classes and unfit seeds

  // Flat classes.
  dravel_mesh2cad_vertex_copies vertex_map{3};
  dravel_mesh2cad_edge_copies edge_map{3};
  dravel_mesh2cad_tessellation* tessellation = nullptr;  // owned unless tessellation_handed
  double perimeter = 0;
  vx_vector<dravel_mesh2cad_flat_candidate> candidates;
  int closing = 0;
  vx_unique<dravel_d2d> triangulation;
  // The save watches the triangulation rather than copying it: a copy for every attempt would cost as much as the
  // patch. The restore takes the watched change back.
  bool triangulation_saved = false;
  vx_int_array triangulation_vertices;  // per tessellation vertex (from 1), its triangulation vertex
  vx_int_array growth_scratch;

  // Every class.
  uint32_t id = 0;  // from the context's class counter for plane classes and unfit seeds; 0 for flat classes
  vx_int_set faces;
  vx_pair_hash boundary_edges;     // used by one face of the class; pairs match in either order
  vx_pair_hash inner_ridge_edges;  // ridges used by two faces or more
  vx_pair_hash uv_boundary_edges;  // boundary and seam edges
  vx_pair_hash uv_boundary_tess_edges;
  vx_pair_map edge_faces;  // boundary edge -> a class face on it; in a nested run only
  // The boundary chains: the vertices of all of them one after the other, and per chain its vertex count, curve,
  // tag and whether its first edge is an inner ridge.
  vx_int_array chain_vertices;
  vx_int_array chain_lengths;
  vx_int_array chain_curves;
  vx_int_array chain_tags;
  vx_int_array chain_flags;
  vx_int_set ridge_curves;  // of the chains whose last edge is a mesh ridge
  vx_int_map trial;         // face -> its tessellation triangle, for the faces added since the last save
  vx_unique<dravel_mesh2cad_class_backup> backup;
  int saved_triangle_count = 0, saved_vertex_count = 0;
  int orientation = 1;
  uint32_t face_number = 0;  // of the CAD face made from it
  vx_flags<dravel_mesh2cad_class_flag> flags;

  bool is(dravel_mesh2cad_class_type t) const { return type == t; }
  int chain_count() const { return vx_count(chain_lengths); }
  ~dravel_mesh2cad_class();
};

// ---- Classes (classes.cpp) ----

// A plane class of one face with the next class id, its frame fitted on the face; an unfit seed when no order of
// the face's corners gives one. Null when the context has no mesh.
dravel_mesh2cad_class* dravel_mesh2cad_class_new_plane(dravel_mesh2cad& context, int face);

// normal = (p2 - p0) x (p1 - p0). VX_ERROR when it has no length.
vx_status dravel_mesh2cad_plane_frame(vec3 p0, vec3 p1, vec3 p2, dravel_mesh2cad_plane& plane);

// An empty flat class with room for n faces.
dravel_mesh2cad_class* dravel_mesh2cad_class_new_flat(int n);

void dravel_mesh2cad_class_delete(dravel_mesh2cad_class* cls);

// Keeps the state of a flat class for a later restore. VX_NO_MEMORY when a copy could not be made. The class
// triangulation is not copied but watched from the save on: until the restore, its watch may gain stretches, but must
// neither stop nor forget its oldest.
vx_status dravel_mesh2cad_class_save(dravel_mesh2cad_class& cls);
// Removes the faces added since the save and puts back the saved state. VX_ERROR when the watch of the triangulation
// has stopped since.
vx_status dravel_mesh2cad_class_restore(dravel_mesh2cad_mesh& mesh, dravel_mesh2cad_class& cls);

// ---- Flattening, uv grid and flat faces: the flattening's side ----

// Places the face in the class's tessellation. `outcome` is 1 when the face was added, 0 or below when it was not
// (see the flattening for the reasons). The status is that of the work itself.
vx_status dravel_mesh2cad_flat_add_face(dravel_mesh2cad_mesh& mesh, dravel_mesh2cad_class& cls, int face,
                                        int& outcome);
vx_status dravel_mesh2cad_tess_resize(dravel_mesh2cad_class& cls, int vertex_capacity, int triangle_capacity);

vx_status dravel_mesh2cad_uv_grid_build(dravel_mesh2cad_tessellation& tessellation);
// The triangle under uv, or 0.
int dravel_mesh2cad_uv_grid_locate(const dravel_mesh2cad_tessellation& tessellation, vec2 uv);

// Xu and Xv of the affine map from the triangle's uv to its xyz.
void dravel_mesh2cad_triangle_gradient(vec2 a, vec2 b, vec2 c, vec3 pa, vec3 pb, vec3 pc, vec3* su, vec3* sv);

// The delete and clone functions of a flat face's data.
void dravel_mesh2cad_tessellation_delete(void* tessellation);
void* dravel_mesh2cad_tessellation_clone(void* tessellation);
