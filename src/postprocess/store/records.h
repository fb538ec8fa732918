// The records of the post-processing store: mesh entities, and the locations that tie them to the CAD.
//
// Vertices, edges and elements are numbered from 1, and 0 means none. Locations are numbered from 0, so 0 is valid.
// A deleted entity keeps its record and its id.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>

#include "postprocess/store/id_list.h"
#include "util/containers.h"
#include "util/flags.h"
#include "util/grid.h"
#include "util/memory.h"
#include "util/vec.h"
#include "vornix/cad.h"

inline constexpr int kelvra_mpp_no_location = -1;

// How firmly an entity is held in place. The values are ordered.
enum class kelvra_mpp_status : uint8_t {
  free = 0,
  feature = 1,     // an edge on a CAD edge that the host marked required
  fixed = 2,       // on a curve whose number of points is imposed
  structured = 3,  // an element that the face mesher laid out in a pattern, and its corners
  required = 4,    // given by the host: CAD points, imposed discretisations and faces, polygonal faces
};

inline void kelvra_mpp_raise(kelvra_mpp_status& status, kelvra_mpp_status at_least) {
  if (status < at_least) status = at_least;
}

// Status 2 or 4: the discretisation is the host's.
inline bool kelvra_mpp_is_imposed(kelvra_mpp_status status) {
  return status == kelvra_mpp_status::fixed || status == kelvra_mpp_status::required;
}

enum class kelvra_mpp_vertex_flag : uint32_t {
  corner = 0x8,
  second_order_node = 0x10,
  ghost = 0x20,  // the end of a CAD edge that its imposed discretisation leaves out: it should be collapsed away
  deleted = 0x40,
  on_original_geometry = 0x80,  // projected for good
  association_lost = 0x100,     // moved by the resilient mode: its locations no longer tell where it is
  touched_by_prevention = 0x200,
};

struct kelvra_mpp_vertex {
  vec3 xyz;
  int tag = 0;
  int periodic_id = 0;  // 0 for none; periodic images share one
  kelvra_mpp_id_list<2> locations;
  float size = 0;              // during intersection prevention, the reference quality of its ball
  int node_retry_counter = 0;  // how often this second-order node was pulled towards the straight edge
  kelvra_mpp_status status = kelvra_mpp_status::free;
  vx_flags<kelvra_mpp_vertex_flag> flags;

  bool is_deleted() const { return flags.any(kelvra_mpp_vertex_flag::deleted); }
  void mark_deleted() { flags.set(kelvra_mpp_vertex_flag::deleted); }
};

enum class kelvra_mpp_edge_flag : uint32_t {
  ridge = 0x10,
  deleted = 0x20,
  boundary = 0x80,  // when the store was built it was free, and a side of one element or of more than two
  intersecting = 0x100,
  single_segment = 0x200,  // the only edge of its CAD edge
};

// A mesh edge on a CAD edge or wire. The other sides of the elements have no record.
struct kelvra_mpp_edge {
  std::array<int, 2> ends = {};
  int tag = 0;
  int periodic_id = 0;
  int stamp = 0;
  // One location per use of the CAD edge by a face. A collapse across a CAD corner appends the locations of the edge
  // that vanished; `aux_ids` then holds the length of each group of locations, the first being `built_location_count`.
  kelvra_mpp_id_list<2> locations;
  kelvra_mpp_id_list<2> aux_ids;
  int built_location_count = 0;
  int mid_vertex = 0;  // the second-order node of an edge on a wire; elements hold the others
  kelvra_mpp_status status = kelvra_mpp_status::free;
  vx_flags<kelvra_mpp_edge_flag> flags;

  bool is_deleted() const { return flags.any(kelvra_mpp_edge_flag::deleted); }
  void mark_deleted() { flags.set(kelvra_mpp_edge_flag::deleted); }
  bool has_merged_locations() const { return locations.size() != built_location_count; }
  bool joins(int a, int b) const { return (ends[0] == a && ends[1] == b) || (ends[0] == b && ends[1] == a); }
  int other_end(int v) const { return ends[0] == v ? ends[1] : ends[0]; }
};

enum class kelvra_mpp_element_flag : uint32_t {
  deleted = 0x8,
  has_second_order_nodes = 0x10,
  normal_valid = 0x40,
  ball_mark = 0x100,  // in the ball of a vertex that a correction placed
  intersecting = 0x200,
  touched_by_prevention = 0x400,  // found intersecting, or changed by a correction: optimisation leaves it alone
  // A triangle made from a quadrangle: cut by the second-order mending, reshaped by the collapse of one of its sides
  // in the removal of tiny edges and slivers or elsewhere, cut where a vertex was put on one of its sides, cut into a
  // fan around a vertex put inside it, or a half of one that the self-intersection corrections cut and left cut. The
  // triangles cut from such a triangle stem from the same quadrangle, and keep the mark.
  cut_for_jacobian = 0x1000,
  collapsed_as_tiny = 0x2000,
  collapsed_elsewhere = 0x4000,
  cut_at_side = 0x8000,
  fanned = 0x10000,
  cut_by_prevention = 0x20000,
  given_as_polygon = 0x40000,  // a polygonal face of the CAD, such as a required triangle of an input mesh
};

constexpr vx_flags<kelvra_mpp_element_flag> kelvra_mpp_quadrangle_origins = {
    kelvra_mpp_element_flag::cut_for_jacobian, kelvra_mpp_element_flag::collapsed_as_tiny,
    kelvra_mpp_element_flag::collapsed_elsewhere, kelvra_mpp_element_flag::cut_at_side,
    kelvra_mpp_element_flag::fanned, kelvra_mpp_element_flag::cut_by_prevention};

// A triangle or a quadrangle. Side k runs from corner k to corner next(k), counting from 0.
struct kelvra_mpp_element {
  std::array<int, 4> v = {};    // the fourth is 0 for a triangle
  std::array<int, 4> mid = {};  // the second-order node of each side
  int centre = 0;               // the second-order centre node of a quadrangle
  int vertex_count = 0;
  vec3 normal;  // along (c - a) x (b - a); see the flag `normal_valid`
  int tag = 0;
  int periodic_id = 0;
  int stamp = 0;
  int visit_stamp = 0;
  // The first `built_location_count` locations are its own: one for a triangle, two for a quadrangle on a CAD face
  // (corners 0, 1, 2 and 0, 2, 3). Those after them name the faces that swaps and collapses merged into it.
  kelvra_mpp_id_list<2> locations;
  int built_location_count = 0;
  float quality = 0;  // 1 at best, 0 when degenerate
  kelvra_mpp_status status = kelvra_mpp_status::free;
  vx_flags<kelvra_mpp_element_flag> flags;

  bool is_deleted() const { return flags.any(kelvra_mpp_element_flag::deleted); }
  void mark_deleted() { flags.set(kelvra_mpp_element_flag::deleted); }
  bool is_triangle() const { return vertex_count == 3; }
  bool is_quadrangle() const { return vertex_count == 4; }
  bool has_normal() const { return flags.any(kelvra_mpp_element_flag::normal_valid); }
  // Status 3 or 4: no swap and no correction changes it.
  bool is_frozen() const { return status >= kelvra_mpp_status::structured; }
  bool has_merged_locations() const { return locations.size() != built_location_count; }

  std::span<const int> corners() const { return {v.data(), static_cast<size_t>(vertex_count)}; }
  int next(int k) const { return k + 1 == vertex_count ? 0 : k + 1; }
  int previous(int k) const { return k == 0 ? vertex_count - 1 : k - 1; }
  // The position of a vertex among the corners, -1 when it is none of them.
  int corner_of(int vertex) const {
    for (int k = 0; k < vertex_count; ++k) {
      if (v[k] == vertex) return k;
    }
    return -1;
  }
  bool has_corner(int vertex) const { return corner_of(vertex) >= 0; }
  // The side that joins a and b in either direction, -1 when there is none.
  int side_of(int a, int b) const {
    const int k = corner_of(a);
    if (k < 0) return -1;
    if (v[next(k)] == b) return k;
    return v[previous(k)] == b ? previous(k) : -1;
  }
};

enum class kelvra_mpp_vertex_location_kind : uint8_t {
  off_cad = 0,  // a second-order node on the straight edge
  face = 1,
  edge = 2,
  wire = 3,
  point = 4,
  polygon = 5,  // a corner of a polygonal face; it has no entity
};

enum class kelvra_mpp_vertex_location_flag : uint32_t {
  on_original_geometry = 0x1,  // the vertex lies at `original_param` on `original_entity`
  skipped = 0x2,               // replaced when a hyperpatch was meshed anew
};

// Where a vertex lies on one CAD entity: on the CAD that was meshed, and on the host's own, from which that one
// derives.
struct kelvra_mpp_vertex_location {
  void* entity = nullptr;  // `kind` tells its type
  void* original_entity = nullptr;
  vec2 param;  // (u, v) on a face; x is the parameter on an edge or wire
  vec2 original_param;
  int vertex = 0;
  kelvra_mpp_vertex_location_kind kind = kelvra_mpp_vertex_location_kind::off_cad;
  vx_flags<kelvra_mpp_vertex_location_flag> flags;

  bool is_off_cad() const { return kind == kelvra_mpp_vertex_location_kind::off_cad; }
  bool is_on_face() const { return kind == kelvra_mpp_vertex_location_kind::face; }
  bool is_on_edge() const { return kind == kelvra_mpp_vertex_location_kind::edge; }
  bool is_on_wire() const { return kind == kelvra_mpp_vertex_location_kind::wire; }
  bool is_on_point() const { return kind == kelvra_mpp_vertex_location_kind::point; }

  vornix_cad_face* face() const { return static_cast<vornix_cad_face*>(entity); }
  vornix_cad_edge* edge() const { return static_cast<vornix_cad_edge*>(entity); }
  vornix_cad_wire* wire() const { return static_cast<vornix_cad_wire*>(entity); }
  vornix_cad_vertex* point() const { return static_cast<vornix_cad_vertex*>(entity); }
  vornix_cad_face* original_face() const { return static_cast<vornix_cad_face*>(original_entity); }
  vornix_cad_edge* original_edge() const { return static_cast<vornix_cad_edge*>(original_entity); }
  vornix_cad_wire* original_wire() const { return static_cast<vornix_cad_wire*>(original_entity); }
  vornix_cad_vertex* original_point() const { return static_cast<vornix_cad_vertex*>(original_entity); }
};

enum class kelvra_mpp_edge_location_kind : uint8_t { edge = 1, wire = 2 };

enum class kelvra_mpp_edge_location_flag : uint32_t { inside_hyperpatch = 0x1 };

// Where an edge lies on one CAD edge or wire.
struct kelvra_mpp_edge_location {
  int loc0 = 0;  // the vertex locations of its two ends on that entity
  int loc1 = 0;
  void* entity = nullptr;
  int edge = 0;
  int hyperpatch_id = 0;  // of the hyperpatch that this use of the CAD edge bounds, 0 for none
  int face_count = 0;     // the faces along the CAD edge
  vx_flags<kelvra_mpp_edge_location_flag> flags;
  kelvra_mpp_edge_location_kind kind = kelvra_mpp_edge_location_kind::edge;

  bool is_on_edge() const { return kind == kelvra_mpp_edge_location_kind::edge; }
  bool is_on_wire() const { return kind == kelvra_mpp_edge_location_kind::wire; }
  vornix_cad_edge* cad_edge() const { return static_cast<vornix_cad_edge*>(entity); }
  vornix_cad_wire* cad_wire() const { return static_cast<vornix_cad_wire*>(entity); }
};

enum class kelvra_mpp_face_flag : uint32_t {
  periodic = 0x1,
  quads_only = 0x2,  // by the element-generation map
  planar = 0x4,
  has_degenerated_edge = 0x8,
  subdomains_written = 0x10,
};

// A (u, v) point by the bits of its coordinates.
struct kelvra_mpp_uv_key {
  uint64_t u = 0, v = 0;

  explicit kelvra_mpp_uv_key(vec2 uv) : u(std::bit_cast<uint64_t>(uv.x)), v(std::bit_cast<uint64_t>(uv.y)) {}
  bool operator==(const kelvra_mpp_uv_key&) const = default;
};

inline uint32_t vx_hash_code(const kelvra_mpp_uv_key& key) {
  return vx_hash_code(static_cast<int64_t>(key.u)) ^ (3 * vx_hash_code(static_cast<int64_t>(key.v)));
}

// What the store knows of a CAD face that carries elements.
struct kelvra_mpp_face_info {
  vornix_cad_face* face = nullptr;
  int element_count = 0;         // when the store was built
  box2 uv_box;                   // of the support points of its edges
  box3 xyz_box;                  // the same in space; second-order stores only
  vx_unique<vx_grid2d> uv_grid;  // of its elements; made by the first point location
  double uv_tolerance = -1;      // the smallest (u, v) area of a new triangle; negative until computed
  double xyz_to_uv_scale = 0;    // derivatives below it are degenerate; second-order stores only
  vx_hash_map<kelvra_mpp_uv_key, bool> outside_answers;  // of the CAD's inside test, by point
  int hyperpatch_id = 0;
  vx_flags<kelvra_mpp_face_flag> flags;
};

enum class kelvra_mpp_element_location_kind : uint8_t { face = 1, polygon = 4 };

// A triangle in the parameter space of a CAD face. An element of a polygonal face has neither corners nor a face.
struct kelvra_mpp_element_location {
  std::array<int, 3> corner_locations = {kelvra_mpp_no_location, kelvra_mpp_no_location, kelvra_mpp_no_location};
  int element = 0;
  kelvra_mpp_face_info* face_info = nullptr;
  std::array<double, 3> side_deviations = {};  // how far in (u, v) a CAD edge strays beyond each side
  kelvra_mpp_element_location_kind kind = kelvra_mpp_element_location_kind::face;

  bool is_on_face() const { return kind == kelvra_mpp_element_location_kind::face; }
};
