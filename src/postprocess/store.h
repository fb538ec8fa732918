// The post-processing store: one conforming surface mesh whose every entity remembers where it lies on the CAD.
//
// Adding an entity or a location moves the records of its kind: across a call that may add one, hold ids, not
// references. The measures are in store/measures.h, the Jacobians in store/jacobian.h, messages in store/messages.h.
#pragma once

#include <array>
#include <optional>

#include "postprocess/settings.h"
#include "postprocess/store/records.h"
#include "postprocess/store/relation.h"
#include "util/containers.h"
#include "util/grid.h"
#include "util/handles.h"
#include "util/memory.h"
#include "util/metric.h"
#include "util/status.h"
#include "util/vec.h"

// The cells of the element grid that a box overlaps. The default block is empty.
struct kelvra_mpp_cell_block {
  vx_grid3d::coordinates low = {0, 0, 0}, high = {-1, -1, -1};

  int64_t cell_count() const {
    int64_t count = 1;
    for (int axis = 0; axis < 3; ++axis) count *= std::max(high[axis] - low[axis] + 1, 0);
    return count;
  }

  // The cells that the two blocks share.
  kelvra_mpp_cell_block common(const kelvra_mpp_cell_block& other) const {
    kelvra_mpp_cell_block shared;
    for (int axis = 0; axis < 3; ++axis) {
      shared.low[axis] = std::max(low[axis], other.low[axis]);
      shared.high[axis] = std::min(high[axis], other.high[axis]);
    }
    return shared;
  }

  // Stops at the first cell of which `holds` is false.
  bool all_of(auto holds) const {
    for (int x = low[0]; x <= high[0]; ++x) {
      for (int y = low[1]; y <= high[1]; ++y) {
        for (int z = low[2]; z <= high[2]; ++z) {
          if (!holds(vx_grid3d::coordinates{x, y, z})) return false;
        }
      }
    }
    return true;
  }
};

// What the corrections found when they wanted a point where a vertex already stands, by vertex. Coincident faces ask the
// same of the same few vertices thousands of times in a round. While the element grid gains no entry, nothing around
// such a vertex has changed and the same attempt would come to the same: a move leaves the ball as the last one left it
// (stamps, normals, qualities, and its elements at the front of their cells), a refusal refuses again. Compacting the
// grid or building it anew forgets them, as its count of entries starts again.
struct kelvra_mpp_standing_answers {
  enum class outcome : uint8_t { moved, refused, declined };
  struct answer {
    vec3 xyz;
    vec2 uv;
    const vx_grid2d* uv_grid;  // of the face, which may be made meanwhile
    outcome result;
  };
  // The state of the store that they hold for.
  int grid_entries = -1;
  int stamp = 0;
  vx_hash_map<int, answer> by_vertex;

  void forget() {
    grid_entries = -1;
    by_vertex.clear();
  }
};

// The insertions into the element grid, each an item with its block of cells. While `complete`, every entry of the
// grid comes from one of them, once for each cell of its block.
struct kelvra_mpp_grid_log {
  struct insertion {
    int item;
    kelvra_mpp_cell_block cells;
  };
  vx_vector<insertion> insertions;
  bool complete = false;
  // When not empty, the number of entries of the cells from the origin up to each cell, both included, at (x + 1,
  // y + 1, z + 1) of a table that is one longer than the grid on each axis. An insertion makes it stale.
  vx_vector<int64_t> entries_up_to;
  vx_grid3d::coordinates table_counts = {0, 0, 0};
  // When not empty, the box of each insertion's item around its current corners, which the checked moves keep up to
  // date, and the insertion of each element and each edge (-1 for none). An insertion drops them.
  vx_vector<box3> item_boxes;
  vx_vector<int> element_insertion, edge_insertion;

  void add(int item, const kelvra_mpp_cell_block& cells) {
    if (complete) insertions.push_back({item, cells});
    entries_up_to.clear();
    item_boxes.clear();
  }
  void forget() {
    insertions.clear();
    entries_up_to.clear();
    item_boxes.clear();
    complete = false;
  }

  // The number of entries in the cells of a block; needs the table.
  int64_t entries_in(const kelvra_mpp_cell_block& cells) const {
    for (int axis = 0; axis < 3; ++axis) {
      if (cells.low[axis] > cells.high[axis]) return 0;
    }
    const auto at = [&](int x, int y, int z) {
      return entries_up_to[(static_cast<size_t>(x) * (table_counts[1] + 1) + y) * (table_counts[2] + 1) + z];
    };
    const auto [x0, y0, z0] = cells.low;
    const auto [x1, y1, z1] = vx_grid3d::coordinates{cells.high[0] + 1, cells.high[1] + 1, cells.high[2] + 1};
    return at(x1, y1, z1) - at(x0, y1, z1) - at(x1, y0, z1) - at(x1, y1, z0) + at(x0, y0, z1) + at(x0, y1, z0) +
           at(x1, y0, z0) - at(x0, y0, z0);
  }
};

struct kelvra_mpp : kelvra_mpp_settings {
  // The mesh. The entity of id i is at position i - 1; use the accessors below.
  vx_vector<kelvra_mpp_vertex> vertices;
  vx_vector<kelvra_metric> vertex_sizes;  // as long as `vertices`
  vx_vector<kelvra_mpp_edge> edges;
  vx_vector<kelvra_mpp_element> elements;
  box3 box;  // of the vertices, when the store was built

  // Its place on the CAD, indexed by location id.
  vx_vector<kelvra_mpp_vertex_location> vertex_locations;
  vx_vector<kelvra_mpp_edge_location> edge_locations;
  vx_vector<kelvra_mpp_element_location> element_locations;
  vx_hash_map<vornix_cad_face*, vx_unique<kelvra_mpp_face_info>> face_infos;
  vx_owned<vornix_tag_system> tag_system;  // may be null; the result mesh gets a copy

  // Operators keep the first two up to date, but leave deleted entities in them.
  kelvra_mpp_relation edge_hash{3};      // vertex -> the edges that end at it
  kelvra_mpp_relation ball_hash{5};      // vertex -> the elements that have it as a corner
  kelvra_mpp_relation final_pairs;       // second-order node -> the elements that use it, once the passes are over
  kelvra_mpp_relation prevention_pairs;  // vertex -> the vertices that a correction by insertion tied to it
  kelvra_mpp_standing_answers standing_answers;

  // Entity -> its periodic images, itself included. An entity without a periodic id has no row.
  kelvra_mpp_relation periodic_vertex_pairs;
  kelvra_mpp_relation periodic_edge_pairs;
  kelvra_mpp_relation periodic_element_pairs;
  int max_vertex_periodic_id = 0;
  int max_edge_periodic_id = 0;
  int max_element_periodic_id = 0;

  // An operator copies this counter into what it changes. A sweep raises it, and visits the entities whose stamp is at
  // least its former value.
  int stamp = 0;

  // What splits made on purpose, and that swaps and collapses must not undo.
  vx_edge_hash protected_pairs;
  vx_int_set protected_vertices;
  // The boxes of the triangles (item t) and of the edges on wires (item -e), with stale entries. Null unless a pass
  // looks for intersections.
  vx_unique<vx_grid3d> element_grid;
  kelvra_mpp_grid_log element_grid_log;

  // What the passes could not mend. The export reports the last two, and empties them.
  vx_vector<int> intersecting_elements;
  vx_vector<int> intersecting_edges;
  int remaining_intersection_count = 0;  // elements of any kind and wire edges, as the count of the final mesh found
  vx_int_set off_geometry_vertices;
  vx_vector<int> invalid_jacobian_elements;

  int swap_count = 0;
  int collapse_count = 0;
  int ghost_removed_count = 0;
  int inserted_vertex_count = 0;
  int intersection_count = 0;
  int intersection_test_count = 0;
  // When the prevention spent its budget: the wall-clock time by which what follows it and tests intersections, the
  // count of what it left and the checked moves onto the original geometry, must be done.
  double after_prevention_deadline = vx_infinity;
  double prevention_seconds = 0;  // that the prevention's rounds and its count took
  // The mesh as the prevention left it, quadrangles merged, kept only where its rounds finished without meeting a
  // single contact: they tested every pair of it then, and the count of what remains need only test what changed.
  struct vouched_mesh {
    vx_vector<std::array<int, 4>> corners;    // by element
    vx_vector<int> tags;                      // by element
    vx_vector<vec3> positions;                // by vertex
    vx_vector<std::array<int, 2>> edge_ends;  // by edge
    vx_vector<char> on_wire;                  // by edge
  };
  std::optional<vouched_mesh> prevention_vouches;
  bool prevention_met_contact = false;  // set by the loop: a contact, or rounds cut short
  int folding_count = 0;
  int pinch_count = 0;
  int pinch_correction_count = 0;
  int quad_split_count = 0;
  // The mark of a quadrangle that a collapse of one of its sides turns into a triangle.
  kelvra_mpp_element_flag collapse_mark = kelvra_mpp_element_flag::collapsed_elsewhere;
  bool tiny_edges_changed_shape = false;  // their removal closed holes or handles, or took much of the area

  // The numbering of the last export, empty before it. Indexed from 1; 0 for what was not written.
  vx_vector<int> vertex_to_output, output_to_vertex;
  vx_vector<int> edge_to_output, output_to_edge;
  vx_vector<int> element_to_output_triangle, output_triangle_to_element;
  vx_vector<int> element_to_output_quad, output_quad_to_element;
  int output_vertex_count = 0;

  // The largest ids. Deleted entities count.
  int vertex_count() const { return vx_count(vertices); }
  int edge_count() const { return vx_count(edges); }
  int element_count() const { return vx_count(elements); }

  kelvra_mpp_vertex& vertex(int v) { return vertices[v - 1]; }
  const kelvra_mpp_vertex& vertex(int v) const { return vertices[v - 1]; }
  kelvra_mpp_edge& edge(int e) { return edges[e - 1]; }
  const kelvra_mpp_edge& edge(int e) const { return edges[e - 1]; }
  kelvra_mpp_element& element(int t) { return elements[t - 1]; }
  const kelvra_mpp_element& element(int t) const { return elements[t - 1]; }
  kelvra_metric& vertex_size(int v) { return vertex_sizes[v - 1]; }
  const kelvra_metric& vertex_size(int v) const { return vertex_sizes[v - 1]; }

  // By component: the hottest read of the store, where a sanitized build turns a copy of the whole vector into a call.
  vec3 xyz(int v) const { return vec3::load(vertex(v).xyz.data()); }
  vec3 corner_xyz(int t, int k) const { return xyz(element(t).v[k]); }
  vec2 uv(int vertex_location) const { return vertex_locations[vertex_location].param; }

  // The live elements and edges at a vertex: for (const int t : store.ball(v)). The loop may change the store.
  kelvra_mpp_live_ids<kelvra_mpp_element> ball(int v) const { return {ball_hash.row(v), elements}; }
  kelvra_mpp_live_ids<kelvra_mpp_edge> edges_at(int v) const { return {edge_hash.row(v), edges}; }

  // The first location. Every edge and element has one.
  kelvra_mpp_edge_location& edge_location(int e) { return edge_locations[edge(e).locations[0]]; }
  const kelvra_mpp_edge_location& edge_location(int e) const { return edge_locations[edge(e).locations[0]]; }
  kelvra_mpp_element_location& element_location(int t) { return element_locations[element(t).locations[0]]; }
  const kelvra_mpp_element_location& element_location(int t) const {
    return element_locations[element(t).locations[0]];
  }
  // Null for an element of a polygonal face. Face records never move.
  kelvra_mpp_face_info* face_info(int t) const { return element_location(t).face_info; }
  // Corner k, from 0 to 2, in the parameter space of the element's face.
  vec2 corner_uv(int t, int k) const { return uv(element_location(t).corner_locations[k]); }
  vec2 centre_uv(int t) const { return (corner_uv(t, 0) + corner_uv(t, 1) + corner_uv(t, 2)) / 3; }

  // Whether the vertex has a single location, and that on a face.
  bool is_interior(int v) const {
    return vertex(v).locations.size() == 1 && vertex_locations[vertex(v).locations[0]].is_on_face();
  }
  bool is_second_order() const { return element_order == 2 && has(kelvra_mpp_state::has_second_order_nodes); }
};

// ---- New entities. They have no location and are in no relation yet; each call answers the new id.

int kelvra_mpp_add_vertex(kelvra_mpp& store, vec3 xyz);
int kelvra_mpp_add_edge(kelvra_mpp& store, int a, int b);
// A triangle when the fourth corner is 0.
int kelvra_mpp_add_element(kelvra_mpp& store, std::array<int, 4> corners);

// Takes back the newest vertex, with those of its locations that end the store's list of them.
void kelvra_mpp_withdraw_vertex(kelvra_mpp& store);

// Room for so many more records, so that adding them moves none.
void kelvra_mpp_reserve(kelvra_mpp& store, int vertices, int edges, int elements);
void kelvra_mpp_reserve_locations(kelvra_mpp& store, int of_vertices, int of_edges, int of_elements);

// ---- New locations. Each goes to the end of its owner's list, and its id is answered. `built_location_count` is the
// caller's business.

int kelvra_mpp_vertex_add_face_location(kelvra_mpp& store, int v, vornix_cad_face* face, vec2 uv);
int kelvra_mpp_vertex_add_edge_location(kelvra_mpp& store, int v, vornix_cad_edge* edge, double t);
int kelvra_mpp_vertex_add_wire_location(kelvra_mpp& store, int v, vornix_cad_wire* wire, double t);
int kelvra_mpp_vertex_add_point_location(kelvra_mpp& store, int v, vornix_cad_vertex* point);
// Any kind; the owner is `location.vertex`.
int kelvra_mpp_vertex_add_location(kelvra_mpp& store, kelvra_mpp_vertex_location location);

int kelvra_mpp_edge_add_edge_location(kelvra_mpp& store, int e, vornix_cad_edge* edge, int loc0, int loc1,
                                      int hyperpatch_id = 0);
int kelvra_mpp_edge_add_wire_location(kelvra_mpp& store, int e, vornix_cad_wire* wire, int loc0, int loc1);

// The first location on a face makes the face's record, with this hyperpatch id.
int kelvra_mpp_element_add_face_location(kelvra_mpp& store, int t, vornix_cad_face* face,
                                         std::array<int, 3> corner_locations, int hyperpatch_id = 0);
int kelvra_mpp_element_add_polygon_location(kelvra_mpp& store, int t);

// Replaces the locations of `destination` by copies, which it owns, of those of `source`, and gives it the same
// `built_location_count`. Side deviations start at 0.
void kelvra_mpp_element_copy_locations(kelvra_mpp& store, int destination, int source);

// ---- Lookups. They pass over deleted entities.

// Null for a face that carries no element.
kelvra_mpp_face_info* kelvra_mpp_find_face_info(const kelvra_mpp& store, vornix_cad_face* face);

// The vertex location of corner v in the own locations of element t, or kelvra_mpp_no_location.
int kelvra_mpp_corner_location(const kelvra_mpp& store, int t, int v);
// The vertex locations of all corners, in order; the fourth is kelvra_mpp_no_location for a triangle. Nothing for an
// element of a polygonal face, or a quadrangle whose second location adds no corner to the first.
std::optional<std::array<int, 4>> kelvra_mpp_corner_locations(const kelvra_mpp& store, int t);

bool kelvra_mpp_vertices_share_element(const kelvra_mpp& store, int a, int b);
// The first edge that joins a and b on a CAD edge, or 0. Edges on wires are not found.
int kelvra_mpp_find_edge(const kelvra_mpp& store, int a, int b);
// The same for side k of element t.
inline int kelvra_mpp_find_side_edge(const kelvra_mpp& store, int t, int k) {
  const kelvra_mpp_element& element = store.element(t);
  return kelvra_mpp_find_edge(store, element.v[k], element.v[element.next(k)]);
}
// Whether an edge of at least this status joins a and b, on a CAD edge or on a wire.
bool kelvra_mpp_edge_has_status(const kelvra_mpp& store, int a, int b, kelvra_mpp_status level);

// ---- Topology.

// Enter an edge or element in the rows of all its vertices.
void kelvra_mpp_link_edge(kelvra_mpp& store, int e);
void kelvra_mpp_link_element(kelvra_mpp& store, int t);

// Makes `edge_hash` and `ball_hash` anew; VX_ERROR, with them unfinished, when the host asks to stop.
vx_status kelvra_mpp_build_incidence(kelvra_mpp& store);
// Marks the boundary edges and counts the pinches; frees every edge unless required entities are respected. Needs the
// incidence. VX_ERROR, with the classification unfinished, when the host asks to stop.
vx_status kelvra_mpp_classify_edges(kelvra_mpp& store);
void kelvra_mpp_build_periodic_relations(kelvra_mpp& store);
// Readies a filled store for the operators: every location becomes an own one, and the relations, side classes,
// qualities and box are computed unless the flags say that they were. VX_ERROR, with the store half ready, when the
// host asks to stop.
vx_status kelvra_mpp_rebuild_topology(kelvra_mpp& store);

// Makes the next sweep see everything.
void kelvra_mpp_reset_stamps(kelvra_mpp& store);
// Makes the next sweep see the elements that touch an edge.
void kelvra_mpp_stamp_feature_elements(kelvra_mpp& store);

// The first broken invariant, in words; empty for a sound store. It checks ids, both incidence relations, the owners of
// the corner and end locations, and the second-order nodes. For tests and debugging.
vx_string kelvra_mpp_validate(const kelvra_mpp& store);
