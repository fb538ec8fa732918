// The imported copy of a surface mesh: vertices, edges and triangles numbered from 1, with the marks that the
// classification sets on them (ridges, corners, classes) and the adjacency built on them.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "util/containers.h"
#include "util/flags.h"
#include "util/hash2.h"
#include "util/status.h"
#include "util/vec.h"
#include "vornix/mesh.h"

struct dravel_session;
struct dravel_mesh2cad_class;

enum class dravel_mesh2cad_vertex_flag : uint32_t {
  ridge = 0x1,         // ends a ridge or a particular ridge
  corner = 0x2,        // becomes a CAD point
  input_corner = 0x4,  // the input's corner property
  required = 0x8,
  in_face = 0x10,    // already stands as a CAD vertex of the face being built, or ends a wire
  ridge_end = 0x40,  // ends an input edge that is a ridge or required
};

enum class dravel_mesh2cad_edge_flag : uint32_t {
  ridge = 0x1,
  particular_ridge = 0x2,
  input_ridge = 0x4,
  required = 0x8,  // in the input
  on_faces = 0x10,  // an input edge that runs along sides of faces, which stand for it
  left_out = 0x20,  // a free input edge without a tag, which no line takes: the result would keep none of it
};

enum class dravel_mesh2cad_face_flag : uint32_t {
  required = 0x1,
  class_owner = 0x2,  // the one face of its class through which the class is built and freed
};

enum class dravel_mesh2cad_mesh_flag : uint32_t {
  second_order = 0x1,
  neighbours_built = 0x2,
  vertex_graph_built = 0x4,
  top_level = 0x8,  // the whole input, not a class's sub-mesh: validates and reports
};

enum class dravel_mesh2cad_import_option : uint32_t {
  clear_tags = 0x1,
  respect_tags = 0x2,
  clear_required = 0x4,
  respect_required = 0x8,
  hybrid = 0x10,
  top_level = 0x20,
  leave_out_untagged_lines = 0x40,  // the host's own mesh: free edges of tag 0 make no wire
};

enum class dravel_mesh2cad_component_flag : uint32_t { settled = 0x1 };

struct dravel_mesh2cad_vertex {
  vec3 xyz;
  int tag = 0;
  int ridge_count = 0;  // ridge and particular-ridge edges that end here, counted as they are marked
  vx_flags<dravel_mesh2cad_vertex_flag> flags;
};

struct dravel_mesh2cad_edge {
  vx_pair vertices;
  int tag = 0;
  int input_number = 0;  // 0 for an edge made after the import
  int curve = 0;         // the CAD edge that runs along it, 0 until one does
  vx_flags<dravel_mesh2cad_edge_flag> flags;
};

// Local edge k (1..3) joins the corners at positions k mod 3 and (k + 1) mod 3, and lies opposite position k - 1.
// The per-edge arrays are indexed by k - 1.
struct dravel_mesh2cad_face {
  std::array<int, 3> vertices{};
  std::array<int, 3> neighbours{};       // across each local edge, 0 for none
  std::array<int, 3> neighbour_edges{};  // the local edge in that neighbour
  std::array<uint8_t, 3> ridge{};
  std::array<uint8_t, 3> particular_ridge{};
  int tag = 0;
  dravel_mesh2cad_class* owner_class = nullptr;  // the class the face belongs to; owned only under class_owner
  int stamp = 0;                                 // visit stamp, or the number of the job of the face
  int component = 0;
  int tessellation_triangle = 0;  // in its class's tessellation; -1 once a restore removed it
  vx_flags<dravel_mesh2cad_face_flag> flags;

  static constexpr int first_corner(int k) { return k % 3; }
  static constexpr int second_corner(int k) { return (k + 1) % 3; }
  vx_pair edge(int k) const { return {vertices[first_corner(k)], vertices[second_corner(k)]}; }
  int neighbour(int k) const { return neighbours[k - 1]; }
  int opposite(int k) const { return vertices[k - 1]; }
  bool owns_class() const { return flags.any(dravel_mesh2cad_face_flag::class_owner); }
};

struct dravel_mesh2cad_subdomain {
  int seed_face = 0;
  int first = 0, last = 0;  // the first and last integers of the input's description
};

struct dravel_mesh2cad_component {
  vx_flags<dravel_mesh2cad_component_flag> flags;
  uint32_t contacts = 0;  // faces of it met by the growing patch across non-ridge edges
};

// The faces at each vertex, in face order, as the mesh held them when this was built.
struct dravel_mesh2cad_vertex_faces {
  vx_int_array first;  // per vertex and one more, where its faces start in `faces`
  vx_int_array faces;

  std::span<const int> of(int v) const {
    if (v + 1 >= vx_count(first)) return {};
    return std::span(faces).subspan(first[v], first[v + 1] - first[v]);
  }
};

// A side of a face: its local edge k (1..3).
struct dravel_mesh2cad_face_side {
  int face = 0, k = 0;
};

// What the components keep where every side joins two faces that name each other and agree on whether it is a wall:
// there a new particular ridge can only part the components that it walls, and the renumbering around a cut finds the
// parts from the cut instead of flooding every component next to it.
struct dravel_mesh2cad_component_index {
  vx_vector<vx_int_array> borders;  // per component, its faces with a neighbour in another (and faces that left it)
  vx_int_array listed;              // per face, the component whose border list holds it, 0 for none
  dravel_mesh2cad_vertex_faces vertex_faces;
  vx_vector<vx_pair> marked;                           // particular ridges marked since the last renumbering
  vx_vector<dravel_mesh2cad_face_side> unwalled;       // sides on a particular ridge that no renumbering has walled
  vx_int_array renumbered;  // the faces to which the last renumbering gave a new number
  vx_int_array met;         // per component, the last cut whose renumbering reached it
  vx_int_array search;      // per face, the search of the current cut that reached it, 0 for none
  int cuts = 0;
};

// Ends of particular ridges that the branching may extend, with the squared length recorded at each.
struct dravel_mesh2cad_ridge_branches {
  vx_int_array vertices;
  vx_vector<double> lengths;
};

struct dravel_mesh2cad_ridge_parameters {
  double angle = 45;  // degrees
  double class_angle = 36;
  bool dihedral = true;  // ridges from the angle between faces
};

// Where a vertex that a cut made lies among the imported vertices, in what the host gives at them: at most the three
// corners of the input triangle that it lies in, each with its barycentric weight; unused entries are 0.
struct dravel_mesh2cad_cut_vertex {
  std::array<int, 3> vertices{};
  std::array<double, 3> weights{};

  // The imported vertex of the greatest weight.
  int nearest() const { return vertices[std::ranges::max_element(weights) - weights.begin()]; }
};

struct dravel_mesh2cad_mesh {
  // Entity n is element n - 1 of its array; the accessors take the number.
  vx_vector<dravel_mesh2cad_vertex> vertices;
  uint32_t corner_count = 0;              // vertices marked corner while they were read
  vx_vector<dravel_mesh2cad_edge> edges;  // input edges first
  vx_edge_map edge_map;                   // either order of the ends -> the latest edge between them
  uint32_t free_edge_count = 0;
  int free_edge_vertex_count = 0;
  vx_hash2_int_int free_edge_graph{2};    // both directions of every input edge that bounds no face
  vx_vector<dravel_mesh2cad_face> faces;  // input triangles, then two per input quadrilateral
  uint32_t required_face_count = 0;
  vx_vector<dravel_mesh2cad_subdomain> subdomains;
  vx_hash2_int_int vertex_graph{10};  // both directions of every face edge
  vx_unique<dravel_mesh2cad_ridge_branches> branches;
  vx_vector<dravel_mesh2cad_component> components;
  vx_unique<dravel_mesh2cad_component_index> component_index;  // null where the renumbering floods
  box3 box;
  vec3 extent;
  double size = 0;                         // the box diagonal
  vx_int_array face_source_quadrilateral;  // per face, the input quadrilateral it came from or 0; empty without any
  vx_vector<dravel_mesh2cad_cut_vertex> cut_vertices;  // per vertex that a cut made, after the import's
  vx_int_map quadrilateral_twins;          // a face of a required quadrilateral -> the other one
  vx_edge_map extra_vertex_map;            // side -> its second-order node
  vornix_mesh* input = nullptr;
  const dravel_session* session = nullptr;
  vx_flags<dravel_mesh2cad_import_option> options;
  vx_flags<dravel_mesh2cad_mesh_flag> flags;

  int vertex_count() const { return vx_count(vertices); }
  int edge_count() const { return vx_count(edges); }
  int face_count() const { return vx_count(faces); }
  dravel_mesh2cad_vertex& vertex(int n) { return vertices[n - 1]; }
  const dravel_mesh2cad_vertex& vertex(int n) const { return vertices[n - 1]; }
  dravel_mesh2cad_edge& edge(int n) { return edges[n - 1]; }
  const dravel_mesh2cad_edge& edge(int n) const { return edges[n - 1]; }
  dravel_mesh2cad_face& face(int n) { return faces[n - 1]; }
  const dravel_mesh2cad_face& face(int n) const { return faces[n - 1]; }
  vec3 at(int vertex_number) const { return vertex(vertex_number).xyz; }
  // Vertex n among the imported vertices: n itself with weight 1, or where a cut made it, what the cut recorded.
  dravel_mesh2cad_cut_vertex imported_vertices(int n) const {
    const int first_cut = vertex_count() - vx_count(cut_vertices) + 1;
    return n < first_cut ? dravel_mesh2cad_cut_vertex{{n, 0, 0}, {1, 0, 0}} : cut_vertices[n - first_cut];
  }
  bool has(dravel_mesh2cad_mesh_flag flag) const { return flags.any(flag); }
  bool has(dravel_mesh2cad_import_option option) const { return options.any(option); }
  bool is_top_level() const { return has(dravel_mesh2cad_mesh_flag::top_level); }
  bool respects_tags() const { return has(dravel_mesh2cad_import_option::respect_tags); }
};

// ---- Records and growth (mesh.cpp) ----

// Room for that many more of each; capacities grow by at least a tenth.
void dravel_mesh2cad_mesh_reserve(dravel_mesh2cad_mesh& mesh, int vertices, int edges, int faces, int components);

// The edge between the two vertices, in either order; 0 when there is none.
int dravel_mesh2cad_mesh_find_edge(const dravel_mesh2cad_mesh& mesh, vx_pair ends);
dravel_mesh2cad_vertex_faces dravel_mesh2cad_mesh_vertex_faces(const dravel_mesh2cad_mesh& mesh);

// A new edge between the two vertices, with nothing else set, which the pair then maps to. The edge array may move.
int dravel_mesh2cad_mesh_add_edge(dravel_mesh2cad_mesh& mesh, vx_pair ends);

// The edge between the two vertices, made when missing.
int dravel_mesh2cad_mesh_find_or_add_edge(dravel_mesh2cad_mesh& mesh, vx_pair ends);

// ---- Import (import.cpp) ----

// On a record whose input, session and options are set, in this order. A class sub-mesh uses them too.
vx_status dravel_mesh2cad_mesh_import_vertices(dravel_mesh2cad_mesh& mesh);
vx_status dravel_mesh2cad_mesh_import_edges(dravel_mesh2cad_mesh& mesh);
vx_status dravel_mesh2cad_mesh_import_faces(dravel_mesh2cad_mesh& mesh);
vx_status dravel_mesh2cad_mesh_import_subdomains(dravel_mesh2cad_mesh& mesh);
// The box, extent and size of the vertices, but those that only edges left out hold: the result has none of them.
void dravel_mesh2cad_mesh_compute_box(dravel_mesh2cad_mesh& mesh);

// Refuses quadrilateral `number`, whose corners are given, when two of them are one vertex: it reports the input as
// degenerated.
vx_status dravel_mesh2cad_check_quadrilateral_corners(const dravel_session& session, const std::array<int, 4>& corners,
                                                      int number);

// How a diagonal of a quadrilateral stands in the rest of the mesh.
struct dravel_mesh2cad_diagonal {
  bool is_side = false;        // of another element, or the cut of another quadrilateral
  bool on_input_edge = false;  // an edge of the input joins its ends
};

// The two triangles into which quadrilateral `number`, with corners q at p, is cut: (q0, q1, q2) and (q2, q3, q0)
// along q0-q2, or (q1, q2, q3) and (q3, q0, q1) along q1-q3. Only a diagonal whose two triangles face the same way
// keeps the quadrilateral's orientation: when one diagonal alone does, as in a non-convex quadrilateral, it is taken.
// A quadrilateral warped across a sharp ridge may turn a triangle away from its vector area along either diagonal:
// then a diagonal along which the two triangles fold onto each other, more than 170 degrees apart, is not taken, and
// when both fold, the quadrilateral crosses itself and is refused (VX_ERROR, with a message that names it).
// Between two diagonals that are left: a diagonal that is a side already would give that side a third face, so the other one
// is taken. Then one along an input edge, where the input says that the quadrilateral folds. Then the one whose two
// triangles have the smaller worst shape defect; q1-q3 on a tie.
vx_status dravel_mesh2cad_split_quadrilateral(const dravel_session& session, int number, const std::array<int, 4>& q,
                                              const std::array<vec3, 4>& p, dravel_mesh2cad_diagonal q0_q2,
                                              dravel_mesh2cad_diagonal q1_q3,
                                              std::array<std::array<int, 3>, 2>& halves);

// Adds the sides of an element, its corners in order, to a set of sides.
void dravel_mesh2cad_add_sides(vx_edge_hash& sides, std::span<const int> corners);

// ---- Orientation (orientation.cpp) ----

// VX_ERROR, with a message that names an element, when a closed, manifold part of the surface faces both ways: some
// of its faces run a side the same way as the face across it. Open parts are left as they are; `open_part_faces_both_ways`
// tells whether one does, as a strip turned once does, where a mesh made from the input may face both ways too. Needs
// the neighbours.
vx_status dravel_mesh2cad_mesh_check_orientation(const dravel_mesh2cad_mesh& mesh, bool& open_part_faces_both_ways);

// ---- Adjacency (adjacency.cpp) ----

// Faces that share a side form a ring: each one's neighbour is the next, the last one's the first.
vx_status dravel_mesh2cad_mesh_build_neighbours(dravel_mesh2cad_mesh& mesh);
// An input edge that runs along sides of faces, once the faces are cut along those drawn across them, is no free
// edge: the sides stand for it.
vx_status dravel_mesh2cad_mesh_build_free_edge_graph(dravel_mesh2cad_mesh& mesh);
vx_status dravel_mesh2cad_mesh_build_vertex_graph(dravel_mesh2cad_mesh& mesh);

// ---- Input edges on the faces (face_cuts.cpp, edges_on_faces.cpp) ----

// The straight segment of an input edge. A point lies on it within a millionth of the mesh size, as a vertex that
// close to a plane lies in it.
struct dravel_mesh2cad_edge_segment {
  static constexpr double kOnEdgeShare = 1e-6;  // of the mesh size

  vec3 start, run;
  double length = 0, tolerance = 0;

  dravel_mesh2cad_edge_segment(const dravel_mesh2cad_mesh& mesh, vx_pair edge)
      : start(mesh.at(edge.a)), run(mesh.at(edge.b) - start), length(norm(run)), tolerance(kOnEdgeShare * mesh.size) {}

  // Of the segment at the foot of the perpendicular from p: 0 at its start, 1 at its end.
  double share(vec3 p) const { return dot(p - start, run) / (length * length); }
  // p lies on the segment's line, and not beyond its end.
  bool holds(vec3 p) const {
    const double t = share(p);
    return norm(p - (start + t * run)) <= tolerance && (t - 1) * length <= tolerance;
  }
};

// An input edge, not a side of a face (`face_sides`), whose segment runs from one vertex of the faces to another on
// their triangles, within the segment's tolerance, but across them, cuts them along it: each side that it crosses,
// between two faces, is split where it crosses, and both faces with it, so that the segment becomes a chain of sides.
// The new vertices and faces come after those of the import, each new vertex with its place among the imported ones
// (`cut_vertices`); the pieces keep their face's tag and source quadrilateral, the sides in `face_sides` and the
// neighbours follow. A segment that leaves the faces, crosses a border, a side of more than two faces or a required
// face cuts nothing. The faces of a second-order mesh, and those of a hyperpatch, which the enclosing run knows by
// their numbers, are never cut.
void dravel_mesh2cad_mesh_cut_faces_along_edges(dravel_mesh2cad_mesh& mesh, vx_pair_hash& face_sides);

// An input edge, not a side of a face (`face_sides`), that runs straight from one vertex of the faces to another along
// a straight chain of their sides gets the flag `on_faces`, and the sides of the chain its tag, number and marks, where
// they have none of their own: a ridge or required edge becomes a ridge of sides, which classes end at.
void dravel_mesh2cad_mesh_lay_edges_on_faces(dravel_mesh2cad_mesh& mesh, const vx_pair_hash& face_sides);

// ---- Ridges and corners (ridges.cpp) ----

inline constexpr double dravel_mesh2cad_pi = 3.141593;  // the angle thresholds are taken with this value
inline double dravel_mesh2cad_cosine(double degrees) { return std::cos(degrees * dravel_mesh2cad_pi / 180); }

// Marks the edge (made when missing) and both its ends as ridge, or particular ridge, and counts it on its ends.
// Answers the edge. A new particular ridge is noted in the component index, for the next renumbering to wall.
int dravel_mesh2cad_mesh_mark_ridge(dravel_mesh2cad_mesh& mesh, vx_pair ends, dravel_mesh2cad_edge_flag kind);

vx_status dravel_mesh2cad_mesh_detect_ridges(dravel_mesh2cad_mesh& mesh,
                                             const dravel_mesh2cad_ridge_parameters& parameters);
// The particular ridges of a class sub-mesh, by the class angle alone.
vx_status dravel_mesh2cad_mesh_detect_class_ridges(dravel_mesh2cad_mesh& mesh,
                                                   const dravel_mesh2cad_ridge_parameters& parameters);
// Copies the marks of the edge records into the faces' per-edge bytes.
void dravel_mesh2cad_mesh_set_face_edge_flags(dravel_mesh2cad_mesh& mesh);

// ---- Shape (classes.cpp) ----

// sqrt(3)/12 x longest side x perimeter / area: 1 for an equilateral triangle, +infinity for a flat one.
double dravel_mesh2cad_triangle_quality(vec3 a, vec3 b, vec3 c);

// ---- Particular ridges, components and dumps: the flattening's side ----

vx_status dravel_mesh2cad_mesh_detect_particular_ridges(dravel_mesh2cad_mesh& mesh);
vx_status dravel_mesh2cad_mesh_build_components(dravel_mesh2cad_mesh& mesh);
vx_status dravel_mesh2cad_mesh_split_component(dravel_mesh2cad_mesh& mesh, int face);
vx_status dravel_mesh2cad_mesh_dump_partition(const dravel_mesh2cad_mesh& mesh);
// Writes the faces of the classes of that type; a debug aid whose status callers ignore.
vx_status dravel_mesh2cad_mesh_dump_class(const dravel_mesh2cad_mesh& mesh, uint32_t class_type, const char* path);
