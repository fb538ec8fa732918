// The sizes of edges and wires. The first axis and size of their metrics run along the curve.
#include "process/process.h"
#include "process/sizing/size_rules.h"
#include "util/cad_access.h"

namespace {

const kelvra_cad_model& model_of(const kelvra_edge& edge) { return *edge.face->model; }
const kelvra_cad_model& model_of(const kelvra_wire& wire) { return *wire.model; }

// How closely the mesh follows a curve; nothing where its geometric size is the maximal one. A curve that the host's
// approximation map leaves out follows the run's angle and chordal error.
std::optional<kelvra_local_geometry> approximation_of(const kelvra_cad_model& model, const kelvra_line_entity& line) {
  const kelvra_params& params = *model.params;
  if (!params.has_geometric_sizes()) return std::nullopt;
  const kelvra_local_geometry* local = model.curve_of(line).local_geometry.get();
  if (params.has_local_geometric_sizes() && local) return *local;
  // A curve angle of 0 switches the angle criterion off, which size_from_curvature recognises by a
  // chord factor of 0.
  return kelvra_local_geometry{.chordal_error = params.chordal_error,
                               .chord_factor = params.curve_angle != 0.0 ? params.curve_chord_factor : 0.0};
}

// The size along an edge, within its own bounds but not yet within the run's.
vx_status size_from_curvature(const kelvra_edge& edge, const kelvra_local_geometry& approximation, double t,
                              const vec2& uv, double& size) {
  const kelvra_params& params = *model_of(edge).params;
  size = params.max_size;
  // With both criteria off, the curvature is not evaluated and the maximal size is returned as it
  // is.
  if (approximation.chord_factor == 0.0 && approximation.chordal_error == 0.0) return VX_OK;

  double radius = 0.0;
  VX_TRY(kelvra_eval_edge_curvature_radius(edge, t, uv, radius));
  // A radius of 10 with a chord factor of 0.2 gives 2. Without a factor, the limit for the chordal
  // error starts from the maximal size.
  if (approximation.chord_factor != 0.0) size = radius * approximation.chord_factor;
  size = kelvra_size_within_error(params, size, radius, approximation.chordal_error);
  size = kelvra_size_clamp_local(approximation, size);
  return VX_OK;
}

// The same along a wire, which ignores the chordal error.
vx_status size_from_curvature(const kelvra_wire& wire, const kelvra_local_geometry& approximation, double t,
                              double& size) {
  const kelvra_params& params = *wire.model->params;
  size = params.max_size;
  if (approximation.chord_factor == 0.0) return VX_OK;

  vec3 first, second;
  VX_TRY(vornix_cad_wire_curve(wire.handle, t, nullptr, first.data(), second.data()));
  if (const std::optional<double> curvature = kelvra_eval_curve_curvature(first, second)) {
    // The same rule as radius times factor, written with the curvature as the inverse of the
    // radius. The floor keeps a nearly straight wire from dividing by almost zero: with a factor
    // of 0.2, a step of 0.001 and a curvature of 0, the size is 200 before the local clamp.
    size = approximation.chord_factor / std::max(params.curvature_step, *curvature);
  }
  size = kelvra_size_clamp_local(approximation, size);
  return VX_OK;
}

template <class Line>
vx_status metric_along(const Line& line, double t, double along, double across, uint32_t priority,
                       kelvra_metric& metric) {
  metric = kelvra_metric::isotropic(across, priority);
  metric.h[0] = static_cast<float>(along);
  return kelvra_metric_edge_axes(line, t, metric);
}

vx_status kelvra_size_edge_geometric_metric_at(const kelvra_edge& edge, const kelvra_local_geometry& approximation,
                                               double t, const vec2& uv, kelvra_metric& metric) {
  const kelvra_process& process = *model_of(edge).process;
  const kelvra_params& params = process.params;
  const bool degenerate = edge.flags.any(kelvra_edge_flag::degenerate);
  double along = 0.0;
  VX_TRY(size_from_curvature(edge, approximation, t, uv, along));
  // Here the curvature no longer refines along the edge, though it has been evaluated and its
  // failure still counts. Degenerate edges keep the size from their curvature.
  if (process.meshflow && !degenerate && !params.has_local_geometric_sizes()) along = params.max_size;

  // Curvature limits only the size along the edge. Across it the maxima alone count, so a run
  // maximum of 10 and a local one of 4 give 4. A degenerate edge gets the same size both ways.
  const double across = degenerate ? along : std::min(params.max_size, approximation.max_size);
  VX_TRY(metric_along(edge, t, along, across, kelvra_priority_geometric, metric));
  kelvra_metric_clamp_global(params, metric);
  return VX_OK;
}

vx_status kelvra_size_wire_geometric_metric_at(const kelvra_wire& wire, const kelvra_local_geometry& approximation,
                                               double t, kelvra_metric& metric) {
  double along = 0.0;
  VX_TRY(size_from_curvature(wire, approximation, t, along));
  const double across = std::min(wire.model->params->max_size, approximation.max_size);
  return metric_along(wire, t, along, across, kelvra_priority_geometric, metric);
}

// The global physical size, or what the host wants along and across this curve. A failing callback wants nothing.
template <class Line>
vx_status physical_metric_at(const Line& line, double t, kelvra_metric& metric) {
  const kelvra_params& params = *model_of(line).params;
  if (!params.has_local_physical_sizes()) {
    const double size = params.clamp(kelvra_size_global_physical(params));
    return metric_along(line, t, size, size, kelvra_priority_default, metric);
  }
  metric = kelvra_metric::isotropic(params.max_size);
  // Without the callback the plain maximal metric goes out, its axes not turned to the curve.
  if (!params.callbacks.curve_anisotropy) return VX_OK;

  double along = -1.0, across = -1.0;
  // The callback may have written one of the sizes before it failed, so both are reset.
  if (params.callbacks.curve_anisotropy(line.id, &along, &across) != VX_OK) along = across = -1.0;
  // One positive size is enough to impose the metric. With 0.5 along, nothing across and a maximum
  // of 10, the result is 0.5 by 10 at the imposed priority, before the global clamp.
  const uint32_t priority = along > 0.0 || across > 0.0 ? kelvra_priority_imposed : kelvra_priority_default;
  const auto or_maximal = [&](double size) { return size > 0.0 ? size : params.max_size; };
  VX_TRY(metric_along(line, t, or_maximal(along), or_maximal(across), priority, metric));
  kelvra_metric_clamp_global(params, metric);
  return VX_OK;
}

vx_status kelvra_size_wire_physical_metric_at(const kelvra_wire& wire, double t, const vec3& xyz,
                                              kelvra_metric& metric) {
  const kelvra_params& params = *wire.model->params;
  VX_TRY(physical_metric_at(wire, t, metric));
  if (!params.has_local_physical_sizes()) return VX_OK;

  // An edge gets the sizes in space through its faces, but a wire has to ask for them here. This
  // stays empty when the map gives nothing, and the curve's metric then stands alone.
  std::optional<kelvra_metric> in_space;
  const kelvra_process& process = *wire.model->process;
  const auto name_map = [&](vx_status status) {
    return kelvra_size_say_failed_map(process, status, kelvra_failed_map_in_space, xyz.x, xyz.y, xyz.z);
  };
  VX_TRY(kelvra_size_ask_metric_or(process, in_space, name_map, params.callbacks.space_metric, xyz.data()));
  if (in_space) metric = kelvra_size_intersect(params, *in_space, metric);
  return VX_OK;
}

// Overwrites the wanted size, so it has to come before the steps that lower it. The curved mark is
// judged on the clamped size, and lower_size leaves it alone.
void take_geometric_size(const kelvra_params& params, double size, kelvra_wanted_size& wanted) {
  wanted.size = static_cast<float>(params.clamp(size));
  wanted.curved = params.is_refined(wanted.size);
}

// Clamps before it compares: within bounds of 1 and 10, a request of 0.2 counts as 1 and lowers a
// wanted 3 to 1. A larger request changes nothing.
void lower_size(const kelvra_params& params, double size, kelvra_wanted_size& wanted) {
  wanted.size = std::min(wanted.size, static_cast<float>(params.clamp(size)));
}

// `xyz` is null for an edge, which gets the sizes in space through its faces.
vx_status merge_physical_size(const kelvra_process& process, int curve_id, double t, const vec3* xyz,
                              kelvra_wanted_size& wanted) {
  const kelvra_params& params = process.params;
  if (params.physical_mode == kelvra_size_mode::global) lower_size(params, kelvra_size_global_physical(params), wanted);
  // Asked whatever the physical mode. A failure here is returned directly, while those of the maps
  // below go through kelvra_size_say_failed_map.
  if (xyz && params.callbacks.refinement_size) {
    vx_status status = VX_OK;
    const std::optional<double> refined = kelvra_size_ask(status, params.callbacks.refinement_size, xyz->data());
    VX_TRY(status);
    if (refined) lower_size(params, *refined, wanted);
  }
  if (!params.has_local_physical_sizes()) return VX_OK;

  vx_status status = VX_OK;
  // A map that gives nothing counts as the maximal size. Its status must be dealt with before the
  // same variable serves the map in space.
  double size = kelvra_size_ask(status, params.callbacks.curve_size, curve_id, t).value_or(params.max_size);
  VX_TRY(kelvra_size_say_failed_map(process, status, "Error : the size map on curves fails on curve %ld at %g\n",
                                    curve_id, t));
  if (xyz) {
    size = std::min(size, kelvra_size_ask(status, params.callbacks.space_size, xyz->data()).value_or(size));
    VX_TRY(kelvra_size_say_failed_map(process, status, kelvra_failed_map_in_space, xyz->x, xyz->y, xyz->z));
  }
  lower_size(params, size, wanted);
  return VX_OK;
}

// Edges that the mesh need not show ask for no size.
bool has_own_size(const kelvra_edge& edge) {
  return edge.flags.none(kelvra_edge_flag::inside_group) &&
         !vx_get(vornix_cad_edge_query_property, edge.handle, VORNIX_EDGE_SMOOTH_CUT);
}

vx_status locate(const kelvra_edge& edge, double t, const vec2* known, vec2& uv) {
  if (known) uv = *known;
  return known ? VX_OK : kelvra_eval_edge_uv(edge, t, uv);
}

bool is_refined_ridge(const kelvra_params& params, const kelvra_edge& edge) {
  return params.size_on_ridges > 0.0 && edge.flags.any(kelvra_edge_flag::ridge);
}

vx_status merge_physical_metric(const kelvra_edge& edge, double t, kelvra_metric& metric) {
  const kelvra_params& params = *model_of(edge).params;
  kelvra_metric physical;
  VX_TRY(physical_metric_at(edge, t, physical));
  // Without geometric sizes `metric` holds only the maximal placeholder, which is replaced and not
  // combined. Otherwise the geometric metric goes first if the host has a callback for curves, and
  // the physical one goes first if not.
  if (!params.has_geometric_sizes()) {
    metric = physical;
  } else if (params.has_local_physical_sizes() && params.callbacks.curve_anisotropy) {
    metric = kelvra_size_combine(params, metric, physical);
  } else {
    metric = kelvra_size_combine(params, physical, metric);
  }
  return VX_OK;
}

vx_status merge_ridge_metric(const kelvra_edge& edge, double t, kelvra_metric& metric) {
  const kelvra_params& params = *model_of(edge).params;
  kelvra_metric ridge;
  // A ridge is refined only lengthwise: a ridge size of 0.5 and a maximum of 10 give 0.5 by 10
  // before the clamp.
  VX_TRY(metric_along(edge, t, params.size_on_ridges, params.max_size, kelvra_priority_geometric, ridge));
  kelvra_metric_clamp_global(params, ridge);
  metric = kelvra_size_combine(params, ridge, metric);
  return VX_OK;
}

}  // namespace

vx_status kelvra_size_edge_iso_at(const kelvra_edge& edge, double t, const vec2* known_uv, kelvra_wanted_size& wanted) {
  const kelvra_params& params = *model_of(edge).params;
  wanted = {.size = static_cast<float>(params.max_size)};
  vec2 uv;
  // Done before the test below, so a failed evaluation is an error even for an edge without a size
  // of its own.
  VX_TRY(locate(edge, t, known_uv, uv));
  // The maximal size without the curved mark adds nothing where sample_size takes the minimum with
  // the face's size.
  if (!has_own_size(edge)) return VX_OK;

  if (const auto approximation = approximation_of(model_of(edge), edge)) {
    double size = 0.0;
    VX_TRY(size_from_curvature(edge, *approximation, t, uv, size));
    take_geometric_size(params, size, wanted);
  }
  VX_TRY(merge_physical_size(*model_of(edge).process, edge.id, t, nullptr, wanted));
  if (is_refined_ridge(params, edge)) lower_size(params, params.size_on_ridges, wanted);
  return VX_OK;
}

vx_status kelvra_size_wire_iso_at(const kelvra_wire& wire, double t, const vec3& xyz, kelvra_wanted_size& wanted) {
  const kelvra_params& params = *wire.model->params;
  wanted = {.size = static_cast<float>(params.max_size)};
  if (const auto approximation = approximation_of(*wire.model, wire)) {
    double size = 0.0;
    VX_TRY(size_from_curvature(wire, *approximation, t, size));
    take_geometric_size(params, size, wanted);
  }
  return merge_physical_size(*wire.model->process, wire.id, t, &xyz, wanted);
}

vx_status kelvra_size_edge_metric_at(const kelvra_edge& edge, double t, const vec2* known_uv,
                                     kelvra_wanted_metric& wanted) {
  const kelvra_params& params = *model_of(edge).params;
  wanted = {.metric = kelvra_metric::isotropic(params.max_size)};
  vec2 uv;
  VX_TRY(locate(edge, t, known_uv, uv));
  if (!has_own_size(edge)) return VX_OK;

  if (const auto approximation = approximation_of(model_of(edge), edge)) {
    VX_TRY(kelvra_size_edge_geometric_metric_at(edge, *approximation, t, uv, wanted.metric));
    // Judged before the physical and ridge metrics come in, so that only the geometric sizes
    // count. The smallest size decides, so refinement along the curve alone is enough.
    wanted.curved = params.is_refined(wanted.metric.min_size());
  }
  if (params.has_physical_sizes()) VX_TRY(merge_physical_metric(edge, t, wanted.metric));
  return is_refined_ridge(params, edge) ? merge_ridge_metric(edge, t, wanted.metric) : VX_OK;
}

vx_status kelvra_size_wire_metric_at(const kelvra_wire& wire, double t, const vec3& xyz, kelvra_wanted_metric& wanted) {
  const kelvra_params& params = *wire.model->params;
  wanted = {.metric = kelvra_metric::isotropic(params.max_size)};
  if (const auto approximation = approximation_of(*wire.model, wire)) {
    VX_TRY(kelvra_size_wire_geometric_metric_at(wire, *approximation, t, wanted.metric));
    wanted.curved = params.is_refined(wanted.metric.min_size());
  }
  if (!params.has_physical_sizes()) return VX_OK;

  kelvra_metric physical;
  VX_TRY(kelvra_size_wire_physical_metric_at(wire, t, xyz, physical));
  // The geometric metric goes first whatever the host provides, where merge_physical_metric
  // chooses the order for an edge.
  wanted.metric = params.has_geometric_sizes() ? kelvra_size_combine(params, wanted.metric, physical) : physical;
  return VX_OK;
}

vx_status kelvra_size_merge_edge_metric(const kelvra_edge& edge, double t, const vec2& uv,
                                        kelvra_wanted_metric& wanted) {
  // An imposed face metric stands as it is, and the edge's own metric is not even evaluated.
  if (wanted.imposed) return VX_OK;
  const kelvra_params& params = *model_of(edge).params;
  kelvra_wanted_metric own;
  VX_TRY(kelvra_size_edge_metric_at(edge, t, &uv, own));

  // Decides which metric goes first into the combination. An edge inside a group has only the
  // maximal metric to bring, so the face goes first there, as it does when the host gives metrics.
  const bool face_leads = params.has_host_metrics() || edge.flags.any(kelvra_edge_flag::inside_group);
  wanted.metric = face_leads ? kelvra_size_combine(params, wanted.metric, own.metric)
                             : kelvra_size_combine(params, own.metric, wanted.metric);
  wanted.curved = wanted.curved || own.curved;
  return VX_OK;
}

vx_status kelvra_size_wire_at(const kelvra_wire& wire, double t, const vec3& xyz, kelvra_vertex_size& size) {
  // Each mode fills its own kind of wanted value, and the overloads of kelvra_size_take bring
  // either into the one stored form.
  if (wire.model->params->anisotropic) {
    kelvra_wanted_metric wanted;
    VX_TRY(kelvra_size_wire_metric_at(wire, t, xyz, wanted));
    kelvra_size_take(wanted, size);
  } else {
    kelvra_wanted_size wanted;
    VX_TRY(kelvra_size_wire_iso_at(wire, t, xyz, wanted));
    kelvra_size_take(wanted, size);
  }
  return VX_OK;
}
