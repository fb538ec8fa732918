/*
 * Passes the session's messages to the host's callback and copies them to a debug log. Numbered
 * messages and plain texts share one path, which logs only what was delivered and returns the
 * host's status.
 */
#include "api/messages.h"

#include "api/session.h"
#include "util/message.h"

namespace {

vx_status send(kelvra_session& session, int code, const vx_message& message, bool logged) noexcept {
  const auto [status, delivered] =
      vx_send_message(session.context, session.on_message.function, session.on_message.data, message);
  if (delivered && logged) {
    // Building the log's path may run out of memory, and an exception must not leave this noexcept
    // function.
    vx_guard([&] { kelvra_open_debug_log(session); });
    session.debug_log.write(code, message.text);
  }
  return status;
}

}  // namespace

vx_status kelvra_message_send(kelvra_session& session, kelvra_message_code code, std::span<const int32_t> integers,
                              std::span<const double> reals, const char* text) noexcept {
  const int value = static_cast<int>(code);
  // Set before sending, so it holds even if the host's callback fails.
  if (code == kelvra_message_code::out_of_memory) session.memory_reported = true;
  return send(session, value, {vx_message_number(value), text, integers, reals}, session.options.debug);
}

vx_status kelvra_message_send_text(kelvra_session& session, const char* text) noexcept {
  return send(session, 0, {0, text}, session.options.debug || session.environment.timing);
}

void kelvra_say_timing(kelvra_session& session, const char* format, double seconds) noexcept {
  if (session.environment.timing) kelvra_say(session, format, seconds);
}

bool kelvra_open_debug_log(kelvra_session& session) {
  // An open log is never reopened, while a failed opening is tried again at the next logged
  // message.
  return session.debug_log.is_open() ||
         session.debug_log.open((session.options.debug_directory + "/kelvradbg.txt").c_str());
}

vx_status kelvra_message_discard_cb(vornix_message* message, void*) { return message ? VX_OK : VX_ERROR; }
