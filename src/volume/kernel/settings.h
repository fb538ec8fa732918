// The kernel's working settings, settled once from the user parameters by the initialisation. Lengths are in kernel
// units (scaled by the normalisation); the store's own copies live in the legacy block.
#pragma once

namespace ovrin::kernel {

// Holds a kernel's switches, sizes and angles as plain data with defaults and no checks of its
// own. Each SingleKernel has one by value, so a change in one kernel does not reach another. The
// surface topology consolidation reads the topology switches while it classifies edges and grows
// patches and chains, so they must not change during that run.
enum class MetricPropagation { InAllDirections = 0, InDirection = 1, TowardIsotropic = 2 };
enum class ElementGeneration { Regular = 0, Orthogonal = 1, Cartesian = 2 };

struct KernelSettings {
  bool reserved_switch1 = false, reserved_switch2 = false;
  bool non_original_domains_to_keep = true;
  bool internal_points = true;
  bool surface_frozen = false;
  bool wrap_enforce_cavity_extraction = true;
  bool filter_artifacts_by_volume_ratio = false;
  bool wrap_guarantee_max_hole_size_closures = false;
  bool resilient_insertion = false;
  bool anisotropic = false;
  MetricPropagation metric_propagation = MetricPropagation::InAllDirections;
  bool switch_a = false, switch_b = false;  // set by the unnamed mode
  bool hexa_target = false;
  ElementGeneration element_generation = ElementGeneration::Regular;
  bool element_specifications = false;  // an element-generation entity map holds entries, or generation is not regular
  bool components_outside = false;
  bool enforce_numerical_resolution = false;
  int surface_optimization_effort = 1;
  bool surface_optimization_density = false;
  double surface_optimization_sliver = 0.0;
  double surface_optimization_flat_angle = 3.0;
  bool reserved_flag3 = false;
  double numerical_resolution = 0.0;
  double external_gap_size = 0.0, internal_gap_size = 0.0, hole_size = 0.0;
  double wrap_optimization_effort = 1.0;
  bool wrap_avoid_external_surfaces = true;
  double wrap_avoid_external_surfaces_effort = 1.0;
  bool wrap_enforce_gap_filling = true;
  // Kept as a cosine: -0.707 is about 135 degrees, and a wider angle gives a smaller number.
  double wrap_gap_hit_angle_cos = -0.707;
  bool wrap_legacy_spikes = false;
  double wrap_penetration_depth = 0.0, wrap_minimum_penetration_depth = 0.0;
  bool wrap_preserve_surface_genus = false;
  bool wrap_smooth_surface = false;
  double wrap_smooth_surface_effort = 1.0, wrap_smooth_surface_angle = 45.0;
  double wrap_voxel_size = 0.0;
  double wrap_cost_factor_for_boundary_surface_face = 0.01;
  bool nru_extract_cavities = false;
  double nru_extract_cavities_volume_threshold = 0.0;
  double idealization_tolerance = 0.0;
  bool idealization_process_external_domain = true;
  bool idealization_regularize_internal_surfaces = true;
  double surface_min_size = 0.0, surface_max_size = 0.0;
  // A squared length is stored apart from its length, so code that changes one must update the
  // other: 0.5 goes with 0.25.
  double surface_min_edge_length = 0.0, surface_min_edge_length_sq = 0.0;
  double surface_max_edge_length = 0.0, surface_max_edge_length_sq = 0.0;
  double surface_corner_angle = 30.0, surface_ridge_angle = 30.0;
  int surface_proximity_layers = 0;
  double volume_min_size = 0.0, volume_max_size = 0.0;
  double volume_min_edge_length = 0.0, volume_min_edge_length_sq = 0.0;
  double volume_max_edge_length = 0.0, volume_max_edge_length_sq = 0.0;
  double volume_proximity_layers = 0.0;
  double volume_proximity_min_size = 0.0;
  double volume_proximity_max_distance = 0.0;
  double surface_gradation = 1.05, log_surface_gradation = 0.0;
  double chordal_error = 0.0;
  double geometric_approximation_angle = 10.0;
  double volume_gradation = 1.05, log_volume_gradation = 0.0;
  bool boundary_layer_imprinting = false;
  bool physical_surface_size = false;  // SurfaceSizeMode 0
  int reserved_integers[4] = {2, 2, 0, 4};
  bool optimization_prevent_complex_smoothing = false;
  // When false, an artificial edge is a feature only if it is also imported, a boundary or a face
  // change; face patches stop at artificial edges either way.
  bool topology_internal_missing_entities = true;
  // When false, a growing patch refuses a triangle whose edge directions would not cancel on an
  // edge the patch already has.
  bool topology_non_orientable_faces = false;
  // When false, triangles are blocked and the patch regrown from its seed until each vertex has a
  // single fan.
  bool topology_non_manifold_vertex_in_face = true;
  // When true, a disconnected fan alone no longer pins a vertex; mismatched open edges still do.
  bool topology_non_orientable_fan_without_vertex = false;
  // When false, a closed chain of 7 edges keeps its first 3, and the rest wait for a later seed.
  bool topology_closed_edges = true;
  double global_min_size = 0.0, global_max_size = 0.0;  // kernel units
};

}  // namespace ovrin::kernel
