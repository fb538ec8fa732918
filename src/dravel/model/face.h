// A face of the preprocessing model, with its own topology: which curve ends meet in its parametric domain.
#pragma once

#include <optional>

#include "dravel/model/class_table.h"
#include "dravel/model/curve.h"
#include "util/cad_access.h"
#include "util/grid.h"
#include "util/walk.h"

struct dravel_d2d;

enum class dravel_face_point_flag : uint32_t {
  dissociation_blocked = 0x1,  // the only flag that merges carry over
  merged_as_nearest = 0x200,   // merged with its mutual nearest end
};

// A point of the parametric domain where curves end.
struct dravel_face_point {
  int id = 0;
  vx_int_array members;
  vx_int_array curves;  // global curve slots, once per end: a closed curve is listed twice, and removed ones stay
  int curve_count = 0;  // live curve ends
  int split_group = 0;  // shared by the two points into which a seam point was separated; 0 is none
  vx_flags<dravel_face_point_flag> flags;
  dravel_side_classes side_classes{};

  void absorb(const dravel_face_point& other);
};

// Curves that are connected through face points.
struct dravel_face_curve_group {
  int id = 0;
  vx_int_array members;
  dravel_side_classes side_classes{};  // the highest among its curves and their ends

  void absorb(const dravel_face_curve_group& other) { dravel_raise_side_classes(side_classes, other.side_classes); }
};

enum class dravel_face_flag : uint32_t {
  removed = 0x1,
  unrecovered_end = 0x2,  // a curve's end could not be put on the face
  domain_closed = 0x4,
  rescaled = 0x8,  // reparametrised to even out its tangents
  edges_oriented = 0x10,
  orientation_reversed = 0x40,
  sliver = 0x80,
};

enum class dravel_degenerated_path : uint8_t {
  none = 0,
  reached = 1,  // the face's uv box reaches a degenerated side
  cut = 2,      // a curve's run along that side was cut off
};

struct dravel_face_plane {
  static constexpr double kUnknown = -1;

  vx_unique<dravel_d2d> uv_triangulation;  // made on demand
  double deviation = kUnknown;             // of the surface from a plane; infinite when it cannot be evaluated
};

struct dravel_face {
  dravel_model* model = nullptr;
  vx_owned<vornix_cad_face> cad_face;
  int number = 0;  // position in the model, from 1
  vx_flags<dravel_face_flag> flags;

  // Edges, then isolated points, then what the repairs append. Removed curves stay.
  vx_vector<vx_unique<dravel_curve>> curves;

  box3 box;
  double diagonal = 0;
  box2 uv_box;
  vec2 uv_extent;  // of uv_box, except that a very thin one is raised: the scales of the uv tolerances
  double uv_diagonal = 0;

  box2 range{{}, {}};  // of the surface's parameters, as the repairs correct it
  vec2 scale{1, 1};    // applied to uv by the reparametrisations

  std::array<bool, 2> hidden_periodicity{};  // by axis
  std::array<bool, 4> degenerated_surface_sides{};
  std::array<dravel_degenerated_path, 4> degenerated_path_sides{};

  dravel_class_table<dravel_face_point> points;
  vx_int_map uv_extremity_ids;  // point slot -> the CAD edge's uv extremity id
  int split_group_count = 0;
  dravel_class_table<dravel_face_curve_group> groups;

  std::optional<vx_grid2d> uv_grid;  // of global curve slots; only while a face with many curves is repaired
  dravel_face_plane plane;
  vx_int_array merged_faces;  // the numbers of the faces removed as its duplicates

  bool is_live() const { return flags.none(dravel_face_flag::removed); }
  bool has_degenerated_path() const { return degenerated_path_sides != decltype(degenerated_path_sides){}; }

  // These walks also visit the curves that the loop's body appends.
  auto all_curves() const { return vx_each(curves); }
  auto live_curves() const { return vx_each<&dravel_curve::is_live>(curves); }
  auto live_curves_in_space() const { return vx_each<&dravel_curve::is_live_in_space>(curves); }
  auto boundary_curves() const { return vx_each<&dravel_curve::is_live_boundary>(curves); }

  vx_status surface(vec2 uv, vec3& xyz) const { return vx_surface_point(cad_face.get(), uv, xyz); }
  vx_periodicity periodicity() const { return vx_surface_periodicity(cad_face.get()); }
};

// Hands a curve over to its face and sets its index.
dravel_curve& dravel_face_append_curve(dravel_face& face, vx_unique<dravel_curve> curve);

// Sets the uv box with its diagonal and extents.
void dravel_face_set_uv_box(dravel_face& face, const box2& box);
// The same, from the points of the live curves.
void dravel_face_uv_box_update(dravel_face& face);

// Whether the face has boundary curves, and each of their ends meets another.
bool dravel_face_domain_is_closed(const dravel_face& face);

// ---- Face points ----

// The entry at an end of a curve.
inline dravel_face_point& dravel_face_point_at(const dravel_curve& curve, int end) {
  return curve.face->points[curve.ends[end].face_point];
}

// Gives each curve end a point of its own.
void dravel_face_points_build(dravel_face& face);

// A new slot for one end of the curve, which must have its global curve. The caller stores it in that end.
int dravel_face_point_new(const dravel_curve& curve);

// Separates an end of the curve from the others at its point. Answers the id of the point left behind, 0 when the end
// was alone.
int dravel_face_point_detach(const dravel_curve& curve, int slot);

// Answers the number of slots moved, 0 when the two were one point already.
inline int dravel_face_points_merge(dravel_face& face, int a, int b) { return face.points.merge(a, b); }

// Whether two points were made by separating one.
bool dravel_face_points_same_split(const dravel_face& face, int a, int b);

// Marks two points as made by separating one.
inline void dravel_face_points_mark_split(dravel_face& face, int a, int b) {
  face.points[a].split_group = face.points[b].split_group = ++face.split_group_count;
}

// The live boundary curves among those of a point; a closed one counts twice.
int dravel_face_point_boundary_count(const dravel_face& face, int slot);

// ---- Curve groups ----

// Puts each curve in a group of its own.
void dravel_face_curve_groups_build(dravel_face& face);
// Builds the groups anew and joins those of live curves that share a point.
void dravel_face_curve_groups_connect(dravel_face& face);
