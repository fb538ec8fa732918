// The line mesher: cuts every CAD edge and wire into segments, which the faces then take as their boundaries.
//
// A *line* is the discretisation of one wire, or of one *use* of a CAD edge by one face: a chain of segments between
// vertices of the mesher's vertex array. The segments that cover the same piece of a curve on its different uses, and
// on its periodic images, are *peers*. Peers are always split and merged together, which keeps the mesh conforming.
//
// In each pass the caller marks the lines to be meshed and gives them their size samples, then runs the mesher:
//   first pass:    kelvra_dcm_build, kelvra_dcm_tie_periodic_edges, marks and samples, kelvra_dcm_run
//   later passes:  marks and samples, kelvra_dcm_remesh, kelvra_dcm_run
// Faces, uses, wires and segments keep their addresses; the vertex array moves whenever a segment is split.
#pragma once

#include <span>

#include "util/containers.h"
#include "util/grid.h"
#include "util/memory.h"
#include "util/status.h"
#include "util/vec.h"
#include "vornix/dcad.h"
#include "vornix/sizemap.h"

struct kelvra_dcm_edge;
struct kelvra_dcm_face;
struct kelvra_dcm_segment;

struct kelvra_dcm_vertex {
  double t = 0;  // parameter on the curve
  vec2 uv;       // on the line's own curve; zero on a wire
  vec3 xyz;
  double uv_arc = 0;  // lengths from the start of the line, along its support polyline
  double arc = 0;
  vec2 face_uv;          // the uv that closes the face's boundary: lines that meet at a face point agree on it
  int face_point = 0;    // from 1, within the face; zero on a wire
  int global_point = 0;  // from 1; the same for all vertices that are one point of the model

  // The distance between uv and face_uv, which differ at the ends of an edge use only.
  double uv_gap() const { return distance(uv, face_uv); }
};

// The polyline that stands for a curve, on which all line vertices are interpolated.
struct kelvra_dcm_support {
  int count = 0;
  const double* parameters = nullptr;  // these three arrays belong to the CAD
  const double* uv_values = nullptr;   // null on a wire
  const double* xyz_values = nullptr;
  // The cumulated 3D lengths of the points, then on an edge use their cumulated uv lengths: one block holds both.
  vx_vector<double> lengths;

  std::span<double> arcs() { return std::span(lengths).first(count); }
  std::span<const double> arcs() const { return std::span(lengths).first(count); }
  std::span<const double> uv_arcs() const {  // empty on a wire
    return uv_values ? std::span(lengths).subspan(count) : std::span<const double>();
  }
  vec2 uv(int i) const { return vec2::load(uv_values + 2 * i); }
  vec3 xyz(int i) const { return vec3::load(xyz_values + 3 * i); }
  double length() const { return lengths[count - 1]; }
};

// The wanted size along a line.
struct kelvra_dcm_size_sample {
  double arc = 0;       // 3D length from the start of the line
  double integral = 0;  // of 1 / size, up to `arc`: at the last sample, the ideal number of segments
};

// What edge uses and wires have in common.
struct kelvra_dcm_line {
  int id = 0;              // of the CAD edge or wire
  int cad_points[2] = {};  // ids of the CAD points at its ends
  kelvra_dcm_support support;
  kelvra_dcm_segment* head = nullptr;
  int vertex_count = 2;
  bool imposed = false;  // the DCAD holds a discretisation of it

  // Written by the caller. Of the uses of a CAD edge, one with samples is enough.
  vx_vector<kelvra_dcm_size_sample> samples;
  int imposed_point_count = 0;  // 0 for none
  bool polygon_side = false;    // a side of a polygonal face, which goes into the mesh as one segment whatever happens
  bool to_mesh = false;         // to be meshed in this pass; the mesher also sets it on every line that it changes
  bool doubled = false;         // another line joins the same two points, so it needs two segments

  bool closed() const { return cad_points[0] == cad_points[1]; }
};

// One CAD edge, as one face uses it.
struct kelvra_dcm_edge : kelvra_dcm_line {
  vornix_cad_edge* handle = nullptr;
  kelvra_dcm_face* face = nullptr;
  int face_point_ids[2] = {};  // uv extremity ids, which differ on the two sides of a seam
  int orientation = 0;         // +1 or -1: equal on the uses of a CAD edge that run the same way
  int reference_side = 0;      // the same among all its peers, periodic images included
  double length_ratio = 1;     // turns the `arc` of its vertices, equalised among peers, back into its own lengths
  bool degenerate = false;
  bool internal = false;  // lies inside the face and bounds nothing
  bool periodic = false;  // other CAD edges are among its peers
  bool chosen = false;    // the one use of its CAD edge whose vertex coordinates go into the mesh
};

struct kelvra_dcm_wire : kelvra_dcm_line {
  vornix_cad_wire* handle = nullptr;
  vx_vector<vx_unique<kelvra_dcm_segment>> segments;
};

struct kelvra_dcm_segment {
  kelvra_dcm_edge* use = nullptr;  // exactly one of these two is set
  kelvra_dcm_wire* wire = nullptr;
  int slot = 0;  // in the segments of its face or wire

  int start = 0, end = 0;  // vertices
  double length = 0;       // along the support
  int first_support = 0;   // the support points that enclose it
  int last_support = 0;
  kelvra_dcm_segment* previous = nullptr;
  kelvra_dcm_segment* next = nullptr;

  kelvra_dcm_segment* master = this;  // first of the list of its peers, in which it appears itself
  kelvra_dcm_segment* next_peer = nullptr;
  int edge_number = 0;  // from 1, shared with its peers; zero on a wire
  int pair = 0;         // number of its pair in its face, from 1; zero for none

  double reference_uv_chord2 = 0;  // squared chords as they were before any correction
  double reference_chord2 = 0;
  int visit = 0;  // the last search in space that met it
  int stamp = 0;  // when it last changed
  bool zero_length = false;
  bool settled = false;  // the repairs of its face refine it no further
  bool removed = false;  // absorbed by a neighbour: in no chain any more, but it keeps its slot

  kelvra_dcm_line& line() const { return use ? static_cast<kelvra_dcm_line&>(*use) : *wire; }
};

// A range over a list of segments. A link is read when the walk leaves its segment, so splits are seen.
template <kelvra_dcm_segment* kelvra_dcm_segment::*Link>
struct kelvra_dcm_list {
  kelvra_dcm_segment* at = nullptr;

  kelvra_dcm_list begin() const { return *this; }
  kelvra_dcm_list end() const { return {}; }
  kelvra_dcm_segment& operator*() const { return *at; }
  void operator++() { at = at->*Link; }
  bool operator==(const kelvra_dcm_list&) const = default;
};

// The segments of a line, from its start.
inline kelvra_dcm_list<&kelvra_dcm_segment::next> kelvra_dcm_chain(const kelvra_dcm_line& line) { return {line.head}; }

// The peers of a segment, itself included.
inline kelvra_dcm_list<&kelvra_dcm_segment::next_peer> kelvra_dcm_peers(const kelvra_dcm_segment& segment) {
  return {segment.master};
}

// Two consecutive segments of a face meshed with quadrilaterals only, which its mesher first takes as one.
struct kelvra_dcm_pair {
  kelvra_dcm_segment* first = nullptr;
  kelvra_dcm_segment* second = nullptr;
};

struct kelvra_dcm_face {
  vornix_cad_face* handle = nullptr;
  int id = 0;
  vx_vector<kelvra_dcm_edge> uses;  // in the order of the CAD face's edges
  vx_vector<vx_unique<kelvra_dcm_segment>> segments;
  box2 uv_box;
  box3 box;
  int point_count = 0;        // last face point handed out
  int built_point_count = 0;  // the same before any line was cut

  // Holds the slots of the segments and the negated numbers of the pairs. Made on demand; stale entries stay.
  vx_unique<vx_grid2d> grid;
  // While the thin-strip search sweeps the face, for each cell of `grid` (by its index): a box in space that holds the
  // supports of the segments listed there. Empty otherwise.
  vx_vector<box3> cell_reach;
  vx_vector<kelvra_dcm_pair> pairs;
  bool paired = false;  // `pairs` has been built in this pass

  bool usable = false;  // it has edges, and only degenerate ones have no length
  bool full_quad = false;
  bool lines_reset = false;  // one of its lines is meshed anew in this later pass
  bool to_check = false;     // its lines changed since the running stage last looked at them
  bool intersection_remains = false;
  bool failed = false;  // set by the caller on a face that could not be meshed: its intersections are left alone

  int thin_strip_split_count = 0;
  int64_t thin_strip_test_count = 0;  // segments that the thin-strip search has tested against its rays
  int split_count = 0;
  int decimation_count = 0;
};

enum class kelvra_dcm_elements {
  mixed,      // triangles, or quadrilaterals among triangles
  full_quad,  // quadrilaterals only
  per_face,   // as the element map says
};

// Filled by the caller before kelvra_dcm_build.
struct kelvra_dcm_settings {
  vornix_context* context = nullptr;
  vornix_cad* cad = nullptr;    // taken from the DCAD when null
  vornix_dcad* dcad = nullptr;  // may be null
  vornix_message_fn message_callback = nullptr;
  void* message_data = nullptr;
  vornix_interrupt_fn interrupt_callback = nullptr;  // the session's; may be null
  void* interrupt_data = nullptr;

  kelvra_dcm_elements elements = kelvra_dcm_elements::mixed;
  vornix_element_generation_map* element_map = nullptr;

  bool optimize_thin_strips = false;
  bool correct_surface_intersections = false;
  bool preserve_manifoldness = false;
  bool project_on_surface = false;  // new vertices are evaluated on the surface, not on the support polyline
  bool round_up = false;            // sizes are upper bounds: the chordal error or the maximal size is forced
  const char* size_source = "the sizes";  // what asks for the sizes, as a refusal of too many elements names it

  int verbosity = 0;
  bool valid = false;  // send the validation counters
  bool debug = false;  // dump the lines
  vx_string debug_directory;
};

// The uses of one CAD edge.
using kelvra_dcm_curve = std::span<kelvra_dcm_edge* const>;

// The uses of every CAD edge, in the order in which the build first meets the edges. They are gathered once, into one
// array: a table per edge would cost a block of its own for the one or two uses that most edges have.
class kelvra_dcm_curves {
 public:
  kelvra_dcm_curves() = default;
  // The spans point into the array of uses, which a move hands over and a copy would not own.
  kelvra_dcm_curves(const kelvra_dcm_curves&) = delete;
  kelvra_dcm_curves& operator=(const kelvra_dcm_curves&) = delete;
  kelvra_dcm_curves(kelvra_dcm_curves&&) = default;
  kelvra_dcm_curves& operator=(kelvra_dcm_curves&&) = default;

  // `uses` holds the uses of the edges one edge after the other, `ids` the edges' ids and `counts` their numbers of
  // uses, in that order.
  void assign(vx_vector<kelvra_dcm_edge*> uses, std::span<const int> ids, std::span<const int> counts);

  int size() const { return ids_.size(); }

  // The uses of the CAD edge of that id, or null.
  const kelvra_dcm_curve* find(int id) const {
    const int entry = ids_.find(id);
    return entry != 0 ? &curves_[entry - 1] : nullptr;
  }

  // Visits the (id, uses) pairs in the order of the build.
  struct cursor {
    const kelvra_dcm_curves* curves;
    int entry;

    std::pair<int, kelvra_dcm_curve> operator*() const {
      return {curves->ids_.key(entry), curves->curves_[entry - 1]};
    }
    void operator++() { ++entry; }
    bool operator==(const cursor&) const = default;
  };
  cursor begin() const { return {this, 1}; }
  cursor end() const { return {this, size() + 1}; }

 private:
  vx_int_hash ids_;  // entry k is the id of curves_[k - 1]
  vx_vector<kelvra_dcm_edge*> uses_;
  vx_vector<kelvra_dcm_curve> curves_;  // spans of uses_
};

struct kelvra_dcm {
  kelvra_dcm_settings settings;
  int pass = 0;

  vx_vector<kelvra_dcm_face> faces;  // in the CAD's order
  vx_vector<kelvra_dcm_wire> wires;  // in the CAD's order
  vx_vector<kelvra_dcm_vertex> vertices;
  int point_count = 0;  // last global point handed out
  box3 box;

  kelvra_dcm_curves curves;
  vx_vector<kelvra_dcm_segment*> edge_list;   // one of the peers of each edge number
  vx_unique<vx_grid3d> grid;                  // holds edge numbers; made by the search for intersections in space
  int stamp = 0;                              // copied into every segment that changes
  int visit = 0;                              // searches in space made so far

  int shift_count = 0;  // curves found to cross a neighbour's line, in this pass
  int thin_count = 0;   // straight lines found to lie on each other, in this pass
};

// Gives every edge use and every wire of the CAD a line of one segment.
vx_status kelvra_dcm_build(kelvra_dcm& dcm);

struct kelvra_dcm_periodic_edge {
  int id = 0;
  int orientation = 1;  // relative to the first edge of its group
};

// Makes the CAD edges of a periodic group peers, so that they are cut alike. Called between the build and the first
// run; fails for an unknown id.
vx_status kelvra_dcm_tie_periodic_edges(kelvra_dcm& dcm, std::span<const kelvra_dcm_periodic_edge> group);

// Starts a later pass: the lines marked `to_mesh`, and their peers, are reduced to one segment again.
void kelvra_dcm_remesh(kelvra_dcm& dcm);

// Cuts the lines marked `to_mesh` to size, then corrects the lines until no face's boundary crosses itself. Fails with
// VX_ERROR when the host asks to stop; the lines are then left half corrected, for no further pass.
vx_status kelvra_dcm_run(kelvra_dcm& dcm);
