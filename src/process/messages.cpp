/*
 * Sends messages to the host's callback and copies delivered ones to the debug log when the
 * process asks for it. The public functions differ in the data they attach and in when they log,
 * and share one sending step that answers the delivery's status.
 */
#include "process/process.h"
#include "util/debug_log.h"
#include "util/message.h"

namespace {

constexpr int kLostMessageNumber = -1;

vx_status send(const kelvra_process& process, const vx_message& message, bool logged, int log_code) noexcept {
  const vx_delivery delivery =
      vx_send_message(process.context, process.on_message.function, process.on_message.data, message);
  if (delivery.delivered && logged && process.debug_log) process.debug_log->write(log_code, message.text);
  return delivery.status;
}

}  // namespace

vx_status kelvra_message_from_process(const kelvra_process& process, int number, const char* text) noexcept {
  // Plain messages are also logged in a timing run; those with data need debug mode.
  return send(process, {number, text, {}, {}}, process.debug || process.timing, number);
}

vx_status kelvra_message_from_process_with_data(const kelvra_process& process, int code,
                                                std::span<const int32_t> integers, std::span<const double> reals,
                                                const char* text) noexcept {
  // The host gets the number derived from the code, while the log keeps the code itself.
  return send(process, {vx_message_number(code), text, integers, reals}, process.debug, code);
}

void kelvra_message_lost(const kelvra_process& process) noexcept {
  // The text is a literal, so nothing has to be allocated to build it.
  kelvra_message_from_process(process, kLostMessageNumber, "Unable to allocate memmory for message output !\n");
}

void kelvra_say_progress(const kelvra_process& process, double percentage) noexcept {
  if (process.verbosity == 0) return;
  const char* format =
      process.flags.any(kelvra_process_flag::update) ? "Mesh updating progress : %.2lf%%\n" : "Progress : %.2lf%%\n";
  // The percentage goes out twice, as a real number and within the text.
  kelvra_report(process, kelvra_progress_code, {}, {&percentage, 1}, format, percentage);
}
