/* Contexts own the objects made on them and carry the host's message and interrupt callbacks. */
#pragma once

#include <stdint.h>

#include "vornix/base.h"

VORNIX_BEGIN_DECLS

typedef struct vornix_context vornix_context;
typedef struct vornix_message vornix_message;

/* Receives a message, which lives only for the call. May be called from worker threads. */
typedef vornix_status (*vornix_message_fn)(vornix_message* message, void* user_data);
/* Polled during long computations: a non-zero *stop with VORNIX_OK asks the run to end. May be called from worker
 * threads. */
typedef vornix_status (*vornix_interrupt_fn)(int32_t* stop, void* user_data);
/* Releases an object or a callback's user data. */
typedef void (*vornix_delete_fn)(void* data);
/* Returns an independent copy of a callback's user data, or null on failure. */
typedef void* (*vornix_clone_fn)(void* data);

enum vornix_banner_level { VORNIX_BANNER_OFF = 0, VORNIX_BANNER_SHORT = 1, VORNIX_BANNER_FULL = 2 };

/* The core library's name and version, in static storage. */
VORNIX_API const char* vornix_core_get_version_string(void);

/* ---- Contexts ---- */

/* A context with silent callbacks that never interrupt, and the full banner. */
VORNIX_API vornix_context* vornix_context_new(void);
/* A context with the parent's callbacks and banner level. It is the caller's: the parent does not delete it. */
VORNIX_API vornix_context* vornix_context_new_sub_context(const vornix_context* parent);
/* Destroys the objects still attached, oldest first, then the context. */
VORNIX_API void vornix_context_delete(vornix_context* context);

/* A null callback restores the default, so the getters never answer a null function. */
VORNIX_API vornix_status vornix_context_set_message_callback(vornix_context* context, vornix_message_fn callback,
                                                             void* user_data);
VORNIX_API vornix_status vornix_context_get_message_callback(const vornix_context* context, vornix_message_fn* callback,
                                                             void** user_data);
VORNIX_API vornix_status vornix_context_set_interrupt_callback(vornix_context* context, vornix_interrupt_fn callback,
                                                               void* user_data);
VORNIX_API vornix_status vornix_context_get_interrupt_callback(const vornix_context* context,
                                                               vornix_interrupt_fn* callback, void** user_data);

/* The vornix_banner_level that new sessions start with. */
VORNIX_API vornix_status vornix_context_set_banner(vornix_context* context, int32_t level);
VORNIX_API vornix_status vornix_context_get_banner(const vornix_context* context, int32_t* level);

/* Has the context destroy `object`, which must not be null, with `destructor` when it is deleted. Attaching it again
 * only replaces the destructor. Meshes, CADs, DCADs and maps attach themselves. Thread-safe. */
VORNIX_API vornix_status vornix_context_attach_object(vornix_context* context, void* object,
                                                      vornix_delete_fn destructor);
/* Takes `object` off the context's list without destroying it; a null or unlisted object is accepted. Thread-safe. */
VORNIX_API vornix_status vornix_context_detach_object(vornix_context* context, void* object);
/* The same as vornix_context_detach_object, for an object that its owner is about to delete. */
VORNIX_API vornix_status vornix_context_delete_attached_object(vornix_context* context, void* object);

/* ---- Messages ---- */

/* A message, which is the caller's: the context, which may be null, does not keep it. Null texts read as empty. */
VORNIX_API vornix_message* vornix_message_new(vornix_context* context, int32_t number, const char* text,
                                              const char* source);
VORNIX_API void vornix_message_delete(vornix_message* message);

/* Replace the values that go with the text: entity ids, coordinates, a percentage. */
VORNIX_API vornix_status vornix_message_set_integer_data(vornix_message* message, const int32_t* values, int32_t count);
VORNIX_API vornix_status vornix_message_set_real_data(vornix_message* message, const double* values, int32_t count);

/* The number is 0 for plain text and negative for an error. Texts and arrays live as long as the message. */
VORNIX_API vornix_status vornix_message_get_number(const vornix_message* message, int32_t* number);
VORNIX_API vornix_status vornix_message_get_text(const vornix_message* message, const char** text);
VORNIX_API vornix_status vornix_message_get_source(const vornix_message* message, const char** source);
VORNIX_API vornix_status vornix_message_get_integer_data(const vornix_message* message, const int32_t** values,
                                                         int32_t* count);
VORNIX_API vornix_status vornix_message_get_real_data(const vornix_message* message, const double** values,
                                                      int32_t* count);

VORNIX_END_DECLS
