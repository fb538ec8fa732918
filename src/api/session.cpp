/*
 * Creates, sets up and deletes the host's session, and answers the version queries. A new session
 * starts from its context's callbacks and banner level, and is attached to the context together
 * with the function that destroys it. The setters change the session's own copies and leave the
 * context as it was. Banners go out through the session's message callback, so they are sent only
 * while the session is alive.
 */
#include "api/session.h"

#include "api/banner.h"
#include "api/messages.h"
#include "vornix/kelvra.h"

namespace {

kelvra_banner banner_of(const kelvra_session& session) {
  return {.product = "VX-Kelvra",
          .version = "Vornix 2025 1.0.0 (November, 2024)",
          .build_date = __DATE__ " " __TIME__,
          .rights = "Copyright the Vornix authors",
          .level = session.banner_level};
}

// A banner that memory does not allow is no reason to fail.
void send_banner(kelvra_session& session, vx_string (*compose)(const kelvra_banner&)) noexcept {
  // An exception must not leave this noexcept function, so the guard catches it, and its status is
  // dropped on purpose.
  vx_guard([&] {
    const vx_string text = compose(banner_of(session));
    if (!text.empty()) kelvra_message_send_text(session, text.c_str());
  });
}

void kelvra_session_destroy(void* session) { vx_delete(static_cast<kelvra_session*>(session)); }

}  // namespace

kelvra_session::kelvra_session(vornix_context* context)
    : context(context), sub_context(vx_allocated(vornix_context_new_sub_context(context))) {
  vornix_context_get_message_callback(context, &on_message.function, &on_message.data);
  vornix_context_get_interrupt_callback(context, &on_interrupt.function, &on_interrupt.data);
  vornix_context_get_banner(context, &banner_level);
  // Turned off before the dravel session is made on this sub-context, so that its work there adds
  // no banners to the session's own.
  vornix_context_set_banner(sub_context.get(), VORNIX_BANNER_OFF);
  dravel = vx_make<dravel_session>(sub_context.get());
}

void kelvra_session::release_result() {
  result_mesh.reset();
  // The counts describe the mesh just deleted, so they go to 0 with it.
  result_vertex_count = result_triangle_count = 0;
  // The store may point into CADs held by the nested sessions of the groups, so it must go before
  // they are cleared.
  store.reset();
  hyperpatch_groups.clear();
}

const char* vornix_kelvra_get_version_string() { return VORNIX_VERSION_STRING; }
int32_t vornix_kelvra_get_version_major() { return VORNIX_VERSION_MAJOR; }
int32_t vornix_kelvra_get_version_minor() { return VORNIX_VERSION_MINOR; }
int32_t vornix_kelvra_get_version_patch() { return VORNIX_VERSION_PATCH; }

kelvra_session* vornix_kelvra_session_new(vornix_context* context) {
  if (!context) return nullptr;
  vx_unique<kelvra_session> session;
  // The guard turns an exception, such as one from the constructor, into a status. Until the
  // release at the end the unique pointer owns the session, so a failed attachment deletes it and
  // the host gets null.
  const vx_status status = vx_guard([&] {
    session = vx_make<kelvra_session>(context);
    return vornix_context_attach_object(context, session.get(), kelvra_session_destroy);
  });
  if (status != VX_OK) return nullptr;
  // Sent only once the attachment has succeeded, so a failed creation shows no banner.
  send_banner(*session, kelvra_banner_begin_text);
  return session.release();
}

void vornix_kelvra_session_delete(kelvra_session* session) {
  if (!session) return;
  // The context must forget the session before it is destroyed here, or it would keep a pointer to
  // freed memory.
  vornix_context_delete_attached_object(session->context, session);
  // Composing and sending it reads the session's banner level and callback, so it comes before the
  // destruction.
  send_banner(*session, kelvra_banner_end_text);
  kelvra_session_destroy(session);
}

vornix_status vornix_kelvra_session_set_banner(kelvra_session* session, int32_t level) {
  if (!session) return VX_ERROR;
  session->banner_level = level;
  return VX_OK;
}

vornix_status vornix_kelvra_set_message_callback(kelvra_session* session, vornix_message_fn callback, void* user_data) {
  if (!session) return VX_ERROR;
  // A null callback restores the context's. Its data is fetched along with it and replaces the
  // `user_data` passed in, so function and data stay a pair.
  if (!callback) VX_TRY(vornix_context_get_message_callback(session->context, &callback, &user_data));
  session->on_message = {callback, user_data};
  return VX_OK;
}

vornix_status vornix_kelvra_set_interrupt_callback(kelvra_session* session, vornix_interrupt_fn callback,
                                                   void* user_data) {
  if (!session) return VX_ERROR;
  // Falls back to the context's pair as the message callback does.
  if (!callback) VX_TRY(vornix_context_get_interrupt_callback(session->context, &callback, &user_data));
  session->on_interrupt = {callback, user_data};
  return VX_OK;
}

vornix_status vornix_kelvra_set_start_thread_callback(kelvra_session* session, vornix_thread_fn callback,
                                                      void* user_data) {
  if (!session) return VX_ERROR;
  // Stored as given: a null callback is kept, with no fallback to the context.
  session->on_start_thread = {callback, user_data};
  return VX_OK;
}

vornix_status vornix_kelvra_set_stop_thread_callback(kelvra_session* session, vornix_thread_fn callback,
                                                     void* user_data) {
  if (!session) return VX_ERROR;
  session->on_stop_thread = {callback, user_data};
  return VX_OK;
}
