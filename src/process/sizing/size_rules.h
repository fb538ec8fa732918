// What the sizes of faces, edges and wires have in common.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <optional>

#include "process/process.h"
#include "process/sizes.h"

// A size callback's answer, when the call succeeds and the size is positive. `status` receives the call's.
template <class Callback, class... Args>
std::optional<double> kelvra_size_ask(vx_status& status, const Callback& callback, Args... args) {
  if (!callback) return std::nullopt;
  double size = -1.0;
  status = callback(args..., &size);
  return status == VX_OK && size > 0.0 ? std::optional(size) : std::nullopt;
}

// A host's map that fails ends what asked it (the sizing of the lines, and with it the run, or the meshing of a face),
// and the host hears once in the run which map and where first: `format` and `args` say it. Exhausted memory is told
// on its own.
template <class... Args>
vx_status kelvra_size_say_failed_map(const kelvra_process& process, vx_status status, const char* format,
                                     const Args&... args) noexcept {
  if (status == VX_OK || status == VX_NO_MEMORY) return status;
  if (!process.failed_map_said.exchange(true)) kelvra_say(process, format, args...);
  return status;
}

inline constexpr const char* kelvra_failed_map_in_space = "Error : the size map in space fails at (%g, %g, %g)\n";

// The clamped metric of a tensor given by the host. Six zeros leave `metric` as it is.
vx_status kelvra_size_read_host_tensor(const kelvra_process& process, const std::array<double, 6>& tensor,
                                       std::optional<kelvra_metric>& metric);

// `on_failure` hears the status of the host's call that fails, and answers the status to end with: a tensor that is no
// metric says so on its own, and the map has not failed.
template <class Callback, class OnFailure, class... Args>
vx_status kelvra_size_ask_metric_or(const kelvra_process& process, std::optional<kelvra_metric>& metric,
                                    const OnFailure& on_failure, const Callback& callback, Args... args) {
  if (!callback) return VX_OK;
  std::array<double, 6> tensor{};
  if (const vx_status status = callback(args..., tensor.data()); status != VX_OK) return on_failure(status);
  return kelvra_size_read_host_tensor(process, tensor, metric);
}

template <class Callback, class... Args>
vx_status kelvra_size_ask_metric(const kelvra_process& process, std::optional<kelvra_metric>& metric,
                                 const Callback& callback, Args... args) {
  return kelvra_size_ask_metric_or(process, metric, std::identity{}, callback, args...);
}

inline void kelvra_size_take(const kelvra_wanted_size& wanted, kelvra_vertex_size& size) {
  size.iso() = wanted.size;
  size.flags.assign(kelvra_size_flag::curved, wanted.curved);
}

inline void kelvra_size_take(const kelvra_wanted_metric& wanted, kelvra_vertex_size& size) {
  size.metric = wanted.metric;
  size.flags.assign(kelvra_size_flag::curved, wanted.curved);
}

inline double kelvra_size_global_physical(const kelvra_params& params) {
  return params.physical_size >= 0.0 ? params.physical_size : params.max_size;
}

// No size of the run exceeds this: every size is clamped last, and a global physical size holds everywhere.
inline double kelvra_size_largest(const kelvra_params& params) {
  if (params.physical_mode == kelvra_size_mode::global) return params.clamp(kelvra_size_global_physical(params));
  return std::max(params.max_size, params.min_size);
}

// What asks for the sizes of a run, as a refusal names it: the largest size alone (the global physical size or
// max_size, whichever bounds the other); the sizes that vary from place to place, from the host's size maps or the
// curvature; or the size on the refined ridges.
enum class kelvra_size_source { largest, varying, ridges };
const char* kelvra_size_source_text(const kelvra_params& params, kelvra_size_source source);

// The source of the smallest sizes that a run may ask for, when nothing was counted.
kelvra_size_source kelvra_size_smallest_source(const kelvra_params& params);

// The chord of an element spans twice its approximation angle of the circle it follows: 90 degrees, a half circle, is
// the loosest approximation, and a larger angle asks for the same, not for shorter chords.
inline double kelvra_size_effective_angle(double degrees) {
  constexpr double kLoosestAngle = 90.0;
  return std::min(degrees, kLoosestAngle);
}

inline double kelvra_size_clamp_local(const kelvra_local_geometry& local, double size) {
  return size < local.min_size ? local.min_size : std::min(size, local.max_size);
}

// `size`, lowered to keep a chordal error on `radius`. An error of 0 is no limit.
inline double kelvra_size_within_error(const kelvra_params& params, double size, double radius, double error) {
  return error != 0.0 ? std::min(size, kelvra_size_chord_for_error(params, radius, error)) : size;
}
