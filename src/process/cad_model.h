// The CAD as the mesher sees it: faces with their edges and points, wires, polygonal faces, and the table of
// mesh vertices that they share. The entity arrays are sized once by the import, so pointers into them hold.
// Indices count from 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "process/local_mesh.h"
#include "process/params.h"
#include "process/vertex_size.h"
#include "util/boundary_layer.h"
#include "util/containers.h"
#include "util/flags.h"
#include "util/memory.h"
#include "util/metric.h"
#include "util/status.h"
#include "util/vec.h"
#include "vornix/cad.h"
#include "vornix/dcad.h"

struct kelvra_cad_model;
struct kelvra_discrete_face;
struct kelvra_face;
struct kelvra_periodic_data;
struct kelvra_process;

// Numbered like the answers of an element-generation map.
enum class kelvra_element_type : int {
  triangles = 0,      // "p1"
  quad_dominant = 1,  // "q1.0"
  full_quad = 2,      // "q1.1"
};

// How closely the mesh must follow one face or curve, when the host says so entity by entity.
struct kelvra_local_geometry {
  double chordal_error = 0.0;  // 0 for none
  double inverse_ratio = 0.0;  // faces only; 0 for no limit
  double chord_factor = 2.0;   // 2 sin of the approximation angle
  double one_minus_cosine = 1.0;
  double min_size = 0.0;
  double max_size = vx_infinity;
};

// The polyline through which the core library describes a curve. At least two vertices.
struct kelvra_support {
  std::span<const double> t;        // never decreasing; the core's array
  const double* uv_data = nullptr;  // the core's array; null for a wire
  const double* xyz_data = nullptr;
  vx_vector<double> lengths;  // cumulated from 0

  int count() const { return vx_count(t); }
  double length() const { return lengths.back(); }
  vec2 uv(int i) const { return vec2::load(uv_data + 2 * i); }
  vec3 xyz(int i) const { return vec3::load(xyz_data + 3 * i); }
};

// One vertex of the current discretisation of an edge or wire.
struct kelvra_line_vertex {
  double t = 0.0;
  vec2 uv;              // on the edge's face; unused on a wire
  double length = 0.0;  // along the curve, from its start
  int vertex = 0;       // in the vertex table
};

// What edges and wires have in common.
struct kelvra_line_entity {
  int id = 0;
  std::array<int, 2> point_ids{};     // CAD ids of the two extremities
  std::array<int, 2> end_vertices{};  // the same in the vertex table
  int curve_index = 0;                // in kelvra_cad_model::curves
  kelvra_support support;
  vx_vector<kelvra_line_vertex> line;  // written by the lineic stage; empty before
};

enum class kelvra_edge_flag : uint32_t {
  periodic = 0x1,
  degenerate = 0x4,
  internal = 0x8,         // lies inside its face and bounds nothing
  representative = 0x10,  // the one use of its curve at whose support vertices the sizes are sampled
  remesh = 0x20,
  dcad = 0x40,           // the host imposes its vertices
  point_count = 0x80,    // the number of its vertices is imposed
  inside_group = 0x100,  // of patch-independent faces
  bounds_group = 0x200,
  ridge = 0x400,
};

// One use of a CAD edge by a face.
struct kelvra_edge : kelvra_line_entity {
  kelvra_face* face = nullptr;
  vornix_cad_edge* handle = nullptr;
  int index = 0;                        // in its face
  std::array<int, 2> extremity_keys{};  // uv extremity ids: equal keys are one corner of the face
  int coorientation = 0;                // uses of one curve with equal values run the same way in space
  int group_orientation = 0;            // likewise among the uses of a periodic group; set by the lineic stage
  int multiplicity = 0;                 // face sides along the curve; an internal use has two
  int patch_tag = 0;                    // of the group that it bounds
  vx_vector<int> local_numbers;         // of its vertices in the face's mesh, from 1
  vx_flags<kelvra_edge_flag> flags;
};

enum class kelvra_wire_flag : uint32_t {
  remesh = 0x1,
  dcad = 0x2,         // the host imposes its vertices
  point_count = 0x4,  // the number of its vertices is imposed
};

// A curve that bounds no face.
struct kelvra_wire : kelvra_line_entity {
  kelvra_cad_model* model = nullptr;
  vornix_cad_wire* handle = nullptr;
  vx_flags<kelvra_wire_flag> flags;
};

// An isolated point of a face.
struct kelvra_point {
  vornix_cad_point* handle = nullptr;
  int id = 0;
  int vertex = 0;  // in the vertex table
  vec2 uv;
};

// Squared norms of the surface derivatives over a face. A mean of 0 was not gathered and tests nothing.
struct kelvra_derivative_statistics {
  double mean_du2 = 0.0;
  double mean_dv2 = 0.0;
  std::array<double, 3> second_means{};    // uu, uv, vv
  std::array<double, 3> second_spreads{};  // largest minus smallest
};

enum class kelvra_face_flag : uint32_t {
  periodic = 0x1,
  seam = 0x2,  // uses one curve twice
  to_mesh = 0x4,
  internal_edges = 0x8,
  missing = 0x10,   // meshing failed
  in_group = 0x40,  // of patch-independent faces
  island_candidate = 0x100,
  // Meshed with quadrilaterals and triangles after quadrilaterals only failed, on lines still cut for quadrilaterals
  quads_given_up = 0x200,
};

struct kelvra_face {
  kelvra_cad_model* model = nullptr;
  vornix_cad_face* handle = nullptr;
  int id = 0;
  int index = 0;        // in the model
  int orientation = 0;  // 1, -1, or 0 when unknown
  int patch_tag = 0;    // of its patch-independent group
  kelvra_element_type element_type = kelvra_element_type::triangles;
  vx_flags<kelvra_face_flag> flags;

  vx_vector<kelvra_edge> edges;
  vx_vector<kelvra_point> points;
  box3 box;     // of the support points of its edges
  box2 uv_box;  // likewise
  kelvra_derivative_statistics derivatives;
  vx_unique<kelvra_local_geometry> local_geometry;  // null unless the host sets it for this face
  vx_vector<kelvra_boundary_layer> boundary_layers;  // structured ones only

  vx_unique<kelvra_face_local_mesh> mesh;      // null until the boundary is assembled
  vx_vector<int> vertex_map;                   // local vertex, from 0 -> vertex table
  vx_unique<vx_int_map> corner_vertices;       // extremity key -> local vertex, from 0; while the face is meshed
  vx_unique<kelvra_discrete_face> background;  // the previous mesh, while the face is meshed again
  int changed_vertex_count = 0;                // by the last gradation
  uint32_t random_state = 0;                   // of the size perturbation

  bool is_meshed() const { return mesh && flags.none(kelvra_face_flag::missing); }
};

// A ready-made triangle or quadrangle. The arrays describe its corners.
struct kelvra_polygonal_face {
  vornix_cad_polygonal_face* handle = nullptr;
  int id = 0;
  int side_count = 0;
  std::array<int, 4> point_ids{};
  std::array<int, 4> vertices{};  // in the vertex table
  std::array<int, 4> point_tags{};
  std::array<int, 4> point_required{};
  std::array<int, 4> point_corner{};
};

// The wanted sizes along a curve, from which the line mesher places its vertices.
struct kelvra_backmap {
  vx_vector<kelvra_vertex_size> sizes;
  vx_vector<double> lengths;  // of each sample from the curve's start

  int count() const { return vx_count(sizes); }
};

// One distinct CAD edge, or one wire.
struct kelvra_curve {
  int id = 0;
  vx_vector<kelvra_edge*> uses;  // in the order of the faces; none for a wire
  kelvra_edge* edge = nullptr;   // the representative use; null for a wire
  kelvra_wire* wire = nullptr;   // null for an edge
  vx_unique<kelvra_local_geometry> local_geometry;  // null unless the host sets it for this curve
  kelvra_backmap backmap;

  const kelvra_line_entity& entity() const {
    if (edge) return *edge;
    return *wire;
  }
};

// A CAD point. Its size is unset while it is zero.
struct kelvra_vertex {
  int point_id = 0;
  kelvra_vertex_size size{};
};

// Every mesh vertex of the model, the CAD points first. A size of -1 is unset.
struct kelvra_vertex_table {
  vx_vector<vec3> xyz;
  vx_vector<kelvra_vertex_size> sizes;  // written by the line maps, graded between passes
  vx_vector<int> imposed;               // non-zero where the size comes from an imposed discretisation

  int count() const { return vx_count(xyz); }

  // New vertices are zero-filled.
  void resize(int count) {
    xyz.resize(count);
    sizes.resize(count);
    imposed.resize(count);
  }

  // Appends a zero-filled vertex and returns its index.
  int add() {
    resize(count() + 1);
    return count() - 1;
  }
};

enum class kelvra_model_flag : uint32_t {
  periodic = 0x1,
  parallel = 0x2,       // a parallel face pass has run
  faces_current = 0x4,  // the faces of this pass are meshed
  imposed_lines = 0x8,  // some edge or wire has imposed vertices or an imposed count
  missing_faces = 0x10,
  patch_groups = 0x20,
};

struct kelvra_cad_model {
  kelvra_process* process = nullptr;
  kelvra_params* params = nullptr;  // the process's
  vornix_cad* cad = nullptr;
  vornix_dcad* dcad = nullptr;  // may be null
  vx_flags<kelvra_model_flag> flags;

  vx_vector<kelvra_face> faces;
  vx_vector<kelvra_polygonal_face> polygonal_faces;
  vx_vector<kelvra_wire> wires;
  vx_vector<kelvra_curve> curves;  // the CAD edges in order of first use, then the wires
  vx_int_hash edge_ids;            // entry k is the id of curves[k - 1]
  vx_int_set polygonal_edge_ids;   // the sides of the polygonal faces
  box3 box;
  double diagonal = 0.0;  // the unit of relative sizes

  vx_vector<kelvra_vertex> points;           // entry i is vertex i of the table
  vx_vector<kelvra_vertex> ungraded_points;  // the same before the first pass graded their sizes
  kelvra_vertex_table vertices;
  vx_vector<int> changed_vertices;  // non-zero where the last gradation changed the size; empty before
  vx_int_set free_vertices;         // free extremities of imposed discretisations, kept by the gradation

  vx_unique<kelvra_periodic_data> periodic;  // null unless the periodic flag is set

  int faces_in_pass = 0;  // handled by the last face stage
  double last_pass_seconds = 0;  // spent meshing the lines and faces of the last pass
  double proximity_start = 0;    // when the last thickness computation started, in seconds of vx_wall_clock

  int point_count() const { return vx_count(points); }

  // The curves that are CAD edges.
  std::span<kelvra_curve> edge_curves() { return {curves.data(), curves.size() - wires.size()}; }
  std::span<const kelvra_curve> edge_curves() const { return {curves.data(), curves.size() - wires.size()}; }

  kelvra_curve& curve_of(const kelvra_line_entity& line) { return curves[line.curve_index]; }
  const kelvra_curve& curve_of(const kelvra_line_entity& line) const { return curves[line.curve_index]; }

  // The CAD edge of that id, or null.
  kelvra_curve* find_edge(int id) {
    const int entry = edge_ids.find(id);
    return entry != 0 ? &curves[entry - 1] : nullptr;
  }
};

// Reads `model.cad` and `model.dcad`. The process's parameters must be set, its sizes need not be final.
vx_status kelvra_cad_model_init(kelvra_cad_model& model);

// Marks the groups of adjacent faces with one tag, and the edges inside and around them. Sets the model's
// patch_groups flag when there is one.
vx_status kelvra_cad_model_check_patch_independent(kelvra_cad_model& model);
