// From the options of a session to the settings of a run. Relative sizes stay relative until the model is known.
#include <algorithm>
#include <cmath>
#include <utility>

#include "api/messages.h"
#include "api/run/run.h"
#include "api/session.h"
#include "process/process.h"

namespace {

// `relative` arrives holding the default.
void apply_length(const kelvra_length& given, double& absolute, double& relative) {
  absolute = given.is_absolute() ? given.absolute : -1.0;
  if (!given.is_absolute() && given.relative != 0) relative = given.relative;
}

// A forced maximum is a bound on the edges, and the size aimed at is reduced to keep under it.
void apply_max_size(const kelvra_options& options, kelvra_params& params) {
  const kelvra_length& given = options.max_size;
  const bool forced = options.force_max_size;
  params.respect_max_size = forced;
  if (given.is_absolute()) {
    params.max_size = forced ? options.reduced_max_size.absolute : given.absolute;
    params.hard_max_size = forced ? given.absolute : 0;
  } else if (given.relative > 0) {
    params.max_size_relative = forced ? options.reduced_max_size.relative : given.relative;
    params.hard_max_size_relative = forced ? given.relative : 0;
  }
}

void apply_sizes(const kelvra_options& options, kelvra_params& params) {
  constexpr double kAnisotropicMinSize = 1e-5;
  params.physical_mode = options.physical_size_mode;
  params.geometric_mode = options.geometric_size_mode;
  params.anisotropic = options.anisotropic;
  if (options.anisotropic) params.min_size_relative = kAnisotropicMinSize;
  apply_length(options.min_size, params.min_size, params.min_size_relative);
  apply_max_size(options, params);
  apply_length(options.global_physical_size, params.physical_size, params.physical_size_relative);
  const kelvra_length& ridges = options.size_on_ridges;
  apply_length({ridges.absolute, std::max(ridges.relative, 0.0)}, params.size_on_ridges, params.size_on_ridges_relative);

  const double ratio = std::max(options.anisotropic_ratio, 0.0);
  params.inverse_ratio = ratio > 1 ? 1 / ratio : ratio;
}

void apply_approximation(const kelvra_options& options, kelvra_params& params) {
  params.surface_angle = options.geometric_approximation_angle_on_surface;
  params.curve_angle = options.geometric_approximation_angle_on_curve;
  apply_length(options.chordal_error, params.chordal_error, params.chordal_error_relative);
  params.force_chordal_error = options.force_chordal_error;

  const kelvra_length& periodic = options.periodic_tolerance;
  apply_length({periodic.absolute, std::max(periodic.relative, 0.0)}, params.periodic_tolerance,
               params.periodic_tolerance_relative);
}

bool is_gradation(double value) { return value >= 1 && value < 1e30; }

void set_gradation(kelvra_params& params, double gradation) {
  params.gradation = gradation;
  params.log_gradation = std::log(gradation);
}

void apply_gradation(const kelvra_options& options, kelvra_params& params) {
  // The volume gradation runs within the surface one, which this value makes harmless.
  constexpr double kLooseGradation = 20;
  if (is_gradation(options.gradation)) set_gradation(params, options.gradation);
  if (is_gradation(options.volume_gradation)) {
    params.volume_gradation = options.volume_gradation;
    params.log_volume_gradation = std::log(options.volume_gradation);
    if (params.gradation == 0) set_gradation(params, kLooseGradation);
  }
  params.gradation_iterations = options.gradation_iterations;
  params.volume_gradation_algorithm = options.volume_gradation_algorithm;
}

// Meshflow brings its own sizing: anisotropic, geometric, and bounded by the physical size.
void apply_meshflow(kelvra_session& session, kelvra_process& process) {
  constexpr double kAngle = 40, kGradation = 2, kRelativeMaxSize = 0.01;
  kelvra_options& options = session.options;
  if (options.optimise_meshflow && options.element_type == kelvra_element_type::triangles) {
    kelvra_message_send_text(session, "Ignoring meshflow optimisation because of non compatible element type\n");
    options.optimise_meshflow = false;
  }
  process.meshflow = options.optimise_meshflow;
  if (!process.meshflow) return;

  kelvra_params& params = process.params;
  params.anisotropic = options.anisotropic = true;
  params.surface_angle = params.curve_angle = kAngle;
  set_gradation(params, kGradation);
  params.gradation_iterations = 1;
  params.geometric_mode = kelvra_size_mode::global;
  params.physical_mode = kelvra_size_mode::none;
  params.max_size_relative = kRelativeMaxSize;
  apply_length(options.global_physical_size, params.max_size, params.max_size_relative);
}

void apply_proximity(const kelvra_options& options, kelvra_params& params) {
  // Proximity is measured by the gradation passes, so it needs a gradation.
  constexpr double kProximityGradation = 1.3;
  params.use_volume_proximity = options.use_volume_proximity;
  params.volume_proximity_layers = options.volume_proximity_layers;
  params.volume_proximity_ratio = options.volume_proximity_ratio;
  params.volume_proximity_max_cost = options.volume_proximity_max_cost;
  params.volume_proximity_algorithm = options.volume_proximity_algorithm;
  params.use_surface_proximity = options.use_surface_proximity;
  params.surface_proximity_layers = options.surface_proximity_layers;
  params.surface_proximity_ratio = options.surface_proximity_ratio;
  if ((params.use_surface_proximity || params.use_volume_proximity) && params.gradation == 0) {
    set_gradation(params, kProximityGradation);
  }
}

vx_status apply_threads(const kelvra_session& session, kelvra_params& params) {
  int32_t thread_safe = 0;
  VX_TRY(vornix_cad_get_thread_safety(session.active.cad, &thread_safe));
  params.cad_thread_safe = thread_safe != 0;
  params.threads = session.options.max_number_of_threads;
  return VX_OK;
}

void apply_callbacks(const kelvra_session& session, kelvra_process& process) {
  process.on_message = session.on_message;
  process.on_interrupt = session.on_interrupt;
  process.on_start_thread = session.on_start_thread;
  process.on_stop_thread = session.on_stop_thread;
  process.params.callbacks = session.active.size_callbacks;
}

// The generation loop fills the part of the progress bar that preprocessing and post-processing leave.
void apply_output(kelvra_session& session, kelvra_process& process) {
  const kelvra_options& options = session.options;
  process.verbosity = options.verbose;
  process.timing = session.environment.timing;
  process.debug = options.debug;
  process.debug_directory = options.debug_directory;
  process.debug_log = &session.debug_log;
  process.progress.start = options.use_dravel ? 6 : 0;
  process.progress.end = options.correct_surface_intersections ? 80 : 95;
}

void apply_switches(const kelvra_session& session, kelvra_process& process) {
  using enum kelvra_process_flag;
  const kelvra_options& options = session.options;
  const std::pair<kelvra_process_flag, bool> switches[] = {
      {correct_surface_intersections, options.correct_surface_intersections},
      {optimize_thin_strips, options.optimize_thin_strips},
      {statistics, options.valid & 1},
      {local_element_types, options.local_element_types},
      {size_computation, options.size_computation & 1},
      {include_length_in_gradation, options.include_length_in_gradation},
      {optimisation, options.optimisation},
      {allow_patch_independent, options.allow_patch_independent},
      {resilient_mode, options.resilient_mode},
      {quadratic_input, session.preprocessed.quadratic_input},
      {structured_boundary_layers, options.structured_boundary_layers},
      {generate_rectangle_triangles, options.generate_rectangle_triangles},
      {preserve_manifoldness, options.preserve_manifoldness},
      {scoped_ridge_refinement, options.ridges_refinement_ovrin_scope},
      {progress_messages, true},
  };
  for (const auto& [flag, on] : switches) process.flags.assign(flag, on);
}

void apply_face_meshing(const kelvra_session& session, kelvra_process& process) {
  const kelvra_options& options = session.options;
  process.element_type = options.element_type;
  if (options.local_element_types) process.element_generation_map = session.active.element_generation_map;
  process.optimisation_level = options.optimisation_level;
  process.tight_uv_mode = options.tight_uv_mode & 3;
  process.size_computation_ratio = options.size_computation_ratio;
  process.refined_ridges_angle = options.refined_ridges_angle;
  if (!process.params.has_geometric_sizes() && !process.params.anisotropic) {
    process.destructuring_coefficient = options.destructuring_coefficient;
  }
}

vx_status apply_quadrilateral_thresholds(kelvra_session& session, kelvra_params& params) {
  struct threshold {
    double degrees;
    double largest;
    double& radians;
    const char* refusal;
  };
  constexpr double kPi = 3.14159265359;
  constexpr const char* kBadSkew = "Unvalid argument for quadrilateral equiangle skew\n";
  constexpr const char* kBadPlanarity = "Unvalid argument for quadrilateral planarity threshold value \n";

  const kelvra_options& options = session.options;
  params.avoid_triangles_near_boundary = options.avoid_triangles_near_boundary;
  const threshold thresholds[] = {
      {options.quadrilateral_equiangle_skew, 90, params.equiangle_skew, kBadSkew},
      {options.quadrilateral_near_boundary_equiangle_skew, 90, params.near_boundary_equiangle_skew, kBadSkew},
      {options.quadrilateral_planarity_threshold_value, 180, params.planarity_threshold, kBadPlanarity},
  };
  for (const threshold& t : thresholds) {
    if (t.degrees < 0 || t.degrees > t.largest) {
      kelvra_message_send_text(session, t.refusal);
      return VX_ERROR;
    }
    t.radians = t.degrees * kPi / 180;
  }
  return VX_OK;
}

// Sizes are read in the local physical mode with an isotropic metric, metrics and anisotropy along curves in that mode
// with an anisotropic one, boundary layers there when either a metric or the layers' rows are made of them,
// approximations in the local geometric mode, counts of points in either local mode.
struct size_map_use {
  int type;
  bool given;
  bool read;
};

// Maps on mesh vertices or on tags that the repair carries onto its CAD as maps of another type, read as those are.
struct carried_map {
  int type;
  int as;
};
constexpr carried_map kCarriedMaps[] = {
    {VORNIX_SIZEMAP_VERTEX_SIZE, VORNIX_SIZEMAP_FACE_SIZE},
    {VORNIX_SIZEMAP_VERTEX_METRIC, VORNIX_SIZEMAP_FACE_METRIC},
    {VORNIX_SIZEMAP_SURFACE_TAG_SIZE, VORNIX_SIZEMAP_SURFACE_TAG_SIZE},
    {VORNIX_SIZEMAP_SURFACE_TAG_APPROXIMATION, VORNIX_SIZEMAP_FACE_APPROXIMATION},
    {VORNIX_SIZEMAP_LINE_TAG_SIZE, VORNIX_SIZEMAP_CURVE_SIZE},
    {VORNIX_SIZEMAP_LINE_TAG_APPROXIMATION, VORNIX_SIZEMAP_CURVE_APPROXIMATION},
};

// A host that gave a map expects it to be used: one that the run's size modes leave out is said, with the type that
// the host gave it.
void say_unread_size_maps(kelvra_session& session, const kelvra_process& process) {
  const kelvra_params& params = process.params;
  const kelvra_size_callbacks& c = session.host.size_callbacks;
  const bool local = params.has_local_physical_sizes(), approximations = params.has_local_geometric_sizes();
  const bool sizes = local && !params.anisotropic, metrics = local && params.anisotropic;
  const bool layers = metrics || (local && process.flags.any(kelvra_process_flag::structured_boundary_layers));
  vx_vector<size_map_use> uses = {
      {VORNIX_SIZEMAP_POINT_SIZE, bool(c.point_size), sizes},
      {VORNIX_SIZEMAP_CURVE_SIZE, bool(c.curve_size), sizes},
      {VORNIX_SIZEMAP_FACE_SIZE, bool(c.face_size), sizes},
      {VORNIX_SIZEMAP_FACE_APPROXIMATION, bool(c.face_geometry), approximations},
      {VORNIX_SIZEMAP_CURVE_APPROXIMATION, bool(c.curve_geometry), approximations},
      {VORNIX_SIZEMAP_SPACE_SIZE, bool(c.space_size), sizes},
      {VORNIX_SIZEMAP_SPACE_METRIC, bool(c.space_metric), metrics},
      {VORNIX_SIZEMAP_CURVE_POINT_COUNT, bool(c.curve_point_count), local || approximations},
      {VORNIX_SIZEMAP_CURVE_ANISOTROPY, bool(c.curve_anisotropy), metrics},
      {VORNIX_SIZEMAP_POINT_APPROXIMATION, bool(c.point_geometry), approximations},
      {VORNIX_SIZEMAP_BOUNDARY_LAYERS, bool(c.boundary_layers), layers},
      {VORNIX_SIZEMAP_FACE_METRIC, bool(c.face_metric), metrics},
      {VORNIX_SIZEMAP_FACE_APPROXIMATION_RATIO, bool(c.face_geometry_with_ratio), approximations},
  };
  // Only a map that the repair has carried has a callback; it is read as the map it became.
  const auto read_as = [&](int type) {
    for (const size_map_use& use : uses) {
      if (use.type == type) return use.read;
    }
    return sizes;  // sizes by surface tag
  };
  for (const carried_map& map : kCarriedMaps) {
    const vornix_sizemap* given = session.host.size_maps[map.type];
    const vornix_sizemap* became = session.active.size_maps[map.as];
    const bool carried = became && became != session.host.size_maps[map.as];
    if (given) uses.push_back({map.type, true, carried && read_as(map.as)});
  }
  std::ranges::stable_sort(uses, {}, &size_map_use::type);
  vx_vector<int32_t> unread;
  vx_string types;
  for (const size_map_use& use : uses) {
    if (!use.given || use.read) continue;
    types += vx_format(unread.empty() ? "%ld" : ", %ld", use.type);
    unread.push_back(use.type);
  }
  if (unread.empty()) return;
  const bool one = unread.size() == 1;
  const vx_string text = vx_format(
      "Warning : the size %s %s %s left out, as the size modes and the metric do not read %s: sizes are read with "
      "physical_size_mode=local and metric=isotropic, metrics and anisotropy along curves with "
      "physical_size_mode=local and metric=anisotropic, boundary layers with physical_size_mode=local and either "
      "metric=anisotropic or structured_boundary_layers, approximations with geometric_size_mode=local, counts of "
      "points with either mode local\n",
      one ? "map of type" : "maps of types", types, one ? "is" : "are", one ? "it" : "them");
  kelvra_message_send(session, kelvra_message_code::size_maps_unread, unread, {}, text.c_str());
}

}  // namespace

vx_status kelvra_option_apply_to_process(kelvra_session& session, kelvra_process& process) {
  kelvra_params& params = process.params;
  apply_callbacks(session, process);
  apply_sizes(session.options, params);
  apply_approximation(session.options, params);
  apply_gradation(session.options, params);
  apply_meshflow(session, process);
  apply_proximity(session.options, params);
  VX_TRY(apply_threads(session, params));
  apply_output(session, process);
  apply_switches(session, process);
  apply_face_meshing(session, process);
  say_unread_size_maps(session, process);
  return apply_quadrilateral_thresholds(session, params);
}
