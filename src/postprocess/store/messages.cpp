#include "postprocess/store/messages.h"

#include "util/handles.h"

namespace {

constexpr int kMessageBase = 3000000;
constexpr int kPlainText = 0;
constexpr int kLostMessage = -1;

void deliver(const kelvra_mpp_settings& settings, int number, const char* text, std::span<const int> integers = {},
             std::span<const double> reals = {}) {
  if (!settings.message_cb) return;
  const vx_owned<vornix_message> message(vornix_message_new(settings.context, number, text, "Kelvra"));
  if (!message) return;
  if (vornix_message_set_integer_data(message.get(), integers.data(), vx_count(integers)) != VX_OK) return;
  if (vornix_message_set_real_data(message.get(), reals.data(), vx_count(reals)) != VX_OK) return;
  settings.message_cb(message.get(), settings.message_data);
}

}  // namespace

void kelvra_mpp_send_list(const kelvra_mpp_settings& settings, kelvra_mpp_message code, std::span<const int> integers,
                          std::span<const double> reals, const char* format,
                          std::initializer_list<vx_format_argument> arguments) noexcept {
  const int number = kMessageBase + static_cast<int>(code);
  if (vx_guard([&] { deliver(settings, number, vx_format_list(format, arguments).c_str(), integers, reals); }) != VX_OK) {
    vx_guard([&] { deliver(settings, kLostMessage, "Unable to allocate memmory for message output !\n"); });
  }
}

void kelvra_mpp_send_text_list(const kelvra_mpp_settings& settings, const char* format,
                               std::initializer_list<vx_format_argument> arguments) noexcept {
  if (vx_guard([&] { deliver(settings, kPlainText, vx_format_list(format, arguments).c_str()); }) != VX_OK) {
    vx_guard([&] { deliver(settings, kLostMessage, "Unable to allocate memmory for info message output !\n"); });
  }
}

void kelvra_mpp_log_time(const kelvra_mpp_settings& settings, double seconds, const char* text) noexcept {
  if (!settings.timing || !settings.debug_file) return;
  vx_guard([&] { settings.debug_file->write(kPlainText, vx_format("\t%12.6f : %s", seconds, text).c_str()); });
}

bool kelvra_mpp_is_interrupted(const kelvra_mpp_settings& settings) {
  int32_t stop = 0;
  return settings.interrupt_cb && settings.interrupt_cb(&stop, settings.interrupt_data) == VX_OK && stop != 0;
}
