// What the entry points of the core library share: optional outputs, checked accessors, reference counts.
#pragma once

#include <atomic>
#include <map>
#include <span>
#include <unordered_map>
#include <utility>

#include "util/memory.h"
#include "util/status.h"
#include "util/vec.h"

template <class Key, class Value>
using core_ordered_map = std::map<Key, Value, std::less<Key>, vx_allocator<std::pair<const Key, Value>>>;

// For look-ups only: its order must never reach a result.
template <class Key, class Value>
using core_lookup =
    std::unordered_map<Key, Value, std::hash<Key>, std::equal_to<Key>, vx_allocator<std::pair<const Key, Value>>>;

// Writes an output that the caller may have declined.
template <class T, class Value>
void core_put(T* output, const Value& value) {
  if constexpr (vx_point<Value>) {
    if (output) value.store(output);
  } else {
    if (output) *output = static_cast<T>(value);
  }
}

// The body of a plain getter: `field` is a member or a function of the record.
template <class Record, class Field, class T>
vx_status core_get(const Record* record, Field field, T* output) {
  if (!record) return VX_ERROR;
  if constexpr (std::is_member_object_pointer_v<Field>) {
    core_put(output, record->*field);
  } else {
    core_put(output, field(*record));
  }
  return VX_OK;
}

template <class Record, class Field, class Value>
vx_status core_set(Record* record, Field field, const Value& value) {
  if (!record) return VX_ERROR;
  record->*field = value;
  return VX_OK;
}

template <class Record, class List>
vx_status core_get_count(const Record* record, List list, int32_t* count) {
  if (!record) return VX_ERROR;
  core_put(count, vx_count(record->*list));
  return VX_OK;
}

// Whether `index`, counted from 1, names an entry of the list.
template <class List>
bool core_has_entry(const List& list, int index) {
  return index >= 1 && index <= vx_count(list);
}

// Lends an entry of a list of owners.
template <class Record, class List, class T>
vx_status core_get_entry(const Record* record, List list, int index, T** entry) {
  core_put(entry, nullptr);
  if (!record || !core_has_entry(record->*list, index)) return VX_ERROR;
  core_put(entry, (record->*list)[index - 1].get());
  return VX_OK;
}

inline bool core_is_array(const void* values, int count) { return count == 0 || (count > 0 && values); }

template <class T>
const T* core_data_or_null(const vx_vector<T>& values) {
  return values.empty() ? nullptr : values.data();
}

// The body of a constructor: what `make` returns, or null when it throws.
template <class Make>
auto core_construct(Make&& make) noexcept {
  decltype(make()) result = nullptr;
  vx_guard([&] { result = make(); });
  return result;
}

// A host's function with its user data.
template <class Function>
struct core_callback {
  Function function = nullptr;
  void* data = nullptr;

  explicit operator bool() const { return function != nullptr; }
  vx_status operator()(auto... arguments) const { return function(arguments..., data); }
};

template <class Record, class Field, class Function>
vx_status core_get_callback(const Record* record, Field field, Function* function, void** user_data) {
  if (!record) return VX_ERROR;
  core_put(function, (record->*field).function);
  core_put(user_data, (record->*field).data);
  return VX_OK;
}

// One reference to a record that counts them in a member `references`. The last one deletes the record.
template <class T>
class core_ref {
 public:
  core_ref() = default;
  explicit core_ref(const T* record) : record_(const_cast<T*>(record)) {
    if (record_) ++record_->references;
  }
  core_ref(const core_ref& other) : core_ref(other.record_) {}
  core_ref(core_ref&& other) noexcept : record_(other.release()) {}
  core_ref& operator=(core_ref other) noexcept {
    std::swap(record_, other.record_);
    return *this;
  }
  ~core_ref() {
    if (record_ && --record_->references == 0) vx_delete(record_);
  }

  static core_ref make() { return core_ref(vx_new<T>()); }
  // Takes over a reference that release() handed to a caller.
  static core_ref adopt(T* record) {
    core_ref ref;
    ref.record_ = record;
    return ref;
  }
  T* release() { return std::exchange(record_, nullptr); }

  T* get() const { return record_; }
  T* operator->() const { return record_; }
  T& operator*() const { return *record_; }
  explicit operator bool() const { return record_ != nullptr; }

 private:
  T* record_ = nullptr;
};
