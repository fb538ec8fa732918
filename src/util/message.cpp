/*
 * Builds a message object and hands it to the host's callback, reporting separately whether the
 * callback was reached and what status came back.
 */
#include "util/message.h"

#include "util/handles.h"
#include "util/memory.h"

vx_delivery vx_send_message(vornix_context* context, vornix_message_fn callback, void* user_data,
                            const vx_message& message) noexcept {
  bool delivered = false;
  const vx_status status = vx_guard([&] {
    if (!callback) VX_TRY(vornix_context_get_message_callback(context, &callback, &user_data));
    const vx_owned<vornix_message> sent(vornix_message_new(context, message.number, message.text, message.source));
    if (!sent) return VX_ERROR;
    VX_TRY(vornix_message_set_integer_data(sent.get(), message.integers.data(), vx_count(message.integers)));
    VX_TRY(vornix_message_set_real_data(sent.get(), message.reals.data(), vx_count(message.reals)));
    // Set before the call, so that a callback that fails or throws still counts as reached.
    delivered = true;
    return callback(sent.get(), user_data);
  });
  return {status, delivered};
}
