/*
 * Turns messages, texts and progress into calls of the host's callback, writes timing lines to the
 * debug log, and asks the host whether to stop. Formatting runs under a guard, so that a failure
 * to build a text does not escape. The progress told and a request to stop are remembered in the
 * settings, though these are passed as const.
 */
#include "postprocess/store/messages.h"

#include <cmath>

#include "util/message.h"

namespace {

constexpr int kPlainText = 0;
constexpr int kLostMessage = -1;

void deliver(const kelvra_mpp_settings& settings, const vx_message& message) noexcept {
  vx_send_message(settings.context, settings.message_cb, settings.message_data, message);
}

}  // namespace

void kelvra_mpp_send_list(const kelvra_mpp_settings& settings, kelvra_mpp_message code, std::span<const int> integers,
                          std::span<const double> reals, const char* format,
                          std::initializer_list<vx_format_argument> arguments) noexcept {
  const int number = vx_message_number(static_cast<int>(code));
  const auto send = [&] { deliver(settings, {number, vx_format_list(format, arguments).c_str(), integers, reals}); };
  if (vx_guard(send) == VX_OK) return;
  // Only the formatting can fail, before the callback is reached, so the host gets one message or
  // the other. This text needs no formatting.
  deliver(settings, {kLostMessage, "Unable to allocate memmory for message output !\n", {}, {}});
}

void kelvra_mpp_send_text_list(const kelvra_mpp_settings& settings, const char* format,
                               std::initializer_list<vx_format_argument> arguments) noexcept {
  const auto send = [&] { deliver(settings, {kPlainText, vx_format_list(format, arguments).c_str(), {}, {}}); };
  if (vx_guard(send) == VX_OK) return;
  deliver(settings, {kLostMessage, "Unable to allocate memmory for info message output !\n", {}, {}});
}

void kelvra_mpp_log_time(const kelvra_mpp_settings& settings, double seconds, const char* text) noexcept {
  if (!settings.timing || !settings.debug_file) return;
  vx_guard([&] { settings.debug_file->write(kPlainText, vx_format("\t%12.6f : %s", seconds, text).c_str()); });
}

void kelvra_mpp_say_progress(const kelvra_mpp_settings& settings, double share) noexcept {
  const double percent =
      std::floor(settings.progress_start + share * (settings.progress_end - settings.progress_start));
  // From 80 to 90, a share of 0.57 gives 85.7 and tells 85; 0.59 gives 85 again and stays silent.
  if (settings.verbose == 0 || percent <= settings.progress_told) return;
  settings.progress_told = percent;
  kelvra_mpp_send(settings, kelvra_mpp_message::progress, {}, {&percent, 1}, "Progress : %.2lf%%\n", percent);
}

bool kelvra_mpp_is_interrupted(const kelvra_mpp_settings& settings) {
  if (settings.interrupted) return true;
  int32_t stop = 0;
  // A callback that is absent or fails counts as no request. A request is kept, and the host is
  // not asked again.
  settings.interrupted =
      settings.interrupt_cb && settings.interrupt_cb(&stop, settings.interrupt_data) == VX_OK && stop != 0;
  return settings.interrupted;
}
