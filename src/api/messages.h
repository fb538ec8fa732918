// The messages that a session sends to its host. No sender throws.
#pragma once

#include <cstdint>
#include <span>

#include "util/format.h"
#include "util/status.h"
#include "vornix/context.h"

struct kelvra_session;

enum class kelvra_message_code : int {
  out_of_memory = -3000,
  empty_cad = -2223,
  empty_input_mesh = -2210,
  refused_option = -1050,  // names the option and the value
  stage_failed = -1060,    // the text says which stage of a run
  refused_call = -1070,    // a call that the state of the session refuses; the text says why
  information = 0,
  option_taken_otherwise = 1050,  // as no, or kept as it was
  tag_sizes_dropped = 4200,
  size_maps_unread = 4201,  // by the size modes of the run; their types
  required_discretization_lost = 8004,
  untagged_wires_unwritten = 8009,
  size_map_failed = 8010,  // the map's type, the count of its failed calls
  tessellation_appended = 8050,
  progress = 9001,
};

// Both return the status of the host's callback, and copy the message to the log in debug mode.

// A numbered message (see vx_message_number) with its data.
vx_status kelvra_message_send(kelvra_session& session, kelvra_message_code code, std::span<const int32_t> integers,
                              std::span<const double> reals, const char* text) noexcept;

// A plain text, which is also logged when timing is on.
vx_status kelvra_message_send_text(kelvra_session& session, const char* text) noexcept;

// Formats and sends a plain text. It is dropped when memory has run out.
void kelvra_say(kelvra_session& session, const char* format, const auto&... args) noexcept {
  vx_guard([&] { kelvra_message_send_text(session, vx_format(format, args...).c_str()); });
}

// The same for a line with one duration, sent when timing is on.
void kelvra_say_timing(kelvra_session& session, const char* format, double seconds) noexcept;

// Opens the log in the debug directory, unless it is open. False when that fails.
bool kelvra_open_debug_log(kelvra_session& session);

// A message callback for work of which the host should hear nothing.
vx_status kelvra_message_discard_cb(vornix_message* message, void* user_data);
