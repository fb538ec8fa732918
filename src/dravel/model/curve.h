// The curves and wires of the preprocessing model: polylines on which every repair works.
#pragma once

#include <array>
#include <memory>
#include <span>

#include "dravel/model/sides.h"
#include "util/containers.h"
#include "util/flags.h"
#include "util/handles.h"
#include "util/status.h"

struct dravel_face;
struct dravel_model;

// The index of a cell in the model's proximity grid.
using dravel_cell = int64_t;

// An end of a curve is 0 for its start and 1 for its finish; the other end is 1 - end.
inline constexpr std::array dravel_ends{0, 1};

enum class dravel_end_flag : uint32_t {
  tagged = 0x1,  // carries a tag, and tags are respected
  required = 0x2,
  corner = 0x4,
  artificial = 0x8,  // comes from cutting a curve
  attached = 0x10,   // of a wire: snapped onto a face curve
};

struct dravel_curve_end {
  int global_point = 0;  // slot in dravel_model::global_points
  int face_point = 0;    // slot in dravel_face::points; wires have none
  vx_flags<dravel_end_flag> flags;
};

struct dravel_curve_point {
  double t = 0;
  vec2 uv;
  vec3 xyz;
};

inline dravel_curve_point lerp(const dravel_curve_point& a, const dravel_curve_point& b, double fraction) {
  return {a.t + fraction * (b.t - a.t), lerp(a.uv, b.uv, fraction), lerp(a.xyz, b.xyz, fraction)};
}

struct dravel_wire_point {
  double t = 0;
  vec3 xyz;
};

template <class Point>
struct dravel_polyline {
  // Only the points from `first` to `last` count. Trims raise `first`, so it is often not 0.
  vx_vector<Point> points;
  int first = 0, last = -1;
  double xyz_length = 0;

  std::array<dravel_curve_end, 2> ends;
  int global_curve = 0;  // slot in dravel_model::global_curves, unique to this record
  int key = 0;           // that slot as first given, or minus the CAD edge's lsid: the fragments of one use share it
  vx_index_hash<dravel_cell> cells;  // where the model's proximity grid lists it

  int point_count() const { return last - first + 1; }
  std::span<Point> live_points() { return std::span(points).subspan(first, std::max(point_count(), 0)); }
  std::span<const Point> live_points() const { return std::span(points).subspan(first, std::max(point_count(), 0)); }

  // The point at an end, or `inwards` points away from it.
  int end_index(int end, int inwards = 0) const { return end == 0 ? first + inwards : last - inwards; }
  Point& at_end(int end, int inwards = 0) { return points[end_index(end, inwards)]; }
  const Point& at_end(int end, int inwards = 0) const { return points[end_index(end, inwards)]; }
};

enum class dravel_curve_flag : uint32_t {
  on_degenerated_side = 0x1,  // a closing segment along a degenerated side
  degenerated = 0x2,          // both ends are one point in space
  small = 0x4,                // shorter than the sewing tolerance
  micro = 0x8,
  removed = 0x10,
  unrecovered_end = 0x20,  // an end could not be put on the face; boxes leave the curve out
  relaxed = 0x40,          // the discretisation relaxed its precision three times or more
  uv_modified = 0x80,      // the points no longer follow the CAD edge: new ones are interpolated
  finely_marched = 0x200,  // a segment of the discretisation ended on its fineness test
  boundary = 0x40000,      // the CAD edge is not internal
  seam = 0x80000,
  required = 0x100000,
  ridge = 0x200000,
  required_discretization = 0x400000,
  closed_in_uv = 0x800000,
  internal_point = 0x40000000,  // an isolated CAD point: one point and no edge
  from_split = 0x80000000,
};

// The points from `first` to `last` of a curve come from this CAD edge.
struct dravel_curve_piece {
  vx_owned<vornix_cad_edge> edge;
  int first = 0, last = 0;
};

// The vertices that the DCAD imposes on an edge, shared by the curves that come from it.
struct dravel_required_discretization {
  vx_vector<double> abscissae;  // lengths along the imported polyline, never decreasing
  vx_vector<int> tags;
};

// One use of a CAD edge by a face, or an isolated point of that face.
struct dravel_curve : dravel_polyline<dravel_curve_point> {
  dravel_face* face = nullptr;
  int index = 0;  // in the face's curves
  int group = 0;  // slot in dravel_face::groups

  vx_owned<vornix_cad_edge> cad_edge;     // null for an internal point
  vornix_cad_point* cad_point = nullptr;  // only for an internal point
  vx_vector<dravel_curve_piece> pieces;

  std::shared_ptr<dravel_required_discretization> required;
  vornix_dcad_edge_discretization* input_discretization = nullptr;  // kept when the CAD edge is replaced
  double abscissa_min = 0, abscissa_max = 0;                        // the curve's span among the required abscissae

  double uv_length = 0;
  double max_chord_deviation = 0;  // squared, from the chord between the ends
  double filter_deviation = 0;     // squared, of the points that the discretisation dropped as collinear
  int multiplicity = 1;            // how many curves were merged into this one
  int relaxations = 0;             // how often the discretisation could not place a point
  vx_flags<dravel_curve_flag> flags;
  dravel_side_classes side_classes{};

  bool is_live() const { return flags.none(dravel_curve_flag::removed); }
  bool is_degenerated() const { return flags.any(dravel_curve_flag::degenerated); }
  bool is_internal_point() const { return flags.any(dravel_curve_flag::internal_point); }
  // Live, and more than a point in space: what the repairs in 3D work on.
  bool is_live_in_space() const { return is_live() && !is_degenerated(); }
  // Live, and part of what encloses the face.
  bool is_live_boundary() const { return is_live() && flags.any(dravel_curve_flag::boundary) && !is_internal_point(); }
};

// A CAD wire, which bounds no face.
struct dravel_wire : dravel_polyline<dravel_wire_point> {
  dravel_model* model = nullptr;
  vx_owned<vornix_cad_wire> cad_wire;
  bool has_required_discretization = false;
};

// An empty curve, not yet among the face's, with the edge (which may be null) as its one piece.
vx_unique<dravel_curve> dravel_curve_clone(dravel_face& face, vornix_cad_edge* cad_edge);

// Sets uv_length and xyz_length from the points.
void dravel_curve_lengths(dravel_curve& curve);

box2 dravel_curve_uv_box(const dravel_curve& curve);

// Makes the only piece of a curve cover its points again, after `first` or `last` moved.
inline void dravel_curve_fit_piece(dravel_curve& curve) {
  if (!curve.pieces.empty()) curve.pieces[0].first = curve.first, curve.pieces[0].last = curve.last;
}

// Drops one point and renumbers the others from 0. Fails on a curve of fewer than three points.
vx_status dravel_curve_remove_point(dravel_curve& curve, int index);

// Squared distances between the inner points of two curves and the other curve.
struct dravel_curve_gap {
  double max = 0, mean = 0;
};

// Whether two curves stay within a squared tolerance of each other. `orientation` is 1 when they run the same way.
// The mean is only set when the first curve's points are within the tolerance.
bool dravel_curve_distance_xyz(const dravel_curve& a, const dravel_curve& b, double tolerance2, int orientation,
                               dravel_curve_gap& gap);
bool dravel_curve_distance_uv(const dravel_curve& a, const dravel_curve& b, double tolerance2, int orientation,
                              dravel_curve_gap& gap);
