// The settings of one run: size modes, sizes, angles, gradations and the host's size callbacks.
#pragma once

#include <cstdint>

#include "util/memory.h"
#include "util/status.h"

struct kelvra_edge_size_tree;

// A host function and its user data, which every call receives last.
template <typename... Args>
struct kelvra_callback {
  using function_type = vx_status (*)(Args..., void*);

  function_type function = nullptr;
  void* data = nullptr;

  explicit operator bool() const { return function != nullptr; }
  vx_status operator()(Args... args) const { return function(args..., data); }
};

// The host's size maps, with their core types. A size of 0 or less, or six zeros, is no answer.
struct kelvra_size_callbacks {
  using id = int32_t;

  kelvra_callback<id, double*> point_size;                                                    // 1
  kelvra_callback<id, double, double*> curve_size;                                            // 2
  kelvra_callback<id, const double*, double*> face_size;                                      // 3
  kelvra_callback<id, double*> vertex_size;                                                   // 4, updates only
  kelvra_callback<id, double*, double*, double*, double*> face_geometry;                      // 5
  kelvra_callback<id, double*, double*, double*, double*> curve_geometry;                     // 6
  kelvra_callback<const double*, double*> space_size;                                         // 7
  kelvra_callback<id, double*> vertex_metric;                                                 // 8, updates only
  kelvra_callback<const double*, double*> space_metric;                                       // 9
  kelvra_callback<id, int32_t*> curve_point_count;                                            // 10
  kelvra_callback<id, double*, double*> curve_anisotropy;                                     // 11
  kelvra_callback<id, double*, double*> point_geometry;                                       // 12
  kelvra_callback<id, const double*, double*> face_tag_size;                                  // 13, carried onto faces
  kelvra_callback<id, int32_t*, double*, double*, double*> boundary_layers;                   // 15
  kelvra_callback<id, const double*, double*> face_metric;                                    // 18
  kelvra_callback<id, double*, double*, double*, double*, double*> face_geometry_with_ratio;  // 20
  // An update that refines the run in places and keeps its sizes elsewhere: these lower the sizes that the run's own
  // modes and maps give. Set only for the repair of intersections.
  kelvra_callback<const double*, double*> refinement_size;
  kelvra_callback<const double*, double*> refinement_metric;
};

enum class kelvra_size_mode : uint32_t { none = 0, global = 1, local = 2 };
enum class kelvra_volume_proximity_algorithm : int32_t { tetra = 1, octree = 2 };
enum class kelvra_volume_gradation_algorithm : int32_t { delaunay = 1, octree = 2 };

// Lengths are in model units. Each `x_relative` is a factor of the model's diagonal, from which
// kelvra_process_finalize_sizes derives `x` when that is 0 or less.
struct kelvra_params {
  kelvra_size_mode geometric_mode = kelvra_size_mode::none;
  kelvra_size_mode physical_mode = kelvra_size_mode::none;
  bool anisotropic = false;

  double min_size = -1.0;
  double min_size_relative = 0.001;
  double max_size = 0.0;
  double max_size_relative = 0.2;
  double hard_max_size = 0.0;  // the forced maximal size, which no mesh edge may exceed; 0 for none
  double hard_max_size_relative = 0.0;
  bool respect_max_size = false;
  double physical_size = -1.0;
  double physical_size_relative = 0.01;
  double size_on_ridges = 0.0;  // 0 for none
  double size_on_ridges_relative = 0.0;
  double inverse_ratio = 0.0;   // smallest size of a metric over its largest; 0 for no limit

  double surface_angle = 8.0;  // degrees
  double curve_angle = 8.0;    // degrees
  double chordal_error = -1.0;
  double chordal_error_relative = 1.0;
  bool force_chordal_error = false;

  double gradation = 0.0;  // 0 for none
  double log_gradation = 0.0;
  double volume_gradation = 0.0;  // 0 for none
  double log_volume_gradation = 0.0;
  int gradation_iterations = 2;
  kelvra_volume_gradation_algorithm volume_gradation_algorithm = kelvra_volume_gradation_algorithm::delaunay;

  bool use_volume_proximity = false;
  int volume_proximity_layers = 1;
  double volume_proximity_ratio = 1.0;
  double volume_proximity_max_cost = 1500.0;
  kelvra_volume_proximity_algorithm volume_proximity_algorithm = kelvra_volume_proximity_algorithm::octree;
  bool use_surface_proximity = false;
  int surface_proximity_layers = 1;
  double surface_proximity_ratio = 1.0;

  double periodic_tolerance = -1.0;
  double periodic_tolerance_relative = 1e-5;

  // Quadrilateral thresholds, in radians.
  double equiangle_skew = 0.0;
  double near_boundary_equiangle_skew = 0.0;
  double planarity_threshold = 0.0;
  bool avoid_triangles_near_boundary = false;

  bool cad_thread_safe = false;
  int threads = 4;

  kelvra_size_callbacks callbacks;
  vx_unique<kelvra_edge_size_tree> edge_size_tree;  // null until built; empty when no edge has layers
  vx_vector<int> output_vertex_ids;                 // updatable mode: each table vertex's result id, or 0

  // Derived by kelvra_process_finalize_sizes.
  double curvature_step = 0.0;  // the smallest curvature that sizes take into account
  double surface_one_minus_cosine = 0.0;
  double surface_chord_factor = 0.0;  // 2 sin(surface_angle)
  double curve_chord_factor = 0.0;    // 2 sin(curve_angle)

  bool has_geometric_sizes() const { return geometric_mode != kelvra_size_mode::none; }
  bool has_physical_sizes() const { return physical_mode != kelvra_size_mode::none; }
  bool has_local_geometric_sizes() const { return geometric_mode == kelvra_size_mode::local; }
  bool has_local_physical_sizes() const { return physical_mode == kelvra_size_mode::local; }
  bool has_gradation() const { return gradation != 0.0 || volume_gradation != 0.0; }
  bool refines_in_space() const { return anisotropic ? bool(callbacks.refinement_metric) : bool(callbacks.refinement_size); }

  // True when the host prescribes metrics on faces or in space.
  bool has_host_metrics() const {
    return has_local_physical_sizes() && (callbacks.face_metric || callbacks.space_metric);
  }

  // `size` within [min_size, max_size]; the minimum prevails should the two cross.
  double clamp(double size) const { return size < min_size ? min_size : size < max_size ? size : max_size; }

  // True for a size noticeably below the maximal one.
  bool is_refined(double size) const { return size < 0.95 * max_size; }
};
