#include "dravel/session.h"

#include "util/message.h"

namespace {

// False when there is no room for it.
bool hold(vx_vector<dravel_held_message>& held, int code, const vx_message& message) noexcept {
  return vx_guard([&] {
           held.push_back({code, message.number, message.text,
                           {message.integers.begin(), message.integers.end()},
                           {message.reals.begin(), message.reals.end()}});
         }) == VX_OK;
}

vx_status send(const dravel_session& session, int code, const vx_message& message) noexcept {
  if (session.held_messages && hold(*session.held_messages, code, message)) return VX_OK;
  const auto [status, delivered] =
      vx_send_message(session.context, session.on_message.function, session.on_message.data, message);
  if (delivered && session.has(dravel_run_flag::debug)) {
    vx_debug_log& log = session.log_file;
    if (!log.is_open()) vx_guard([&] { log.open((session.debug_directory + "/draveldbg.txt").c_str()); });
    log.write(code, message.text);
  }
  return status;
}

}  // namespace

dravel_session::dravel_session(vornix_context* context) : context(context) {
  vornix_context_get_message_callback(context, &on_message.function, &on_message.data);
  vornix_context_get_interrupt_callback(context, &on_interrupt.function, &on_interrupt.data);
}

vx_status dravel_poll(const dravel_session& session) {
  if (!session.interrupted && session.on_interrupt) {
    int32_t stop = 0;
    if (session.on_interrupt(&stop) == VX_OK && stop != 0) session.interrupted = true;
  }
  return session.interrupted ? VX_ERROR : VX_OK;
}

vx_status dravel_message(const dravel_session& session, int code, const char* text) noexcept {
  return send(session, code, {code, text});
}

vx_status dravel_message_with_data(const dravel_session& session, int code, std::span<const int32_t> integers,
                                   std::span<const double> reals, const char* text) noexcept {
  return send(session, code, {vx_message_number(code), text, integers, reals});
}

void dravel_message_hold::release() noexcept {
  if (std::exchange(ended_, true)) return;
  session_.held_messages = outer_;
  for (const dravel_held_message& m : held_) send(session_, m.code, {m.number, m.text.c_str(), m.integers, m.reals});
  held_.clear();
}

void dravel_message_hold::discard() noexcept {
  if (std::exchange(ended_, true)) return;
  session_.held_messages = outer_;
  held_.clear();
}

void dravel_report_out_of_memory(const dravel_session& session, const char* text) noexcept {
  if (session.memory_reported) return;
  session.memory_reported = true;
  dravel_message_with_data(session, dravel_out_of_memory_code, {}, {}, text);
}

void dravel_format_message(const dravel_session& session, int code, const char* format,
                           std::initializer_list<vx_format_argument> arguments) noexcept {
  if (vx_guard([&] { dravel_message(session, code, vx_format_list(format, arguments).c_str()); }) == VX_OK) return;
  dravel_message(session, dravel_failure_code,
                 code == dravel_failure_code ? "Unable to allocate memmory for error message output !\n "
                                             : "Unable to allocate memmory for info message output !\n ");
}

void dravel_format_message_with_data(const dravel_session& session, int code, std::span<const int32_t> integers,
                                     std::span<const double> reals, const char* format,
                                     std::initializer_list<vx_format_argument> arguments) noexcept {
  const vx_status formatted = vx_guard(
      [&] { dravel_message_with_data(session, code, integers, reals, vx_format_list(format, arguments).c_str()); });
  if (formatted == VX_OK) return;
  dravel_message(session, dravel_failure_code, "Unable to allocate memmory for message (with data) output !\n ");
}
