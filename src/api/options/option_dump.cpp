/*
 * Writes the options of a session as messages, one line of label and value each. Verbosity comes
 * first, then a list looked up in the mesher's own option table, then a list asked of the
 * session's preprocessing engine. Values are fetched by name during the dump, and one that the
 * table cannot give prints as empty text instead of stopping it.
 */
#include "api/messages.h"
#include "api/options/option_table.h"
#include "api/session.h"
#include "dravel/session.h"

namespace {

struct dumped_option {
  // Left implicit so that the lists below can hold plain strings, whose label is then the name
  // itself.
  constexpr dumped_option(const char* name) : name(name), label(name) {}
  constexpr dumped_option(const char* name, const char* label) : name(name), label(label) {}

  const char* name;
  const char* label;
};

// The lines come out in this order. An option added to the option table is not dumped until it is
// named here. Whether the host may read an option is not checked: size_computation is write-only,
// yet printed.
constexpr dumped_option kMesherOptions[] = {
    "element_generation",
    "debug_directory",
    "metric",
    "anisotropic_ratio",
    "geometric_size_mode",
    "geometric_approximation_angle",
    "chordal_error",
    "physical_size_mode",
    "global_physical_size",
    "max_size",
    "min_size",
    "respect_max_size",
    "tags",
    "required_entities",
    "force_bad_surface_element_removal",
    "bad_surface_element_aspect_ratio",
    "size_computation",
    "size_computation_ratio",
    "remove_tiny_edges",
    "optimise_tiny_edges",
    "tiny_edge_length",
    "tiny_edge_optimisation_length",
    "tiny_edge_respect_geometry",
    "tiny_edge_avoid_surface_intersections",
    "optimisation",
    "split_overconstrained_surface_elements",
    "split_overconstrained_surface_edges",
    "overconstrained_surface_element_threshold_angle",
    "create_tag_on_collision",
    "element_order",
    "rectify_jacobian",
    "jacobian_rectification_respect_geometry",
    "jacobian_rectification_split_quadrangle",
    "use_absolute_jacobian",
    "use_scaled_jacobian",
    "absolute_jacobian_threshold_value",
    "scaled_jacobian_threshold_value",
    "periodic_tolerance",
    "volume_proximity_layers",
    "use_volume_proximity",
    "use_surface_proximity",
    "surface_proximity_layers",
    "correct_surface_intersections",
    "surface_intersections_processing_max_cost",
    "max_number_of_threads",
    "gradation",
    "volume_gradation",
    "quadrilateral_equiangle_skew",
    "avoid_triangles_near_boundary",
    "quadrilateral_near_boundary_equiangle_skew",
    "allow_patch_independent",
    "updatable_meshing_mode",
    {"preserve_manifoldness", "unknown 1"},
    "optimise_meshflow",
    "use_dravel",
};

// These must be asked of the engine: the mesher's table also lists sewing_tolerance, for one, but
// without a getter, so it would give an empty text.
constexpr dumped_option kPreprocessingOptions[] = {
    "closed_geometry",
    "manifold_geometry",
    "discard_input_topology",
    "process_3d_topology",
    "sewing_tolerance",
    "sewing_tolerance_discrete",
    "merge_edges",
    "discard_input_2d_topology",
    "remove_tiny_uv_edges",
    "discard_input_sliver_patches",
    "process_sliver_patches_recognition",
    "sliver_patches_tolerance",
    {"eps_sliver_shape_factor", "h_essf"},
};

}  // namespace

void kelvra_option_dump(kelvra_session& session) {
  kelvra_say(session, "\n\n Dumping VX-Kelvra options : \n\n");
  kelvra_say(session, "verbose : %lf\n", static_cast<double>(session.options.verbose));
  for (const auto& [name, label] : kMesherOptions) {
    kelvra_say(session, "%s : %s\n", label, kelvra_option_text(session.options, name));
  }
  for (const auto& [name, label] : kPreprocessingOptions) {
    // Without an engine the labels are still printed, each with an empty value.
    kelvra_say(session, "%s : %s\n", label, session.dravel ? dravel_session_option_text(*session.dravel, name) : "");
  }
  kelvra_say(session, "\n\n Dumping VX-Kelvra options ended. \n\n");
}
