// What post-processing tells the host. Nothing here throws, and the host's answer to a message is ignored.
#pragma once

#include <initializer_list>
#include <span>

#include "postprocess/settings.h"
#include "util/format.h"

enum class kelvra_mpp_message : int {
  out_of_memory = 3000,
  discretization_not_respected = 8004,
  intersections_remain = 8100,
  quadrangles_left_cut = 8101,
  tiny_edges_remain = 8044,
  tiny_edges_changed_shape = 8045,
  crowded_sides_remain = 8102,
  misoriented_sides = 8103,
  elements_without_area = 8104,
  folded_quadrangles_cut = 8105,
  folded_quadrangles_remain = 8106,
  vertex_off_geometry = 8111,
  invalid_quadrangle = 8424,
  invalid_triangle = 8425,
  progress = 9001,
};

void kelvra_mpp_send_list(const kelvra_mpp_settings& settings, kelvra_mpp_message code, std::span<const int> integers,
                          std::span<const double> reals, const char* format,
                          std::initializer_list<vx_format_argument> arguments) noexcept;
void kelvra_mpp_send_text_list(const kelvra_mpp_settings& settings, const char* format,
                               std::initializer_list<vx_format_argument> arguments) noexcept;

// A numbered message with its data.
template <class... Args>
void kelvra_mpp_send(const kelvra_mpp_settings& settings, kelvra_mpp_message code, std::span<const int> integers,
                     std::span<const double> reals, const char* format, const Args&... arguments) {
  kelvra_mpp_send_list(settings, code, integers, reals, format, {vx_format_argument(arguments)...});
}

// A numbered message about one entity or count: `value` is its integer datum, and is offered to the format.
inline void kelvra_mpp_report(const kelvra_mpp_settings& settings, kelvra_mpp_message code, const char* format,
                              int value) {
  kelvra_mpp_send(settings, code, {&value, 1}, {}, format, value);
}

// A plain text, number 0.
template <class... Args>
void kelvra_mpp_send_text(const kelvra_mpp_settings& settings, const char* format, const Args&... arguments) {
  kelvra_mpp_send_text_list(settings, format, {vx_format_argument(arguments)...});
}

// A statistics line, when statistics are wanted.
inline void kelvra_mpp_statistic(const kelvra_mpp_settings& settings, const char* key, int value) {
  if (settings.has(kelvra_mpp_state::statistics)) {
    kelvra_mpp_send_text(settings, "VALID.Kelvra.mpp.%s = %ld\n", key, value);
  }
}

// A trace, in debug mode.
template <class... Args>
void kelvra_mpp_trace(const kelvra_mpp_settings& settings, const char* format, const Args&... arguments) {
  if (settings.has(kelvra_mpp_state::debug)) kelvra_mpp_send_text(settings, format, arguments...);
}

// A timing line for the debug log alone, when timing is on. `text` ends the line.
void kelvra_mpp_log_time(const kelvra_mpp_settings& settings, double seconds, const char* text) noexcept;

// Tells the host that post-processing has done that share of its work, from 0 to 1, placed between the percentages
// `progress_start` and `progress_end` of the whole run. Silent at verbosity 0, and for a share already told.
void kelvra_mpp_say_progress(const kelvra_mpp_settings& settings, double share) noexcept;

// Asks the host whether to stop.
bool kelvra_mpp_is_interrupted(const kelvra_mpp_settings& settings);

// The same as a status: VX_ERROR, which ends the run, when the host asks to stop.
inline vx_status kelvra_mpp_poll(const kelvra_mpp_settings& settings) {
  return kelvra_mpp_is_interrupted(settings) ? VX_ERROR : VX_OK;
}
