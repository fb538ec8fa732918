/*
 * Keeps the callbacks of a context and the list of objects that are destroyed with it. The list
 * holds the objects oldest first, and a lookup from object to list position makes detaching one
 * direct; both change together under the context's lock. Deleting a context takes entries off one
 * by one and calls their destructors, which may come back here to detach themselves or others. The
 * record itself is counted, so it lasts until its last reference goes.
 */
#include "core/context.h"

#include <optional>

namespace {

vx_status ignore_message(vornix_message*, void*) { return VX_OK; }

// Like `ignore_message`, it stands in when no callback is given, so that a context made here has a
// function to call in both places.
vx_status never_interrupt(int32_t* stop, void*) {
  core_put(stop, 0);
  return VX_OK;
}

// Removes the entry from both containers under one lock and returns it by value, since its node is
// gone by the time the destructor runs. The lock is free again on return; a destructor that
// detaches its object takes the same mutex, which is not recursive.
std::optional<vornix_context::attachment> take_oldest(vornix_context& context) {
  const std::lock_guard guard(context.lock);
  if (context.attachments.empty()) return std::nullopt;
  const vornix_context::attachment oldest = context.attachments.front();
  context.positions.erase(oldest.object);
  context.attachments.pop_front();
  return oldest;
}

}  // namespace

const char* vornix_core_get_version_string(void) { return "Vornix core " VORNIX_VERSION_STRING; }

vornix_context* vornix_context_new(void) {
  return core_construct([] {
    auto context = core_ref<vornix_context>::make();
    // A context is its own owner, so code that reads `context` from an untyped owner also works
    // when given a context.
    context->context = context.get();
    context->message = {ignore_message};
    context->interrupt = {never_interrupt};
    return context.release();
  });
}

// Copies the parent's callbacks and banner as they are now; later changes to the parent do not
// reach it. Attached objects are not shared.
vornix_context* vornix_context_new_sub_context(const vornix_context* parent) {
  vornix_context* context = parent ? vornix_context_new() : nullptr;
  if (!context) return nullptr;
  context->message = parent->message;
  context->interrupt = parent->interrupt;
  context->banner = parent->banner;
  return context;
}

void vornix_context_delete(vornix_context* context) {
  if (!context) return;
  // Held to the end of the function, so the record outlasts the loop even when the last object
  // drops its own reference to it.
  const auto reference = core_ref<vornix_context>::adopt(context);
  // One at a time and unlocked: a destructor may delete younger objects of the list.
  while (const auto oldest = take_oldest(*context)) oldest->destructor(oldest->object);
}

vornix_status vornix_context_set_message_callback(vornix_context* context, vornix_message_fn callback,
                                                  void* user_data) {
  // A null callback restores the default, but the user data is stored all the same.
  return core_set(context, &vornix_context::message,
                  core_callback<vornix_message_fn>{callback ? callback : ignore_message, user_data});
}

vornix_status vornix_context_get_message_callback(const vornix_context* context, vornix_message_fn* callback,
                                                  void** user_data) {
  return core_get_callback(context, &vornix_context::message, callback, user_data);
}

vornix_status vornix_context_set_interrupt_callback(vornix_context* context, vornix_interrupt_fn callback,
                                                    void* user_data) {
  return core_set(context, &vornix_context::interrupt,
                  core_callback<vornix_interrupt_fn>{callback ? callback : never_interrupt, user_data});
}

vornix_status vornix_context_get_interrupt_callback(const vornix_context* context, vornix_interrupt_fn* callback,
                                                    void** user_data) {
  return core_get_callback(context, &vornix_context::interrupt, callback, user_data);
}

vornix_status vornix_context_set_banner(vornix_context* context, int32_t level) {
  return core_set(context, &vornix_context::banner, level);
}

vornix_status vornix_context_get_banner(const vornix_context* context, int32_t* level) {
  return core_get(context, &vornix_context::banner, level);
}

// Attaching an object again keeps its place in the list and replaces its destructor.
vornix_status vornix_context_attach_object(vornix_context* context, void* object, vornix_delete_fn destructor) {
  if (!context || !object || !destructor) return VX_ERROR;
  return vx_guard([&] {
    // Both allocations come before the list changes, so that a failure leaves it whole.
    vornix_context::attachment_list entry{{object, destructor}};
    const std::lock_guard guard(context->lock);
    const auto [position, is_new] = context->positions.try_emplace(object, entry.begin());
    // Splicing moves the node without copying it, so the iterator just stored in `positions` stays
    // valid. If the object was known, the spare node dies with `entry`.
    if (is_new) context->attachments.splice(context->attachments.end(), entry);
    position->second->destructor = destructor;
  });
}

// An unknown object is no error. This is the usual case during deletion of the context, where the
// entry is taken off before the destructor detaches its object.
vornix_status vornix_context_detach_object(vornix_context* context, void* object) {
  if (!context) return VX_ERROR;
  const std::lock_guard guard(context->lock);
  if (const auto position = context->positions.find(object); position != context->positions.end()) {
    // The list goes first, because the iterator it needs lies in the entry of the lookup.
    context->attachments.erase(position->second);
    context->positions.erase(position);
  }
  return VX_OK;
}

vornix_status vornix_context_delete_attached_object(vornix_context* context, void* object) {
  return vornix_context_detach_object(context, object);
}
