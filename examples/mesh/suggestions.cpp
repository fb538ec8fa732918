/*
 * Picks the known name closest to a misspelt one. nearest_name scores each candidate with
 * edit_distance and keeps the lowest score, under a limit that grows with the length of the name.
 * The documented names are one constant array that callers read through a span, so nothing is
 * copied and nothing is kept between calls.
 */
#include "mesh/suggestions.h"

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

namespace example {
namespace {

// The order matters only for ties, where nearest_name keeps the earlier entry.
constexpr std::string_view kOptionNames[] = {
    "element_generation",
    "element_order",
    "metric",
    "anisotropic_ratio",
    "generate_rectangle_triangles",
    "structured_boundary_layers",
    "physical_size_mode",
    "global_physical_size",
    "geometric_size_mode",
    "geometric_approximation_angle",
    "geometric_approximation_angle_on_surface",
    "geometric_approximation_angle_on_curve",
    "chordal_error",
    "force_chordal_error",
    "min_size",
    "max_size",
    "force_max_size",
    "respect_max_size",
    "gradation",
    "gradation_iterations",
    "include_length_in_gradation",
    "size_computation",
    "size_computation_ratio",
    "destructuring_coefficient",
    "volume_gradation",
    "size_on_ridges",
    "refined_ridges_angle",
    "ridges_refinement_ovrin_scope",
    "use_surface_proximity",
    "surface_proximity_layers",
    "surface_proximity_ratio",
    "use_volume_proximity",
    "volume_proximity_layers",
    "volume_proximity_ratio",
    "volume_proximity_algorithm",
    "optimise_meshflow",
    "optimisation",
    "optimisation_level",
    "correct_surface_intersections",
    "surface_intersections_processing_max_cost",
    "use_updatable_for_intersection_prevention",
    "preserve_manifoldness",
    "force_bad_surface_element_removal",
    "bad_surface_element_aspect_ratio",
    "remove_tiny_edges",
    "tiny_edge_length",
    "optimise_tiny_edges",
    "tiny_edge_optimisation_length",
    "tiny_edge_respect_geometry",
    "tiny_edge_avoid_surface_intersections",
    "respect_geometry",
    "split_overconstrained_surface_elements",
    "split_overconstrained_surface_edges",
    "overconstrained_surface_element_threshold_angle",
    "optimize_thin_strips",
    "quadrilateral_equiangle_skew",
    "avoid_triangles_near_boundary",
    "quadrilateral_near_boundary_equiangle_skew",
    "quadrilateral_planarity_threshold_value",
    "tight_uv_mode",
    "resilient_mode",
    "ridge_angle",
    "compute_ridges",
    "deformation_control_level",
    "input_mesh_resolution_length",
    "rectify_jacobian",
    "use_scaled_jacobian",
    "scaled_jacobian_threshold_value",
    "absolute_jacobian_threshold_value",
    "use_absolute_jacobian",
    "jacobian_rectification_respect_geometry",
    "jacobian_rectification_split_quadrangle",
    "use_new_quadratic_nodes_computation",
    "tags",
    "required_entities",
    "create_tag_on_collision",
    "allow_patch_independent",
    "use_dravel",
    "process_3d_topology",
    "sewing_tolerance",
    "sewing_tolerance_discrete",
    "process_2d_topology",
    "discard_input_2d_topology",
    "process_topology",
    "fix_topology",
    "ignore_3d_curve_issue",
    "discard_input_topology",
    "closed_geometry",
    "manifold_geometry",
    "merge_edges",
    "remove_duplicate_cad_faces",
    "remove_tiny_uv_edges",
    "process_sliver_patches_recognition",
    "discard_input_sliver_patches",
    "sliver_patches_tolerance",
    "eps_sliver_shape_factor",
    "periodic_tolerance",
    "use_tessellation_on_missing_patch",
    "max_number_of_threads",
    "updatable_meshing_mode",
    "use_deprecated_memory_management",
    "verbose",
    "valid",
    "debug",
    "debug_directory",
};

// Edits from one text to the other, a swap of neighbours counting as one.
size_t edit_distance(std::string_view a, std::string_view b) {
  // Rows of the distance table: entry j of row i compares the first i letters of a with the first
  // j of b. Three rows are enough, because a swap looks back two rows and no step looks further.
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  // Row 0: making j letters out of none takes j additions.
  std::iota(previous.begin(), previous.end(), 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      // The cheapest of dropping a letter of a, adding a letter of b, and keeping or changing the
      // current one.
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + change});
      // From "ab" to "ba" this takes before[0] + 1 = 1, where two changes would cost 2. The tests
      // on i and j come first, as they keep the indices from going below zero.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    // The copy leaves current at its full size, and the next pass overwrites all of it.
    before = std::exchange(previous, current);
  }
  // The last exchange moved the final row here. With an empty a it is still row 0, which gives
  // b.size().
  return previous[b.size()];
}

}  // namespace

std::span<const std::string_view> documented_option_names() { return kOptionNames; }

std::string_view nearest_name(std::string_view name, std::span<const std::string_view> candidates) {
  constexpr size_t kLettersPerEdit = 3;
  std::string_view nearest;
  // One more than the edits allowed, since the comparison below is strict: six letters start at 3
  // and accept up to 2 edits, while two letters start at 1 and accept only an exact match.
  size_t fewest = name.size() / kLettersPerEdit + 1;
  for (const std::string_view candidate : candidates) {
    if (const size_t edits = edit_distance(name, candidate); edits < fewest) {
      fewest = edits;
      nearest = candidate;
    }
  }
  return nearest;
}

}  // namespace example
