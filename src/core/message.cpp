/*
 * Creates, fills and reads messages: a number, two strings fixed at creation, and two optional
 * arrays set later. Setters copy their input, while getters lend pointers into the message, which
 * its owner must delete.
 */
#include "core/support.h"
#include "vornix/context.h"

struct vornix_message {
  int number = 0;
  vx_string text;
  vx_string source;
  vx_vector<int32_t> integers;
  vx_vector<double> reals;
};

namespace {

template <class T>
vx_status set_data(vornix_message* message, vx_vector<T> vornix_message::*field, const T* values, int count) {
  if (!message || !core_is_array(values, count)) return VX_ERROR;
  // Replaces the earlier contents instead of appending, and may allocate, hence the guard.
  return vx_guard([&] { (message->*field).assign(values, values + count); });
}

template <class T>
vx_status get_data(const vornix_message* message, vx_vector<T> vornix_message::*field, const T** values,
                   int32_t* count) {
  // For a null message the pointer output stays untouched, and the status is left to
  // core_get_count.
  if (message) core_put(values, core_data_or_null(message->*field));
  return core_get_count(message, field, count);
}

}  // namespace

// Messages are not attached to their context: worker threads make them by the thousand.
vornix_message* vornix_message_new(vornix_context*, int32_t number, const char* text, const char* source) {
  return core_construct([&] {
    // A null string becomes an empty one, since a string can't be built from a null pointer. Both
    // arrays start empty.
    return vx_new<vornix_message>(vornix_message{number, text ? text : "", source ? source : ""});
  });
}

void vornix_message_delete(vornix_message* message) { vx_delete(message); }

vornix_status vornix_message_set_integer_data(vornix_message* message, const int32_t* values, int32_t count) {
  return set_data(message, &vornix_message::integers, values, count);
}

vornix_status vornix_message_set_real_data(vornix_message* message, const double* values, int32_t count) {
  return set_data(message, &vornix_message::reals, values, count);
}

vornix_status vornix_message_get_number(const vornix_message* message, int32_t* number) {
  return core_get(message, &vornix_message::number, number);
}

// The characters belong to the message and last until it is deleted.
vornix_status vornix_message_get_text(const vornix_message* message, const char** text) {
  return core_get(
      message, [](auto& m) { return m.text.c_str(); }, text);
}

vornix_status vornix_message_get_source(const vornix_message* message, const char** source) {
  return core_get(
      message, [](auto& m) { return m.source.c_str(); }, source);
}

// Setting the integers again may move them, so a pointer from an earlier call must not be kept
// across that.
vornix_status vornix_message_get_integer_data(const vornix_message* message, const int32_t** values, int32_t* count) {
  return get_data(message, &vornix_message::integers, values, count);
}

vornix_status vornix_message_get_real_data(const vornix_message* message, const double** values, int32_t* count) {
  return get_data(message, &vornix_message::reals, values, count);
}
