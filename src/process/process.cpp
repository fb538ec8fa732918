#include "process/process.h"

#include <cfloat>

#include "process/sizing/size_rules.h"
#include "proximity/surface.h"
#include "proximity/volume.h"

namespace {

constexpr double kCurvatureStepFactor = 0.1;

void resolve_relative_sizes(kelvra_params& params, double diagonal) {
  const auto resolve = [diagonal](double& size, double relative) {
    if (size <= 0.0) size = relative * diagonal;
  };
  resolve(params.min_size, params.min_size_relative);
  resolve(params.max_size, params.max_size_relative);
  resolve(params.physical_size, params.physical_size_relative);
  resolve(params.chordal_error, params.chordal_error_relative);
  resolve(params.periodic_tolerance, params.periodic_tolerance_relative);
  resolve(params.size_on_ridges, params.size_on_ridges_relative);
  if (params.hard_max_size_relative > 0.0) resolve(params.hard_max_size, params.hard_max_size_relative);
}

// Sizes are clamped to the minimum first and the maximum last, so that the maximum wins; a minimum above it would
// still hold where sizes are only raised to it. The host is told which of its options is overruled, and by how much.
void correct_min_size(kelvra_process& process) {
  kelvra_params& params = process.params;
  if (params.min_size <= params.max_size) return;
  kelvra_say(process,
             "Warning : minimum size is more than maximum size : min_size %g is lowered to %g, the largest size "
             "that max_size allows\n",
             params.min_size, params.max_size);
  params.min_size = params.max_size;
}

void correct_physical_size(kelvra_process& process) {
  kelvra_params& params = process.params;
  if (params.physical_size < params.min_size) {
    kelvra_say(process,
               "Warning : physical size is less than minimum size : correcting the size accordingly "
               "(global_physical_size %g is raised to min_size %g)\n",
               params.physical_size, params.min_size);
    params.physical_size = params.min_size;
  } else if (params.physical_size > params.max_size) {
    kelvra_say(process,
               "Warning : physical size is more than maximum size : correcting the size accordingly "
               "(global_physical_size %g is lowered to %g, the largest size that max_size allows)\n",
               params.physical_size, params.max_size);
    params.physical_size = params.max_size;
  }
}

void derive_angle_factors(kelvra_params& params, double diagonal) {
  const double curve_angle = vx_radians(kelvra_size_effective_angle(params.curve_angle));
  const double surface_angle = vx_radians(kelvra_size_effective_angle(params.surface_angle));
  const double curve = 2.0 * std::sin(curve_angle);
  const double surface = 2.0 * std::sin(surface_angle);
  const double smaller_in_use = curve == 0.0 ? surface : surface == 0.0 ? curve : std::min(curve, surface);

  params.curve_chord_factor = curve;
  params.surface_chord_factor = surface;
  params.surface_one_minus_cosine = 1.0 - std::cos(surface_angle);
  params.curvature_step = kCurvatureStepFactor * smaller_in_use / diagonal;
}

// Sizes are kept in single precision, and so are the metric tensors made of them, whose coefficients are the inverse
// squares of the sizes. Beyond these bounds a coefficient overflows, or falls among the numbers that keep fewer digits.
const double kSmallestSize = 1 / std::sqrt(double{FLT_MAX});
const double kLargestSize = 1 / std::sqrt(double{FLT_MIN});

// A model far from the unit in which the mesher's records hold sizes is refused before anything is meshed: its mesh
// would be wrecked, not coarse.
vx_status check_size_range(kelvra_process& process) {
  const kelvra_params& params = process.params;
  const double smallest = params.min_size, largest = kelvra_size_largest(params);
  if (!(smallest >= kSmallestSize && largest <= kLargestSize)) {
    kelvra_say(process,
               "Error : the sizes asked for, from %g to %g, lie outside the range from %.3g to %.3g in which the "
               "mesher can hold them: express the model in another unit\n",
               smallest, largest, kSmallestSize, kLargestSize);
    return VX_ERROR;
  }
  return VX_OK;
}

// The options of one kind of proximity, named after it, and the factor that its layers give a size.
struct proximity_kind {
  const char* name;
  bool kelvra_params::*used;
  int kelvra_params::*layers;
  double kelvra_params::*ratio;
  double (*layer_factor)(const kelvra_params&);
};

constexpr proximity_kind kProximityKinds[] = {
    {"volume", &kelvra_params::use_volume_proximity, &kelvra_params::volume_proximity_layers,
     &kelvra_params::volume_proximity_ratio, vx_prox_volume_layer_factor},
    {"surface", &kelvra_params::use_surface_proximity, &kelvra_params::surface_proximity_layers,
     &kelvra_params::surface_proximity_ratio, vx_prox_layer_factor},
};

// A proximity size is the distance between two walls times the layer factor and the ratio, and no distance exceeds
// the model's diagonal. Options that bring even that below the minimum size give every wall the minimum size: they make
// no sense. The text names the option that does so beside the other's default, or both when neither does alone; or the
// minimum size, when even the defaults do not reach it.
vx_status check_proximity_sizes(const kelvra_process& process, const proximity_kind& kind) {
  const kelvra_params& params = process.params;
  const auto reach_minimum = [&](double ratio, double layer_factor) {
    return ratio * layer_factor * process.model.diagonal > params.min_size;
  };
  const double ratio = params.*kind.ratio, factor = kind.layer_factor(params);
  if (!(params.*kind.used) || reach_minimum(ratio, factor)) return VX_OK;

  // The defaults, a ratio of 1 and one layer, each leave a factor of 1.
  const bool by_layers = !reach_minimum(1.0, factor), by_ratio = !reach_minimum(ratio, 1.0);
  const vx_string layers = vx_format("%s_proximity_layers %d", kind.name, params.*kind.layers);
  const vx_string ratio_option = vx_format("%s_proximity_ratio %g", kind.name, ratio);
  vx_string cause;
  if (!reach_minimum(1.0, 1.0)) {
    cause = vx_format("min_size %g, not below the model's diagonal %g,", params.min_size, process.model.diagonal);
  } else if (by_layers == by_ratio) {
    cause = layers + " with " + ratio_option;
  } else {
    cause = by_layers ? layers : ratio_option;
  }
  kelvra_say(process,
             "Error : %s makes every proximity size smaller than the minimum size %g, even across the whole model\n",
             cause, params.min_size);
  return VX_ERROR;
}

}  // namespace

vx_status kelvra_process_finalize_sizes(kelvra_process& process) {
  const double diagonal = process.model.diagonal;
  resolve_relative_sizes(process.params, diagonal);
  correct_min_size(process);
  correct_physical_size(process);
  if (diagonal == 0.0 || !std::isfinite(diagonal)) {
    kelvra_say(process, "Error : the CAD has no measurable extent\n");
    return VX_ERROR;
  }
  VX_TRY(check_size_range(process));
  for (const proximity_kind& kind : kProximityKinds) VX_TRY(check_proximity_sizes(process, kind));
  derive_angle_factors(process.params, diagonal);
  return VX_OK;
}

bool kelvra_process_interrupted(const kelvra_process& process) {
  int32_t stop = 0;
  return process.on_interrupt && process.on_interrupt(&stop) == VX_OK && stop != 0;
}
