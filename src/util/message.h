// How a message reaches the host.
#pragma once

#include <cstdint>
#include <span>

#include "util/status.h"
#include "vornix/context.h"

// The number under which the host sees a message code: 9001 is 3009001, -2210 is -3002210.
constexpr int vx_message_number(int code) {
  constexpr int kBase = 3000000, kCodeRange = 1000000;
  const int remainder = code % kCodeRange;
  return remainder < 0 ? remainder - kBase : remainder + kBase;
}

struct vx_message {
  int number = 0;  // 0 for a plain text
  const char* text = "";
  std::span<const int32_t> integers;
  std::span<const double> reals;
  const char* source = "Kelvra";
};

struct vx_delivery {
  vx_status status;  // the callback's, when it was reached
  bool delivered;    // false when the message could not be made
};

// A null callback stands for the context's.
vx_delivery vx_send_message(vornix_context* context, vornix_message_fn callback, void* user_data,
                            const vx_message& message) noexcept;
