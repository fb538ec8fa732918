/*
 * Turns the session's options, process parameters and host callbacks into the input of the
 * postprocessing stage, runs the stage and stores its outcome in the session. stage_input does the
 * gathering in a fixed order: flags first, then thresholds, which may take a flag back, then what
 * comes from the session itself. Both entry points go through it, so the settings handed out on
 * request are built just as those of a real run. It dereferences session.process, so a process
 * must exist before either is called.
 */
#include "api/postprocessing.h"

#include <algorithm>
#include <cmath>

#include "api/messages.h"
#include "api/session.h"
#include "dravel/session.h"
#include "postprocess/stage.h"
#include "postprocess/store.h"
#include "process/process.h"
#include "util/cad_access.h"
#include "util/option_text.h"

namespace {

using option = kelvra_mpp_option;
using state = kelvra_mpp_state;

constexpr double kPi = 3.14159265359;
// In degrees, as the option is given; the bound itself is accepted.
constexpr double kMaxOverconstrainedAngle = 90;
// Keeps the time budget from shrinking to nothing when generation was very quick.
constexpr double kMinBudgetedSeconds = 1;
// Asks for the mesh dumps without the rest of debug mode.
constexpr int kDumpVerbosity = -1;

// Pairs a bool option with the flag that mirrors it, so that a plain switch needs one table row
// and no code.
template <class Flag>
struct switch_flag {
  // The pointer takes bool fields alone. Options held as int, enum or kelvra_treatment cannot go
  // in a table and are assigned by hand in read_switches.
  bool kelvra_options::*is_on;
  Flag flag;
};

constexpr switch_flag<option> kOptionSwitches[] = {
    {&kelvra_options::optimisation, option::optimisation},
    {&kelvra_options::remove_slivers, option::remove_slivers},
    {&kelvra_options::remove_tiny_edges, option::remove_tiny_edges},
    {&kelvra_options::optimise_tiny_edges, option::optimise_tiny_edges},
    {&kelvra_options::tiny_edge_respect_geometry, option::tiny_edge_respect_geometry},
    {&kelvra_options::correct_surface_intersections, option::correct_surface_intersections},
    {&kelvra_options::split_overconstrained_surface_elements, option::split_overconstrained_elements},
    {&kelvra_options::split_overconstrained_surface_edges, option::split_overconstrained_edges},
    {&kelvra_options::tiny_edge_avoid_surface_intersections, option::tiny_edge_avoid_surface_intersections},
    {&kelvra_options::avoid_triangles_near_boundary, option::avoid_triangles_near_boundary},
    {&kelvra_options::respect_geometry, option::respect_geometry},
    {&kelvra_options::create_tag_on_collision, option::create_tag_on_collision},
    {&kelvra_options::anisotropic, option::anisotropic},
    {&kelvra_options::jacobian_split_quadrangle, option::jacobian_split_quadrangle},
    {&kelvra_options::jacobian_respect_geometry, option::jacobian_respect_geometry},
    {&kelvra_options::correct_jacobian, option::rectify_jacobian},
    {&kelvra_options::use_new_quadratic_nodes_computation, option::new_quadratic_nodes},
    {&kelvra_options::allow_patch_independent, option::allow_patch_independent},
};

// Kept apart from the table above because these flags go to flags_b, not flags_a.
constexpr switch_flag<state> kStateSwitches[] = {
    {&kelvra_options::preserve_manifoldness, state::preserve_manifoldness},
    {&kelvra_options::use_absolute_jacobian, state::absolute_jacobian},
    {&kelvra_options::use_scaled_jacobian, state::scaled_jacobian},
    {&kelvra_options::debug, state::debug},
};

// A ratio of 0 or less gives 0 instead of a division by zero: 1000 becomes 0.001, and the default
// anisotropic ratio of 0 stays 0.
double inverse_or_zero(double ratio) { return ratio > 0 ? 1 / ratio : 0; }

// A length given as 0 in model units is 0: its relative part is then the mark of a part not given.
double absolute(const kelvra_length& length, double diagonal) {
  // The max turns a negative length into 0 when no relative part was given. Otherwise the relative
  // part counts: the default {0, 1e-8} with a diagonal of 200 gives 2e-6.
  if (length.is_absolute() || length.relative == vx_length_not_given) return std::max(length.absolute, 0.0);
  return length.relative * diagonal;
}

// Assigns each flag whether the option is on or off, so no default of the settings survives for
// them. It must run before read_thresholds, or it would switch optimise_tiny_edges on again after
// that was cleared.
void read_switches(const kelvra_options& options, kelvra_mpp_settings& settings) {
  for (const auto& [is_on, flag] : kOptionSwitches) settings.flags_a.assign(flag, options.*is_on);
  for (const auto& [is_on, flag] : kStateSwitches) settings.flags_b.assign(flag, options.*is_on);
  settings.flags_a.assign(option::respect_required, options.required_entities.respected);
  settings.flags_a.assign(option::clear_required, options.required_entities.cleared);
  settings.flags_a.assign(option::respect_tags, options.tags.respected);
  settings.flags_a.assign(option::clear_tags, options.tags.cleared);
  settings.flags_a.assign(option::propagate_tag_on_collapse, options.propagate_tag_on_collapse);
  settings.flags_a.assign(option::full_quad, options.element_type == kelvra_element_type::full_quad);
  // Only the lowest bit of valid counts here: 1 and 3 ask for statistics, 0 and 2 do not.
  settings.flags_b.assign(state::statistics, options.valid % 2 != 0);
}

void read_thresholds(const kelvra_options& options, const kelvra_process& process, kelvra_mpp_settings& settings) {
  settings.element_order = options.element_order;
  settings.optimisation_level = options.optimisation_level;
  // Without the force options, the chordal error and maximum size keep the defaults of the
  // settings.
  if (options.force_chordal_error) settings.chordal_error = process.params.chordal_error;
  if (options.force_max_size) settings.max_size = process.params.hard_max_size;
  // Has to follow the forced size above, so that the square belongs to the size in use.
  settings.max_size_squared = vx_square(settings.max_size);

  settings.tiny_edge_length = absolute(options.tiny_edge_length, process.model.diagonal);
  settings.tiny_edge_optimisation_length = absolute(options.tiny_edge_optimisation_length, process.model.diagonal);
  // Compared after both lengths are in model units, since one may be given absolute and the other
  // relative. Equal lengths leave the optimisation on.
  if (settings.tiny_edge_optimisation_length < settings.tiny_edge_length) {
    settings.flags_a.clear(option::optimise_tiny_edges);
  }
  settings.inverse_aspect_ratio = inverse_or_zero(options.bad_surface_element_aspect_ratio);
  settings.inverse_anisotropic_ratio = inverse_or_zero(options.anisotropic_ratio);
  // Degrees to radians: the default 30 becomes about 0.524.
  settings.overconstrained_angle = options.overconstrained_surface_element_threshold_angle * kPi / 180;
  settings.planarity_threshold = process.params.planarity_threshold;
  settings.scaled_jacobian_threshold = options.scaled_jacobian_threshold_value;
  settings.absolute_jacobian_threshold = options.absolute_jacobian_threshold_value;
}

// The repair counts as left out if it is switched off, has no session or did not process topology.
// Only after that does the 3D topology option decide between the other two answers.
kelvra_mpp_sewing sewing_of(const kelvra_session& session) {
  const dravel_session* repair = session.dravel.get();
  if (!session.options.use_dravel || !repair || !repair->has(dravel_process_option::process_topology)) {
    return kelvra_mpp_sewing::repair_left_out;
  }
  return repair->has(dravel_process_option::process_3d_topology) ? kelvra_mpp_sewing::by_geometry
                                                                 : kelvra_mpp_sewing::not_asked;
}

// The settings receive raw pointers into the session, such as the debug log and the locator's
// data, so they must not be used after the session or that data is gone.
void connect_to_host(kelvra_session& session, kelvra_mpp_settings& settings) {
  settings.context = session.context;
  settings.message_cb = session.on_message.function;
  settings.message_data = session.on_message.data;
  settings.interrupt_cb = session.on_interrupt.function;
  settings.interrupt_data = session.on_interrupt.data;
  settings.debug_file = &session.debug_log;
  settings.timing = session.environment.timing;
  settings.verbose = session.options.verbose;
  settings.sewing = sewing_of(session);
  settings.flags_b.assign(state::input_faces_both_ways, session.preprocessed.input_faces_both_ways);
  settings.progress_start = std::floor(session.process->progress.end);
  // With the default cost of 15, a generation of 0.2 seconds counts as 1 and allows 15, while one
  // of 4 seconds allows 60. Time already spent on prevention is passed along separately.
  settings.time_budget = std::max(session.generation_seconds, kMinBudgetedSeconds) *
                         session.options.surface_intersections_processing_max_cost;
  settings.time_budget_spent = session.prevention_seconds_spent;

  // An update releases the locator's data; the elements then keep the tags of their faces.
  if (const dravel_triangle_locator& locator = session.preprocessed.triangle_locator; locator.data) {
    settings.association_cb = locator.locate;
    settings.association_data = locator.data.get();
  }
  // The flag and the map are set together, so the flag is not raised here without a map to read.
  if (session.options.local_element_types && session.active.element_generation_map) {
    settings.flags_a.set(option::element_generation_map);
    settings.element_generation_map = session.active.element_generation_map;
  }
}

kelvra_mpp_stage_input stage_input(kelvra_session& session) {
  const kelvra_options& options = session.options;
  kelvra_mpp_stage_input input;
  read_switches(options, input.settings);
  read_thresholds(options, *session.process, input.settings);
  connect_to_host(session, input.settings);
  // Unless the CAD may be called from several threads, the thread count stays at the default of
  // the settings.
  if (const kelvra_params& params = session.process->params; params.cad_thread_safe) {
    input.settings.threads = params.threads;
  }
  input.input_mesh = session.input_mesh;
  input.updatable = options.is_updatable();
  // The process knows which faces are missing.
  input.release_process = options.use_deprecated_memory_management && !options.use_tessellation_on_missing_patch;
  if (options.debug || options.verbose == kDumpVerbosity) input.debug_directory = options.debug_directory.c_str();
  input.forced_debug_directory = session.environment.dump_prefix();
  return input;
}

// The angle matters only when elements are to be split; otherwise any value passes. NaN fails both
// comparisons and is refused.
bool has_usable_overconstrained_angle(const kelvra_options& options) {
  const double angle = options.overconstrained_surface_element_threshold_angle;
  return !options.split_overconstrained_surface_elements || (angle >= 0 && angle <= kMaxOverconstrainedAngle);
}

}  // namespace

kelvra_mpp_settings kelvra_mpp_session_settings(kelvra_session& session) { return stage_input(session).settings; }

vx_status kelvra_mpp_run_stage(kelvra_session& session) {
  // Dropped before the checks, so that a failed run leaves no store from an earlier one.
  session.store.reset();
  if (!session.process) return VX_ERROR;
  if (!has_usable_overconstrained_angle(session.options)) {
    kelvra_message_send_text(session, "Unvalid argument for overconstrained element angle\n");
    return VX_ERROR;
  }

  kelvra_mpp_stage_result result;
  const vx_status outcome = kelvra_mpp_postprocess(stage_input(session), session.process, result);
  // A warning still comes with a usable result, so it skips the early exit, the result is stored,
  // and the caller gets the warning at the end.
  if (outcome != VX_WARNING) VX_TRY(outcome);
  session.store = std::move(result.store);
  session.result_mesh = std::move(result.mesh);
  // Read after the move, so the counts describe the mesh that the session now owns.
  session.result_vertex_count = vx_get(vornix_mesh_get_vertex_count, session.result_mesh.get());
  session.result_triangle_count = vx_get(vornix_mesh_get_triangle_count, session.result_mesh.get());
  return outcome;
}
