// Statuses and their propagation.
#pragma once

#include <new>
#include <stdexcept>
#include <type_traits>

#include "vornix/base.h"

using vx_status = vornix_status;

inline constexpr vx_status VX_OK = VORNIX_OK;
inline constexpr vx_status VX_WARNING = VORNIX_WARNING;
inline constexpr vx_status VX_ERROR = VORNIX_ERROR;
inline constexpr vx_status VX_NO_MEMORY = VORNIX_NO_MEMORY;

// Returns any status other than VX_OK to the caller.
#define VX_TRY(...)                                                                                  \
  do {                                                                                               \
    if (const vx_status vx_try_status = (__VA_ARGS__); vx_try_status != VX_OK) return vx_try_status; \
  } while (false)

// Runs `body`, which returns a status or nothing, and turns an exception into a status. Every exported function and
// every worker job runs inside one.
template <class Body>
vx_status vx_guard(Body&& body) noexcept {
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      return VX_OK;
    } else {
      return body();
    }
  } catch (const std::bad_alloc&) {
    return VX_NO_MEMORY;
  } catch (const std::length_error&) {
    return VX_NO_MEMORY;
  } catch (...) {
    return VX_ERROR;
  }
}

// For a step whose failure the caller lives with: exhausted memory is the one failure that must still go up.
inline void vx_tolerate(vx_status status) {
  if (status == VX_NO_MEMORY) throw std::bad_alloc();
}
