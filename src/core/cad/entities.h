// The records behind the handles of a CAD.
//
// A derived entity refers to its source and an edge to its face, so whatever is still referenced can be evaluated,
// whichever model has been deleted. The `attributes` bases are what a copy takes by assignment.
#pragma once

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>

#include "core/cad/polyline.h"
#include "core/context.h"
#include "core/declarations.h"
#include "vornix/cad.h"

// new uv = scale * old uv + shift
struct core_affine_map {
  vec2 scale{1, 1};
  vec2 shift;

  // None when the map cannot be inverted.
  static std::optional<core_affine_map> load(const double* scale, const double* shift) {
    if (!scale || !shift || scale[0] == 0 || scale[1] == 0) return std::nullopt;
    const core_affine_map map{vec2::load(scale), vec2::load(shift)};
    return is_finite(map.scale) && is_finite(map.shift) ? std::optional(map) : std::nullopt;
  }
  vec2 stretch(vec2 d) const { return {scale.x * d.x, scale.y * d.y}; }
  vec2 apply(vec2 uv) const { return stretch(uv) + shift; }
  vec2 invert(vec2 uv) const { return {(uv.x - shift.x) / scale.x, (uv.y - shift.y) / scale.y}; }
};

// The sole owner of a part that few records have, held apart from them: one pointer wide, where vx_unique also holds
// how to delete a type that may be incomplete.
struct core_part_delete {
  template <class T>
  void operator()(T* part) const {
    vx_delete(part);
  }
};
template <class T>
using core_part = std::unique_ptr<T, core_part_delete>;

template <class T, class... Args>
core_part<T> core_make_part(Args&&... args) {
  return core_part<T>(vx_new<T>(std::forward<Args>(args)...));
}

// The ids of the entities that one was made from. Nearly always there is one, which is held in place: a model of many
// small faces would otherwise give each of its records a block of its own for it.
class core_id_list {
 public:
  core_id_list() = default;
  core_id_list(std::initializer_list<int32_t> ids) {
    for (const int32_t id : ids) push_back(id);
  }

  size_t size() const { return has_first_ + more_.size(); }
  int32_t operator[](size_t index) const { return index == 0 ? first_ : more_[index - 1]; }
  void push_back(int32_t id) {
    if (has_first_) {
      more_.push_back(id);
    } else {
      first_ = id;
      has_first_ = true;
    }
  }
  void clear() {
    has_first_ = false;
    more_.clear();
  }

 private:
  int32_t first_ = 0;
  bool has_first_ = false;
  vx_vector<int32_t> more_;  // after the first
};

struct core_identity {
  int id = 0;
  int uid = 0;
  int tag = 0;
  core_id_list original_ids;
  bool from_tesselation = false;

  void identify(int first_id) {
    id = uid = first_id;
    original_ids = {first_id};
  }
};

// One value for each end of a curve.
using core_ends = std::array<int, 2>;

// What edges and wires share.
struct core_curve_attributes : core_identity {
  int sid = 0;
  double tmin = 0;
  double tmax = 0;
  core_callback<vornix_curve_fn> curve;
  core_polyline support;
  core_ends extremities{};
  core_ends end_tags{};
  core_ends required_ends{};
  core_ends corner_ends{};
  core_ends artificial_ends{};
};

struct core_edge_attributes : core_curve_attributes {
  int lsid = 0;
  int properties = 0;
  int orientation = VORNIX_ORIENTATION_UNKNOWN;
  int coorientation = VORNIX_ORIENTATION_UNKNOWN;
  int wdef = VORNIX_WDEF_UV_CURVE;
  bool degenerated = false;
  core_ends uv_extremities{};
  core_callback<vornix_curve3d_fn> curve3d;
  vx_vector<int32_t> discrete_vertices;
};

struct vornix_cad_edge : core_edge_attributes {
  // Where a point of a polyline lies on the edge that it was taken from.
  struct origin {
    core_ref<vornix_cad_edge> edge;
    double t = 0;
  };

  std::atomic<int> references = 0;
  bool attached = false;
  bool is_polyline = false;  // the curves read this record's support
  core_ref<vornix_cad_face> face;
  core_ref<vornix_cad_edge> source;        // of a copy or an affine edge
  core_part<core_affine_map> affine;       // from the uv of the source
  vx_vector<origin> origins;               // none, or one per support point
  core_part<std::array<vec2, 2>> segment;  // the ends of a straight edge
};

struct core_wire_attributes : core_curve_attributes {
  vornix_mesh* discrete_mesh = nullptr;
};

struct vornix_cad_wire : core_wire_attributes {
  std::atomic<int> references = 0;
  bool attached = false;
  core_ref<vornix_cad_wire> source;  // of a copy
};

struct vornix_cad_point {
  int id = 0;
  vec2 uv;
  int tag = 0;
  bool corner = false;
  int discrete_vertex = 0;
};

inline constexpr box2 core_unbounded_range{vec2::filled(-vx_infinity), vec2::filled(vx_infinity)};

struct core_face_attributes : core_identity {
  core_callback<vornix_surface_fn> surface;
  core_callback<vornix_tessellator_fn> tessellator;
  int properties = 0;
  int orientation = VORNIX_ORIENTATION_FORWARD;
  std::array<int, 2> subdomains{};
  box2 range = core_unbounded_range;

  bool periodicity_declared = false;
  std::array<bool, 2> periodic{};
  vec2 periods;

  bool imposed = false;
  vornix_mesh* discrete_uv_mesh = nullptr;
  vornix_mesh* discrete_mesh = nullptr;
  vx_vector<int32_t> host_vertex_numbers;
  vx_vector<int32_t> host_triangle_numbers;
};

struct vornix_cad_face : core_face_attributes {
  std::atomic<int> references = 0;
  // The references held by callers and by the model. A face and its edges refer to each other: the last holder to leave
  // empties `edges`, which breaks the cycle.
  std::atomic<int> holders = 0;
  vornix_cad* cad = nullptr;
  vx_vector<core_ref<vornix_cad_edge>> edges;
  vx_vector<vx_unique<vornix_cad_point>> points;

  vornix_clone_fn clone_data = nullptr;
  vornix_delete_fn delete_data = nullptr;
  vornix_translator_fn translator = nullptr;
  core_ref<vornix_cad_face> source;   // of a copy or an affine face
  core_part<core_affine_map> affine;  // from the uv of the source

  ~vornix_cad_face() {
    if (delete_data) delete_data(surface.data);
  }
};

struct vornix_cad_vertex {
  int id = 0;
  int uid = 0;
  vec3 xyz;
};

struct vornix_cad_polygonal_face {
  static constexpr int max_sides = 4;
  using values = std::array<int32_t, max_sides>;

  int id = 0;
  int side_count = 0;
  int tag = 0;
  std::array<double, 3 * max_sides> xyz{};
  values point_ids{}, point_tags{}, required_points{}, corner_points{};
  values edge_ids{}, edge_tags{}, required_edges{};
};

// A periodic pair, seen from one of its two entities. Carriers are the faces of two edges, or the edges of two points.
struct core_periodic_link {
  int other = 0;
  int own_carrier = 0;
  int other_carrier = 0;
  int orientation = VORNIX_ORIENTATION_UNKNOWN;

  bool operator==(const core_periodic_link&) const = default;
};
using core_periodic_links = core_lookup<int, vx_vector<core_periodic_link>>;

struct core_face_release {
  void operator()(vornix_cad_face* face) const {
    face->cad = nullptr;
    vornix_cad_face_delete(face);
  }
};

struct vornix_cad : core_attached {
  bool thread_safe = false;
  core_tag_system tag_system;
  vx_vector<std::unique_ptr<vornix_cad_face, core_face_release>> faces;
  vx_vector<core_ref<vornix_cad_wire>> wires;
  vx_vector<vx_unique<vornix_cad_polygonal_face>> polygonal_faces;
  core_lookup<int, vornix_cad_vertex> vertices;

  core_periodic_links face_links, edge_links, point_links;
  core_periodicities face_periodicities, edge_periodicities;

  // Guards what sessions that share the model compute on demand: supports, and the index below.
  std::mutex lock;
  // For each edge id, the use from which unset coorientations are derived. Empty when out of date.
  core_lookup<int, const vornix_cad_edge*> reference_uses;

  void forget_reference_uses() {
    if (!reference_uses.empty()) reference_uses.clear();
  }
};

inline bool core_is_orientation(int value) {
  return value == VORNIX_ORIENTATION_FORWARD || value == VORNIX_ORIENTATION_REVERSED;
}

// What the edge setters accept: readers test for +1 and -1, so any other value would read as a third direction.
inline bool core_is_orientation_or_unknown(int value) {
  return value == VORNIX_ORIENTATION_UNKNOWN || core_is_orientation(value);
}

inline bool core_is_range(double tmin, double tmax) {
  return std::isfinite(tmin) && std::isfinite(tmax) && tmin <= tmax;
}

// The position of an edge in space: on its 3D curve when it has one, else on its face.
vx_status core_edge_sample(const vornix_cad_edge& edge, core_sample& sample);
