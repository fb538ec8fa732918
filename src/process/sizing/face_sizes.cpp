/*
 * Works out the element size wanted at a parametric point of a face, either as one number or as a
 * metric with axes. Both forms take the same path: a geometric size from the curvature, then a
 * physical size from the run's global value or the host's maps, then the host's refinement size.
 * Metrics have one more source, the boundary layers of nearby edges, which replaces the geometric
 * metric instead of mixing with it. The position in space is evaluated only if some source reads
 * it. A failing step ends the path, and its status goes back to the caller.
 */
#include "process/process.h"
#include "process/sizing/edge_size_tree.h"
#include "process/sizing/size_rules.h"

namespace {

// The direction of least curvature may count as this much flatter than the run's curvature step.
constexpr double kFlatDirectionFactor = 0.01;

// Under meshflow, the curvature that orients the elements, in maximal sizes.
constexpr double kMeshflowNoticeableCurvature = 0.05;

float single(double size) { return static_cast<float>(size); }

// The face's own approximation, or else the run's.
kelvra_local_geometry approximation_of(const kelvra_face& face) {
  if (face.local_geometry) return *face.local_geometry;
  const kelvra_params& params = *face.model->params;
  return {.chordal_error = params.chordal_error,
          .chord_factor = params.surface_chord_factor,
          .one_minus_cosine = params.surface_one_minus_cosine};
}

// The sizes along the directions of the larger and of the smaller curvature. The second keeps, on its flatter
// circle, the sagitta that the first has.
std::array<double, 2> principal_sizes(const kelvra_params& params, const kelvra_local_geometry& approximation,
                                      double larger, double smaller) {
  // A larger curvature of zero, possible only without a positive curvature step, would divide by
  // zero below. Both sizes go back as 0 and are left to the caller's clamps.
  if (larger == 0.0) return {0.0, 0.0};
  const double error = approximation.chordal_error;
  const double first = kelvra_size_within_error(params, approximation.chord_factor / larger, 1.0 / larger, error);

  // The first circle's sagitta, one_minus_cosine / larger, is measured here in radii of the
  // flatter circle, 1 / smaller. With curvatures 4 and 1 and one_minus_cosine 0.08 it is 0.02 on
  // both circles; half_chord2 is 1.98 * 0.02 = 0.0396, and the chord is 2 * 0.199 = 0.398.
  const double sagitta = smaller / larger * approximation.one_minus_cosine;  // in radii
  const double half_chord2 = (2.0 - sagitta) * sagitta;
  // A smaller curvature of zero ends here, before the divisions by it; so does a sagitta of two
  // radii or more, which no chord has.
  if (half_chord2 <= 0.0) return {first, 0.0};
  return {first, kelvra_size_within_error(params, 2.0 * std::sqrt(half_chord2) / smaller, 1.0 / smaller, error)};
}

// Evaluates the derivatives itself; a caller that already has them can go straight to
// kelvra_size_metric_from_curvatures. The threshold decides only the priority of the metric, not
// its sizes.
vx_status kelvra_size_face_geometric_metric_at(const kelvra_face& face, const vec2& uv, kelvra_metric& metric) {
  const kelvra_process& process = *face.model->process;
  kelvra_surface_derivatives derivatives;
  kelvra_curvatures curvatures;
  VX_TRY(kelvra_eval_principal_curvatures(face, uv, derivatives, curvatures));
  const double noticeable =
      process.meshflow ? kMeshflowNoticeableCurvature * process.params.max_size : kelvra_noticeable_curvature;
  metric = kelvra_size_metric_from_curvatures(face, derivatives, curvatures, noticeable);
  return VX_OK;
}

// The size is set before anything can fail or return, so a face that ignores curvature is left
// with the maximal size.
vx_status kelvra_size_face_geometric_at(const kelvra_face& face, const vec2& uv, float& size) {
  size = single(face.model->params->max_size);
  if (!kelvra_size_follows_curvature(face)) return VX_OK;
  double radius = 0.0;
  VX_TRY(kelvra_eval_face_curvature_radius(face, uv, radius));
  size = kelvra_size_from_radius(face, radius);
  return VX_OK;
}

constexpr const char* kFailedMapOnFace = "Error : the size map on faces fails on face %ld at (%g, %g)\n";
constexpr const char* kFailedMapByTag = "Error : the size map by surface tag fails on face %ld at (%g, %g)\n";

// The point in space, where the physical part looks at it.
vx_status locate(const kelvra_face& face, const vec2& uv, const vec3* known, vec3& xyz) {
  // With no known point and no need for one, `xyz` is left as it came and the status is still
  // VX_OK. A new source that reads the position must therefore also be reported by
  // kelvra_size_needs_point.
  if (known) xyz = *known;
  return known || !kelvra_size_needs_point(*face.model) ? VX_OK : kelvra_eval_face_point_robust(face.handle, uv, xyz);
}

vx_status host_metric_at(const kelvra_face& face, const vec2& uv, const vec3& xyz, kelvra_metric& metric) {
  const kelvra_process& process = *face.model->process;
  const kelvra_params& params = process.params;
  std::optional<kelvra_metric> in_space, on_face;
  // The two wrappers bind the coordinates to the message, so that a failure names the place where
  // the map was asked.
  const auto name_map_in_space = [&](vx_status status) {
    return kelvra_size_say_failed_map(process, status, kelvra_failed_map_in_space, xyz.x, xyz.y, xyz.z);
  };
  const auto name_map_on_faces = [&](vx_status status) {
    return kelvra_size_say_failed_map(process, status, kFailedMapOnFace, face.id, uv.x, uv.y);
  };
  VX_TRY(kelvra_size_ask_metric_or(process, in_space, name_map_in_space, params.callbacks.space_metric, xyz.data()));
  VX_TRY(kelvra_size_ask_metric_or(process, on_face, name_map_on_faces, params.callbacks.face_metric, face.id,
                                   uv.data()));
  // Two answers are intersected, a single one is taken as it is, and with none the maximal size
  // holds in every direction.
  metric = in_space && on_face ? kelvra_size_intersect(params, *in_space, *on_face)
                               : in_space.value_or(on_face.value_or(kelvra_metric::isotropic(params.max_size)));
  return VX_OK;
}

// The sources are tried in order: a global size if there are no local ones, then the layers around
// edges, then the host's maps. Layers that reach the point leave the host's maps unasked.
// `imposed` is rewritten at each call and is true for layers alone.
vx_status kelvra_size_face_physical_metric_at(const kelvra_face& face, const vec2& uv, const vec3* known_xyz,
                                              bool& imposed, kelvra_metric& metric) {
  const kelvra_params& params = *face.model->params;
  imposed = false;
  if (!params.has_local_physical_sizes()) {
    metric = kelvra_metric::isotropic(params.clamp(kelvra_size_global_physical(params)));
    return VX_OK;
  }
  vec3 xyz;
  VX_TRY(locate(face, uv, known_xyz, xyz));
  imposed = kelvra_edge_size_tree_query(params, xyz, metric);
  return imposed ? VX_OK : host_metric_at(face, uv, xyz, metric);
}

}  // namespace

// Under local geometric sizes, a face that the host's approximation map leaves out follows the run's approximation.
bool kelvra_size_follows_curvature(const kelvra_face& face) { return face.model->params->has_geometric_sizes(); }

// Lets callers skip a surface evaluation. It must stay in step with what the physical and
// refinement parts read.
bool kelvra_size_needs_point(const kelvra_cad_model& model) {
  const kelvra_params& params = *model.params;
  if (params.refines_in_space()) return true;
  if (!params.has_local_physical_sizes()) return false;
  // Of the scalar maps of physical size only this one takes a position; the other two take the
  // face and its parameters.
  if (!params.anisotropic) return static_cast<bool>(params.callbacks.space_size);
  // A tree without segments finds no nearest edge wherever the point lies, so it asks for no
  // position.
  return params.callbacks.space_metric || (params.edge_size_tree && !params.edge_size_tree->segments.empty());
}

float kelvra_size_from_radius(const kelvra_face& face, double radius) {
  const kelvra_params& params = *face.model->params;
  const kelvra_local_geometry approximation = approximation_of(face);
  const double size =
      kelvra_size_within_error(params, radius * approximation.chord_factor, radius, approximation.chordal_error);
  // The face's own limits come first and the run's last, so where they disagree the run's prevail.
  return single(params.clamp(kelvra_size_clamp_local(approximation, size)));
}

kelvra_metric kelvra_size_metric_from_curvatures(const kelvra_face& face, const kelvra_surface_derivatives& derivatives,
                                                 const kelvra_curvatures& curvatures, double noticeable_curvature) {
  const kelvra_params& params = *face.model->params;
  // Curvatures are compared without their signs, and a tie goes to the first. Values of -3 and 2
  // give `most` 0, so the size along the first direction follows 3.
  const int most = std::abs(curvatures.values[1]) > std::abs(curvatures.values[0]) ? 1 : 0;
  const int least = 1 - most;
  // Both curvatures have a floor, the second a hundred times lower. With a step of 0.5 and values
  // 0.1 and 0.001, `larger` is 0.5 and `smaller` 0.005. As the floors keep this order, `smaller`
  // never exceeds `larger`, which principal_sizes counts on.
  const double larger = std::max(params.curvature_step, std::abs(curvatures.values[most]));
  const double smaller = std::max(kFlatDirectionFactor * params.curvature_step, std::abs(curvatures.values[least]));
  // The principal directions are given in the parametric plane; the first derivatives carry them
  // to tangent vectors in space, which need normalizing because the surface may stretch.
  const auto axis = [&](int k) {
    return narrow(
        normalized(curvatures.directions[k].x * derivatives.su + curvatures.directions[k].y * derivatives.sv));
  };

  kelvra_metric metric = kelvra_metric::isotropic(params.max_size);
  metric.axis1 = axis(most);
  metric.axis2 = axis(least);
  if (larger >= noticeable_curvature) metric.priority = kelvra_priority_geometric;
  // Under meshflow the sizes stay maximal before the clamps, and curvature contributes only the
  // axes and the priority.
  if (!face.model->process->meshflow) {
    const std::array<double, 2> sizes = principal_sizes(params, approximation_of(face), larger, smaller);
    metric.h[0] = single(sizes[0]);
    metric.h[1] = single(sizes[1]);
  }

  if (const auto& local = face.local_geometry) {
    kelvra_metric_clamp(local->min_size, local->max_size, local->inverse_ratio, metric);
  }
  kelvra_metric_clamp_global(params, metric);
  return metric;
}

// The face map sets the starting size, or the maximal size does if the map gives none; the maps by
// tag and in space can then only lower it. Answers of 3, none and 2 give 3, 3 and 2, and the clamp
// comes after the last.
vx_status kelvra_size_face_physical_at(const kelvra_face& face, const vec2& uv, const vec3* known_xyz, float& size) {
  const kelvra_params& params = *face.model->params;
  size =
      single(params.physical_mode == kelvra_size_mode::global ? kelvra_size_global_physical(params) : params.max_size);
  if (!params.has_local_physical_sizes()) return VX_OK;

  const kelvra_size_callbacks& host = params.callbacks;
  vec3 xyz;
  VX_TRY(locate(face, uv, known_xyz, xyz));
  const kelvra_process& process = *face.model->process;
  vx_status status = VX_OK;
  double h = kelvra_size_ask(status, host.face_size, face.id, uv.data()).value_or(params.max_size);
  // The status is shared by the three questions, so it has to be checked after each, before the
  // next one is asked.
  VX_TRY(kelvra_size_say_failed_map(process, status, kFailedMapOnFace, face.id, uv.x, uv.y));
  h = std::min(h, kelvra_size_ask(status, host.face_tag_size, face.id, uv.data()).value_or(h));
  VX_TRY(kelvra_size_say_failed_map(process, status, kFailedMapByTag, face.id, uv.x, uv.y));
  h = std::min(h, kelvra_size_ask(status, host.space_size, xyz.data()).value_or(h));
  VX_TRY(kelvra_size_say_failed_map(process, status, kelvra_failed_map_in_space, xyz.x, xyz.y, xyz.z));
  size = single(params.clamp(h));
  return VX_OK;
}

vx_status kelvra_size_face_iso_at(const kelvra_face& face, const vec2& uv, const vec3* xyz,
                                  kelvra_wanted_size& wanted) {
  const kelvra_params& params = *face.model->params;
  wanted.curved = false;
  VX_TRY(kelvra_size_face_geometric_at(face, uv, wanted.size));
  // Taken before the physical and refinement sizes come in, so that the flag speaks of curvature
  // alone.
  wanted.curved = params.is_refined(wanted.size);

  if (params.has_physical_sizes()) {
    float physical = 0.0f;
    VX_TRY(kelvra_size_face_physical_at(face, uv, xyz, physical));
    wanted.size = std::min(wanted.size, physical);
  }
  if (!params.callbacks.refinement_size) return VX_OK;
  vec3 point;
  VX_TRY(locate(face, uv, xyz, point));
  vx_status status = VX_OK;
  const std::optional<double> refined = kelvra_size_ask(status, params.callbacks.refinement_size, point.data());
  // The answer is clamped before the comparison, so a refinement can lower the size but not take
  // it below the run's limits.
  if (refined) wanted.size = std::min(wanted.size, single(params.clamp(*refined)));
  return status;
}

vx_status kelvra_size_merge_physical_metric(const kelvra_face& face, const vec2& uv, const vec3* xyz,
                                            kelvra_wanted_metric& wanted) {
  const kelvra_params& params = *face.model->params;
  if (!params.has_physical_sizes()) return VX_OK;

  kelvra_metric physical;
  VX_TRY(kelvra_size_face_physical_metric_at(face, uv, xyz, wanted.imposed, physical));
  // Layers, or a run without geometric sizes, discard the metric that came in. Otherwise the two
  // are combined, and the physical one goes first only if the host supplies metrics.
  if (wanted.imposed || !params.has_geometric_sizes()) {
    wanted.metric = physical;
  } else if (params.has_host_metrics()) {
    wanted.metric = kelvra_size_combine(params, physical, wanted.metric);
  } else {
    wanted.metric = kelvra_size_combine(params, wanted.metric, physical);
  }
  return VX_OK;
}

vx_status kelvra_size_face_metric_at(const kelvra_face& face, const vec2& uv, const vec3* xyz,
                                     kelvra_wanted_metric& wanted) {
  const kelvra_params& params = *face.model->params;
  // Resets the whole record, so nothing from an earlier point survives in its flags.
  wanted = {.metric = kelvra_metric::isotropic(params.max_size)};
  if (kelvra_size_follows_curvature(face)) {
    VX_TRY(kelvra_size_face_geometric_metric_at(face, uv, wanted.metric));
    wanted.curved = params.is_refined(wanted.metric.min_size());
  }
  VX_TRY(kelvra_size_merge_physical_metric(face, uv, xyz, wanted));
  if (!params.callbacks.refinement_metric) return VX_OK;
  vec3 point;
  VX_TRY(locate(face, uv, xyz, point));
  std::optional<kelvra_metric> refined;
  VX_TRY(kelvra_size_ask_metric(*face.model->process, refined, params.callbacks.refinement_metric, point.data()));
  // Comes after the merge, so a refinement also acts on a metric that edge layers imposed.
  if (refined) wanted.metric = kelvra_size_intersect(params, *refined, wanted.metric);
  return VX_OK;
}

// The vertex's size is written only after the computation succeeds; on failure it keeps its old
// value.
vx_status kelvra_size_face_at(const kelvra_face& face, const vec2& uv, const vec3* xyz, kelvra_vertex_size& size) {
  if (face.model->params->anisotropic) {
    kelvra_wanted_metric wanted;
    VX_TRY(kelvra_size_face_metric_at(face, uv, xyz, wanted));
    kelvra_size_take(wanted, size);
  } else {
    kelvra_wanted_size wanted;
    VX_TRY(kelvra_size_face_iso_at(face, uv, xyz, wanted));
    kelvra_size_take(wanted, size);
  }
  return VX_OK;
}
