// The options of the CAD preprocessing engine.
#pragma once

#include <cstdint>

#include "util/flags.h"
#include "util/memory.h"

// Which repairs run. Each flag is the option of that name.
enum class dravel_process_option : uint32_t {
  closed_geometry = 0x1,
  discard_input_topology = 0x2,
  discard_input_2d_topology = 0x4,
  remove_tiny_uv_edges = 0x8,
  fix_topology = 0x10,
  manifold_geometry = 0x20,
  merge_edges = 0x40,
  remove_duplicate_cad_faces = 0x80,
  remove_nano_edges = 0x100,
  process_topology = 0x200,  // when off, the run stops after converting its input
  process_3d_topology = 0x400,
  process_2d_topology = 0x800,
  discard_input_sliver_patches = 0x1000,
  process_sliver_patches_recognition = 0x2000,
  use_legacy_curvature_approximation = 0x4000,
  ignore_3d_curve_issue = 0x8000,
};

// How the repairs treat entities.
enum class dravel_entity_option : uint32_t {
  respect_tags = 0x1,
  ignore_tags = 0x2,  // stays set when "clear" follows "ignore"
  clear_tags = 0x4,
  respect_required = 0x8,
  clear_required = 0x10,
  correct_tangent_ratio = 0x20,
  relax_precision = 0x40,
  enhance_precision = 0x80,
  create_tag_on_collision = 0x100,
  propagate_tag_on_collapse = 0x200,
  // The sliver steps set one of these two while they work.
  sliver_detection = 0x400,  // uv triangulations use boundary curves only
  sliver_removal = 0x800,    // repairs touch sliver faces only, with the sliver tolerance
};

enum class dravel_run_flag : uint32_t {
  discrete_definitions = 0x1,  // the input CAD has some
  debug = 0x2,
};

enum class dravel_deformation_control { low = 0, medium = 1, high = 2 };

// A length named X_relative is a factor of the model's size, used while X is not above 0. A run settles X from it.
struct dravel_options {
  vx_flags<dravel_process_option> process_options = {dravel_process_option::discard_input_2d_topology,
                                                     dravel_process_option::remove_tiny_uv_edges,
                                                     dravel_process_option::fix_topology,
                                                     dravel_process_option::merge_edges,
                                                     dravel_process_option::remove_duplicate_cad_faces,
                                                     dravel_process_option::process_topology,
                                                     dravel_process_option::process_2d_topology};
  vx_flags<dravel_entity_option> entity_options = {
      dravel_entity_option::respect_tags, dravel_entity_option::respect_required,
      dravel_entity_option::correct_tangent_ratio, dravel_entity_option::create_tag_on_collision,
      dravel_entity_option::propagate_tag_on_collapse};
  vx_flags<dravel_run_flag> run_flags;

  // Repair.
  double eps_topo = 0.001;       // of the 3D proximity grid
  double eps_uv_local = 0.01;    // accepted, never read
  double eps_xyz_local = 0.001;  // accepted, never read
  double sewing_tolerance = 0, sewing_tolerance_relative = 0.0005;
  double sewing_tolerance_discrete = 0, sewing_tolerance_discrete_relative = 0.002;
  double tiny_edge_length = 0, tiny_edge_length_relative = 1e-5;
  double periodic_tolerance = 0, periodic_tolerance_relative = 0;
  double periodic_split_tolerance = 0, periodic_split_tolerance_relative = 0;
  double sliver_patches_tolerance = 0, sliver_patches_tolerance_relative = 0.0005;
  double eps_sliver_shape_factor = 0.001;
  bool cad_kernel = false;  // the CAD comes from the kernel "quarn"

  // A removed face can leave its tessellation behind.
  bool use_tessellation_on_missing_patch = false;
  double tessellation_chordal_error = 0, tessellation_chordal_error_relative = 1.0;

  // CADs built from meshes.
  bool compute_ridges = true;
  double ridge_angle = 45;  // degrees
  double max_size = -1, max_size_relative = 0.2;
  double input_mesh_resolution_length = 0;
  dravel_deformation_control deformation_control_level = dravel_deformation_control::low;
  int max_number_of_threads = 4;

  // Output.
  int verbosity = 1;       // of the steps: information from 5 to 70, traces at 100
  int step_verbosity = 3;  // of the driver: progress when not 0, dump notices at 10, announcements at 20
  int progress_max = 100;  // the engine's share of the host's progress bar; 0 sends no progress
  int valid = 0;           // statistics lines are sent when not 0
  bool debug = false;      // extra debug files; unlike the debug run flag, the environment cannot force it
  vx_string debug_directory = ".";

  bool has(dravel_process_option option) const { return process_options.any(option); }
  bool has(dravel_entity_option option) const { return entity_options.any(option); }
  bool has(dravel_run_flag flag) const { return run_flags.any(flag); }
  bool is_removing_slivers() const { return has(dravel_entity_option::sliver_removal); }
};

// Where the debug file `name` goes: inside the debug directory, whatever the current directory. A folder that the
// name starts with ("t/") is made there when missing, in a debug directory that exists.
vx_string dravel_debug_path(const dravel_options& options, const vx_string& name);
