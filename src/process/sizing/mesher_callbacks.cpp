/*
 * Answers the face mesher when it asks for a size or a metric at a parametric point. In the first
 * pass the answer is computed from curvature and physical sizes; in other passes it is read from
 * the face's background mesh, which must then exist. The evaluation record passes through the
 * whole path and carries derivatives, the point and a location hint from one step to the next. The
 * result is then adapted to the element type, and a scalar size may also be perturbed at random.
 */
#include "process/sizing/mesher_callbacks.h"

#include "process/background/discrete_face.h"
#include "process/process.h"
#include "process/sizes.h"
#include "util/random.h"

namespace {

// Together these make about 42 sizes in 100 grow (0.7 * 0.6), 28 shrink and 30 stay as they are.
constexpr float kPerturbationProbability = 0.7f;
constexpr float kGrowthProbability = 0.6f;

// The record keeps the derivatives, which the face mesher is about to need at the same point.
vx_status mesher_derivatives(kelvra_mesh2d_surface_eval& eval, const kelvra_process& process,
                             kelvra_surface_derivatives& derivatives) {
  using enum mesh2d_eval_flag;
  if (eval.flags.none(second_derivatives)) {
    bool regular = false;
    VX_TRY(kelvra_say_on_failure(process, kelvra_mesh2d_surface_eval_search(eval, true, regular),
                                 "SECOND || Did not find to compute regular derivatives around the point\n"));
    // Marks what the search has stored, so that a later request at this point skips it.
    eval.flags.set(point, first_derivatives, second_derivatives);
  }
  derivatives.suu = eval.suu;
  derivatives.suv = eval.suv;
  derivatives.svv = eval.svv;
  return kelvra_say_on_failure(process, kelvra_mesh2d_surface_eval_derivatives(eval, derivatives.su, derivatives.sv),
                               "FIRST || Did not find to compute regular derivatives around the point\n");
}

// Leaves `xyz` null when the physical size does not depend on the position in space.
vx_status point_if_needed(kelvra_mesh2d_surface_eval& eval, const kelvra_face& face, const vec3*& xyz) {
  if (!kelvra_size_needs_point(*face.model)) return VX_OK;
  // The address is that of the record's own point, so it is good only as long as the record. The
  // local variable merely receives the result of the call, which also has to fill the record.
  xyz = &eval.point;
  vec3 point;
  return kelvra_mesh2d_surface_eval_point(eval, point);
}

// `size` must come in holding an upper bound: without curvature the physical size is compared with
// it, and without either source it is the answer.
vx_status fresh_size(kelvra_mesh2d_surface_eval& eval, const kelvra_face& face, double& size) {
  const kelvra_params& params = *face.model->params;
  if (kelvra_size_follows_curvature(face)) {
    kelvra_surface_derivatives derivatives;
    VX_TRY(mesher_derivatives(eval, *face.model->process, derivatives));
    const kelvra_curvatures curvatures = kelvra_eval_curvatures(derivatives, false);
    size = kelvra_size_from_radius(face, kelvra_eval_smallest_radius(params, curvatures));
  }
  if (params.has_physical_sizes()) {
    const vec3* xyz = nullptr;
    float physical = 0;
    VX_TRY(point_if_needed(eval, face, xyz));
    VX_TRY(kelvra_size_face_physical_at(face, eval.uv, xyz, physical));
    size = std::min<double>(size, physical);
  }
  return VX_OK;
}

// Follows kelvra_size_face_metric_at, but takes derivatives and point from the record and does not
// ask for a refinement metric.
vx_status kelvra_size_mesher_metric_at(kelvra_mesh2d_surface_eval& eval, const kelvra_face& face,
                                       kelvra_metric& metric) {
  kelvra_wanted_metric wanted{kelvra_metric::isotropic(face.model->params->max_size)};
  if (kelvra_size_follows_curvature(face)) {
    kelvra_surface_derivatives derivatives;
    VX_TRY(mesher_derivatives(eval, *face.model->process, derivatives));
    wanted.metric = kelvra_size_metric_from_curvatures(face, derivatives, kelvra_eval_curvatures(derivatives, true),
                                                       kelvra_noticeable_curvature);
  }
  const vec3* xyz = nullptr;
  VX_TRY(point_if_needed(eval, face, xyz));
  VX_TRY(kelvra_size_merge_physical_metric(face, eval.uv, xyz, wanted));
  // Tells the holder of the record that layers imposed the metric. The flag is only set here, not
  // cleared.
  if (wanted.imposed) eval.flags.set(mesh2d_eval_flag::imposed_metric);
  metric = wanted.metric;
  return VX_OK;
}

struct background_place {
  int triangle = 0;  // 0 outside the background
  vec3 point;
};

// A point outside the background is no failure: the status is VX_OK and the triangle 0, which
// callers must test before using the place. The hint changes only when a triangle is found, so the
// next search still starts from the last good one.
vx_status locate(kelvra_mesh2d_surface_eval& eval, const kelvra_face& face, background_place& place) {
  if (!face.background) return VX_ERROR;
  place.triangle = kelvra_discrete_face_locate(*face.background, eval.uv, eval.location_hint);
  if (place.triangle == 0) return VX_OK;
  eval.location_hint = place.triangle;
  return kelvra_mesh2d_surface_eval_point(eval, place.point);
}

vx_status background_size(kelvra_mesh2d_surface_eval& eval, const kelvra_face& face, double& size) {
  const kelvra_process& process = *face.model->process;
  background_place place;
  VX_TRY(locate(eval, face, place));
  // Outside the background the size keeps the value that the caller set.
  if (place.triangle == 0) return VX_OK;
  size = process.flags.any(kelvra_process_flag::update)
             ? kelvra_discrete_face_interpolate_size(*face.background, process.params, eval.uv, place.triangle)
             : kelvra_discrete_face_graded_size(*face.background, process.params, place.point, place.triangle);
  return VX_OK;
}

vx_status background_metric(kelvra_mesh2d_surface_eval& eval, const kelvra_face& face, const background_place& place,
                            kelvra_metric& metric) {
  const kelvra_process& process = *face.model->process;
  const kelvra_discrete_face& background = *face.background;
  // Meshflow takes the stored metric alone; otherwise a fresh metric is computed and handed to the
  // background along with the triangle. The triangle must not be 0.
  if (process.meshflow) {
    metric = kelvra_discrete_face_nearest_metric(background, process.params, place.point, place.triangle);
    return VX_OK;
  }
  kelvra_metric fresh;
  VX_TRY(kelvra_size_mesher_metric_at(eval, face, fresh));
  metric = process.flags.any(kelvra_process_flag::update)
               ? kelvra_discrete_face_interpolate_metric(background, eval.uv, place.triangle, fresh)
               : kelvra_discrete_face_graded_metric(background, process.params, place.point, place.triangle, fresh);
  return VX_OK;
}

}  // namespace

// The face is not const because the perturbation advances its random state. A failure does not
// return early: the size reached so far is still adapted, and the status goes back with it.
vx_status kelvra_size_callback_iso(kelvra_mesh2d_surface_eval& eval, double& size, void* data) {
  kelvra_face& face = *static_cast<kelvra_face*>(data);
  const kelvra_process& process = *face.model->process;
  size = process.params.max_size;
  const vx_status status = process.pass == 1 ? fresh_size(eval, face, size) : background_size(eval, face, size);
  size = kelvra_size_perturbed(face, kelvra_size_for_mesher(face, size));
  return status;
}

vx_status kelvra_size_callback_metric(kelvra_mesh2d_surface_eval& eval, kelvra_metric& metric, void* data) {
  const kelvra_face& face = *static_cast<kelvra_face*>(data);
  const kelvra_process& process = *face.model->process;
  if (process.pass == 1) {
    VX_TRY(kelvra_size_mesher_metric_at(eval, face, metric));
  } else {
    background_place place;
    VX_TRY(locate(eval, face, place));
    if (place.triangle == 0) {
      metric = kelvra_metric::isotropic(process.params.max_size);
      return VX_OK;
    }
    VX_TRY(background_metric(eval, face, place, metric));
  }
  metric = kelvra_size_for_mesher(face, metric);
  return VX_OK;
}

// Sizes for full quads are doubled, so 1.5 is handed over as 3; other element types keep theirs.
double kelvra_size_for_mesher(const kelvra_face& face, double size) {
  return face.element_type == kelvra_element_type::full_quad ? 2 * size : size;
}

kelvra_metric kelvra_size_for_mesher(const kelvra_face& face, kelvra_metric metric) {
  for (float& h : metric.h) h = static_cast<float>(kelvra_size_for_mesher(face, h));
  return metric;
}

double kelvra_size_perturbed(kelvra_face& face, double size) {
  const kelvra_process& process = *face.model->process;
  const double coefficient = process.destructuring_coefficient;
  // Without a coefficient nothing is drawn, so the random state does not move, and the size is not
  // clamped.
  if (coefficient == 0) return size;
  if (vx_random_draw(face.random_state, kPerturbationProbability)) {
    // With a coefficient of 0.2 a size of 10 becomes 12 or 8. The state belongs to the face, so
    // the outcome depends on the order of the requests made on it.
    size *= vx_random_draw(face.random_state, kGrowthProbability) ? 1 + coefficient : 1 - coefficient;
  }
  return process.params.clamp(size);
}
