// The options of the surface mesher, as the host gave them. A field is named after its option.
#pragma once

#include "process/cad_model.h"
#include "process/params.h"
#include "util/memory.h"

// A length in model units, or as a factor of the model's diagonal. Giving one sets the other to -1.
struct kelvra_length {
  double absolute = 0;
  double relative = 0;

  bool is_absolute() const { return absolute > 0; }
};

// What becomes of the input's tags, or of its required entities. With both 0 they are ignored.
struct kelvra_treatment {
  int respected = 1;
  int cleared = 0;

  bool operator==(const kelvra_treatment&) const = default;
};

enum class kelvra_updatable_mode {
  off = 0,
  on = 1,
  updated = 2,  // on, and the mesh has been updated since the last size map
};

struct kelvra_options {
  // Output and run control.
  int verbose = 0;
  int valid = 0;  // statistics lines
  bool debug = false;
  vx_string debug_directory = ".";
  int max_number_of_threads = 4;
  bool use_dravel = true;  // run the CAD preprocessing
  kelvra_updatable_mode updatable_meshing_mode = kelvra_updatable_mode::off;
  bool use_updatable_for_intersection_prevention = false;
  bool use_tessellation_on_missing_patch = false;
  bool allow_patch_independent = false;
  bool hyperpatch_processing = false;  // this session meshes one hyperpatch for another
  bool use_deprecated_memory_management = false;
  bool resilient_mode = false;
  int tight_uv_mode = 0;
  bool cad_kernel = false;  // the CAD comes from the kernel "quarn"

  // Elements.
  kelvra_element_type element_type = kelvra_element_type::triangles;
  bool local_element_types = false;  // the element-generation map decides; once on, it stays on
  int element_order = 1;             // 1 linear, 2 quadratic
  bool anisotropic = false;
  double anisotropic_ratio = 0;

  // Sizes.
  kelvra_size_mode physical_size_mode = kelvra_size_mode::none;
  kelvra_size_mode geometric_size_mode = kelvra_size_mode::none;
  kelvra_length global_physical_size;
  kelvra_length min_size;
  kelvra_length max_size;
  kelvra_length reduced_max_size;  // what the mesher aims at when max_size is forced
  bool force_max_size = false;
  double gradation = 0;
  double volume_gradation = -1;
  int gradation_iterations = 2;
  kelvra_volume_gradation_algorithm volume_gradation_algorithm = kelvra_volume_gradation_algorithm::delaunay;
  bool include_length_in_gradation = false;
  int size_computation = 0;
  double size_computation_ratio = 1;
  kelvra_length size_on_ridges;  // 0 for none
  double refined_ridges_angle = 45;  // degrees, as all angles here
  bool ridges_refinement_ovrin_scope = false;
  bool optimise_meshflow = false;
  double destructuring_coefficient = 0;

  // Geometric approximation.
  double geometric_approximation_angle_on_surface = 8;
  double geometric_approximation_angle_on_curve = 8;
  kelvra_length chordal_error;
  bool force_chordal_error = false;
  kelvra_length periodic_tolerance;

  // Proximity and intersections.
  bool use_volume_proximity = false;
  int volume_proximity_layers = 1;
  double volume_proximity_ratio = 1;
  double volume_proximity_max_cost = 1500;
  kelvra_volume_proximity_algorithm volume_proximity_algorithm = kelvra_volume_proximity_algorithm::octree;
  bool use_surface_proximity = false;
  int surface_proximity_layers = 1;
  double surface_proximity_ratio = 1;
  bool correct_surface_intersections = true;
  double surface_intersections_processing_max_cost = 15;

  // Tags and required entities.
  kelvra_treatment tags;
  kelvra_treatment required_entities;
  bool respect_geometry = true;
  int propagate_tag_on_collapse = 1;
  bool create_tag_on_collision = true;

  // Clean-up.
  bool remove_slivers = false;
  double bad_surface_element_aspect_ratio = 1000;
  bool remove_tiny_edges = false;
  bool optimise_tiny_edges = false;
  kelvra_length tiny_edge_length = {0, 1e-8};
  kelvra_length tiny_edge_optimisation_length = {0, 1e-6};
  bool tiny_edge_respect_geometry = false;
  bool tiny_edge_avoid_surface_intersections = true;

  // Quality.
  bool optimisation = true;
  int optimisation_level = 1;  // 0 low, 1 standard
  bool split_overconstrained_surface_elements = false;
  bool split_overconstrained_surface_edges = false;
  double overconstrained_surface_element_threshold_angle = 30;
  double quadrilateral_equiangle_skew = 60;
  bool avoid_triangles_near_boundary = false;
  double quadrilateral_near_boundary_equiangle_skew = 85;
  double quadrilateral_planarity_threshold_value = 72;
  bool structured_boundary_layers = false;
  bool generate_rectangle_triangles = false;
  bool preserve_manifoldness = false;
  bool optimize_thin_strips = true;

  // Second order.
  bool correct_jacobian = true;
  bool jacobian_respect_geometry = true;
  bool jacobian_split_quadrangle = true;
  bool use_absolute_jacobian = false;
  bool use_scaled_jacobian = true;
  double absolute_jacobian_threshold_value = 0;
  double scaled_jacobian_threshold_value = 0.001;
  bool use_new_quadratic_nodes_computation = false;

  // Accepted, never read.
  bool called_from_selk = false;
  bool surface_gradation_prioritize_small_edges = false;
  double max_geometric_approximation = 0;
  int force_max_geometric_approximation = 0;

  bool is_updatable() const { return updatable_meshing_mode != kelvra_updatable_mode::off; }
};
