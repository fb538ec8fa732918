// A stop asked by the host: heard wherever the stages poll, and said once by the stage that it cut short.
#include "api/messages.h"
#include "api/run/run.h"
#include "api/session.h"

namespace {

// Without a host callback this answers VX_OK and leaves `*stop` as the poller set it. A callback
// that fails has its status passed on, and its `*stop` is not taken for a stop.
vx_status hear(int32_t* stop, void* data) {
  kelvra_session& session = *static_cast<kelvra_session*>(data);
  const vx_status status = session.host_interrupt ? session.host_interrupt(stop) : VX_OK;
  if (status == VX_OK && *stop != 0) session.stop_heard = true;
  return status;
}

}  // namespace

kelvra_stop_listener::kelvra_stop_listener(kelvra_session& session)
    : session_(session), outermost_(session.on_interrupt.function != hear || session.on_interrupt.data != &session) {
  if (!outermost_) return;
  session.host_interrupt = session.on_interrupt;
  session.on_interrupt = {hear, &session};
  session.stop_heard = false;
  session.stop_reported = false;
}

kelvra_stop_listener::~kelvra_stop_listener() {
  if (outermost_) session_.on_interrupt = session_.host_interrupt;
}

bool kelvra_say_if_stopped(kelvra_session& session, std::string_view task) {
  if (!session.stop_heard) return false;
  // Later calls still return true, but send nothing.
  if (!std::exchange(session.stop_reported, true)) {
    const vx_string text = vx_string("Stopped by the host: unable to ") + vx_string(task);
    kelvra_message_send(session, kelvra_message_code::stage_failed, {}, {}, text.c_str());
  }
  return true;
}
