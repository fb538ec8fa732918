// Owning types on the family's allocator. They throw std::bad_alloc, which vx_guard turns into VX_NO_MEMORY.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "vornix/base.h"

// Passes on the result of a C constructor, for which null means that memory ran out.
template <class T>
T* vx_allocated(T* block) {
  if (!block) throw std::bad_alloc();
  return block;
}

template <class T>
struct vx_allocator {
  using value_type = T;

  vx_allocator() = default;
  template <class U>
  vx_allocator(const vx_allocator<U>&) {}

  T* allocate(size_t count) { return static_cast<T*>(vx_allocated(vornix_malloc(count * sizeof(T)))); }
  void deallocate(T* block, size_t) { vornix_free(block); }
  friend bool operator==(const vx_allocator&, const vx_allocator&) { return true; }
};

template <class T>
using vx_vector = std::vector<T, vx_allocator<T>>;

using vx_string = std::basic_string<char, std::char_traits<char>, vx_allocator<char>>;

// The size of a container as an index: entities are numbered with 32-bit integers throughout.
template <class Container>
int vx_count(const Container& container) {
  return static_cast<int>(std::size(container));
}

// A record whose life is managed by hand, behind a C handle. Everywhere else, use vx_make.
template <class T, class... Args>
T* vx_new(Args&&... args) {
  void* block = vx_allocated(vornix_malloc(sizeof(T)));
  try {
    return new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    vornix_free(block);
    throw;
  }
}

template <class T>
void vx_delete(T* record) {
  if (!record) return;
  record->~T();
  vornix_free(record);
}

// The sole owner of a record made by vx_new. T need only be complete where the record is taken over, so a record can
// own another that a higher folder defines.
template <class T>
class vx_unique {
 public:
  vx_unique() = default;
  vx_unique(std::nullptr_t) {}
  explicit vx_unique(T* record) : record_(record), destroy_(&vx_delete<T>) {}
  vx_unique(vx_unique&& other) noexcept : record_(other.release()), destroy_(other.destroy_) {}
  vx_unique& operator=(vx_unique other) noexcept {
    std::swap(record_, other.record_);
    std::swap(destroy_, other.destroy_);
    return *this;
  }
  ~vx_unique() { reset(); }

  T* get() const { return record_; }
  T* operator->() const { return record_; }
  T& operator*() const { return *record_; }
  explicit operator bool() const { return record_ != nullptr; }
  bool operator==(std::nullptr_t) const { return record_ == nullptr; }

  T* release() { return std::exchange(record_, nullptr); }
  void reset() {
    if (record_) destroy_(release());
  }

 private:
  T* record_ = nullptr;
  void (*destroy_)(T*) = nullptr;
};

template <class T, class... Args>
vx_unique<T> vx_make(Args&&... args) {
  return vx_unique<T>(vx_new<T>(std::forward<Args>(args)...));
}

// Runs an action when the scope is left, by whichever road. The action must not throw.
template <class Action>
class vx_on_exit {
 public:
  explicit vx_on_exit(Action action) : action_(std::move(action)) {}
  vx_on_exit(const vx_on_exit&) = delete;
  ~vx_on_exit() { action_(); }

 private:
  Action action_;
};
