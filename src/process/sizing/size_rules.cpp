/*
 * Holds the arithmetic and the choices that the sizing of points, edges and faces shares. A tensor
 * from the host becomes a clamped metric of imposed priority, and that priority later decides, in
 * kelvra_size_combine, which metric leads an intersection. Other functions turn a chordal error
 * into a size, measure lengths between two sizes, and name the setting behind a run's sizes. Apart
 * from the flag in the process that limits an error message to once a run, nothing here keeps
 * state.
 */
#include "process/sizing/size_rules.h"

#include "process/process.h"

vx_status kelvra_size_read_host_tensor(const kelvra_process& process, const std::array<double, 6>& tensor,
                                       std::optional<kelvra_metric>& metric) {
  if (tensor == std::array<double, 6>{}) return VX_OK;
  kelvra_metric answer;
  const vx_status status = kelvra_metric_from_tensor(tensor.data(), answer);
  if (status != VX_OK) {
    // Every point of a face asks the map again: the host hears it once a run.
    if (status != VX_NO_MEMORY && !process.non_metric_said.exchange(true)) {
      // The exchange sets the flag and returns its old value in one step, so one caller alone gets
      // to speak. Exhausted memory is tested first and does not use up the message.
      kelvra_say(process, "Error : a size map gives a metric that is not positive definite\n");
    }
    return status;
  }
  kelvra_metric_clamp_global(process.params, answer);
  answer.priority = kelvra_priority_imposed;
  // Assigned last, so a tensor that is refused leaves the caller's metric as it was.
  metric = answer;
  return VX_OK;
}

kelvra_metric kelvra_size_intersect(const kelvra_params& params, const kelvra_metric& first,
                                    const kelvra_metric& second) {
  kelvra_metric result;
  kelvra_metric_intersect(first, second, result);
  kelvra_metric_limit_ratio(params.inverse_ratio, result);
  return result;
}

kelvra_metric kelvra_size_combine(const kelvra_params& params, const kelvra_metric& preferred,
                                  const kelvra_metric& other) {
  // A tie keeps `preferred` in front; `other` leads with a strictly higher priority.
  return other.priority > preferred.priority ? kelvra_size_intersect(params, other, preferred)
                                             : kelvra_size_intersect(params, preferred, other);
}

kelvra_metric kelvra_size_grown(const kelvra_metric& metric, double growth) {
  kelvra_metric grown = metric;
  // Growth is added, not multiplied: 0.5 turns sizes 1, 2, 4 into 1.5, 2.5, 4.5. Axes and priority
  // stay.
  for (float& size : grown.h) size = static_cast<float>(size + growth);
  return grown;
}

void kelvra_metric_clamp_global(const kelvra_params& params, kelvra_metric& metric) {
  kelvra_metric_clamp(params.min_size, params.max_size, params.inverse_ratio, metric);
}

double kelvra_size_chord_for_error(const kelvra_params& params, double radius, double error) {
  // Leaves room for the mesh edges that come out longer than the size.
  constexpr double kForcedErrorMargin = 0.75;
  // A chord that strays `error` from its arc has length 2 sqrt((2r - e) e): radius 10 and error 1
  // give about 8.72, or 6.54 with the margin. Beyond the radius the formula would shrink again and
  // then take the root of a negative number; 2e continues it, as both give 2r at e = r.
  const double chord = error <= 0.0     ? params.max_size
                       : error > radius ? 2.0 * error
                                        : 2.0 * std::sqrt((2.0 * radius - error) * error);
  return params.force_chordal_error ? kForcedErrorMargin * chord : chord;
}

double kelvra_metric_length_factor(float h0, float h1) {
  constexpr double kConstantSize = 1e-10;
  const double change = (h1 - h0) / h0;
  // The mean of 1/h while h goes linearly from h0 to h1: sizes 1 and 2 give ln 2, about 0.693.
  // Equal sizes would give 0/0, hence the series below, which yields 0.5 for 2 and 2. Both sizes
  // must be positive.
  if (std::abs(change) > kConstantSize) return std::log(double{h1} / h0) / (double{h1} - h0);
  return (2.0 - change) / (2.0 * h0);
}

const char* kelvra_size_source_text(const kelvra_params& params, kelvra_size_source source) {
  const bool maps = params.has_local_physical_sizes(), curvature = params.has_geometric_sizes();
  switch (source) {
    case kelvra_size_source::ridges:
      return "size_on_ridges";
    case kelvra_size_source::varying:
      if (maps && curvature) return "the size maps and the curvature (geometric_approximation_angle, chordal_error)";
      if (maps) return "the size maps";
      if (curvature) return "the curvature (geometric_approximation_angle, chordal_error)";
      [[fallthrough]];
    default: {
      // A global size equal to max_size or above it does not bind, so max_size is named.
      const bool global = params.physical_mode == kelvra_size_mode::global &&
                          kelvra_size_global_physical(params) < params.max_size;
      return global ? "global_physical_size" : "max_size";
    }
  }
}

kelvra_size_source kelvra_size_smallest_source(const kelvra_params& params) {
  // Ridges come first, and count when their size is positive and below the largest.
  if (params.size_on_ridges > 0 && params.size_on_ridges < kelvra_size_largest(params)) return kelvra_size_source::ridges;
  if (params.has_local_physical_sizes() || params.has_geometric_sizes()) return kelvra_size_source::varying;
  return kelvra_size_source::largest;
}
