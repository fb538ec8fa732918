// Contexts, and the base of the objects that live on one.
#pragma once

#include <list>
#include <mutex>

#include "core/support.h"
#include "vornix/context.h"

// The first base of every record whose handle may be given as the untyped owner of a map.
struct core_owner {
  vornix_context* context = nullptr;
  bool is_mesh = false;
};

// The record outlives vornix_context_delete while detached objects refer to it, so that deletion order is free.
struct vornix_context : core_owner {
  struct attachment {
    void* object;
    vornix_delete_fn destructor;
  };
  using attachment_list = std::list<attachment, vx_allocator<attachment>>;

  std::atomic<int> references = 0;
  core_callback<vornix_message_fn> message;
  core_callback<vornix_interrupt_fn> interrupt;
  int banner = VORNIX_BANNER_FULL;

  std::mutex lock;              // guards the two containers
  attachment_list attachments;  // oldest first
  core_lookup<void*, attachment_list::iterator> positions;
};

// An object made by core_new_attached. It leaves its context's list when it is deleted.
struct core_attached : core_owner {
  core_ref<vornix_context> keep_context;

  core_attached() = default;
  core_attached(const core_attached&) = delete;
  ~core_attached() { vornix_context_detach_object(context, this); }
};

template <std::derived_from<core_attached> T>
vx_unique<T> core_new_attached(vornix_context* context) {
  vx_unique<T> object = vx_make<T>();
  object->context = context;
  object->keep_context = core_ref(context);
  vx_tolerate(vornix_context_attach_object(context, object.get(), [](void* p) { vx_delete(static_cast<T*>(p)); }));
  return object;
}
