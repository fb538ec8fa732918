#pragma once

#include <algorithm>
#include <initializer_list>
#include <span>

#include "util/memory.h"

// A list of ids that holds up to N of them without allocating. Every vertex, edge and element owns one or two, and
// nearly all are short. The ids move with the record that owns the list.
template <int N>
class kelvra_mpp_id_list {
 public:
  kelvra_mpp_id_list() = default;
  kelvra_mpp_id_list(std::initializer_list<int> ids) : kelvra_mpp_id_list() { append(ids); }
  kelvra_mpp_id_list(const kelvra_mpp_id_list& other) : size_(other.size_), storage_(other.storage_) {
    if (other.is_allocated()) allocate(other.capacity_, other);
  }
  kelvra_mpp_id_list(kelvra_mpp_id_list&& other) noexcept { swap(other); }
  kelvra_mpp_id_list& operator=(kelvra_mpp_id_list other) noexcept {
    swap(other);
    return *this;
  }
  ~kelvra_mpp_id_list() {
    if (is_allocated()) vornix_free(storage_.allocated);
  }

  int size() const { return size_; }
  bool empty() const { return size_ == 0; }
  int* begin() { return is_allocated() ? storage_.allocated : storage_.local; }
  const int* begin() const { return is_allocated() ? storage_.allocated : storage_.local; }
  int* end() { return begin() + size_; }
  const int* end() const { return begin() + size_; }
  int& operator[](int i) { return begin()[i]; }
  int operator[](int i) const { return begin()[i]; }
  int front() const { return begin()[0]; }
  int back() const { return end()[-1]; }
  bool contains(int id) const { return std::find(begin(), end(), id) != end(); }

  void push_back(int id) {
    if (size_ == capacity_) allocate(2 * capacity_, *this);
    begin()[size_++] = id;
  }
  // `ids` must not be part of this list.
  void append(std::span<const int> ids) {
    for (const int id : ids) push_back(id);
  }
  void insert(int position, int id) {
    push_back(id);
    std::rotate(begin() + position, end() - 1, end());
  }
  void erase(int position) {
    std::copy(begin() + position + 1, end(), begin() + position);
    --size_;
  }
  // Keeps the first `size` ids.
  void truncate(int size) { size_ = std::min(size_, size); }
  void clear() { size_ = 0; }

 private:
  bool is_allocated() const { return capacity_ > N; }

  void swap(kelvra_mpp_id_list& other) noexcept {
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(storage_, other.storage_);
  }

  void allocate(int capacity, const kelvra_mpp_id_list& content) {
    int* const ids = vx_allocator<int>().allocate(capacity);
    std::copy(content.begin(), content.end(), ids);
    if (is_allocated()) vornix_free(storage_.allocated);
    storage_.allocated = ids;
    capacity_ = capacity;
  }

  int size_ = 0;
  int capacity_ = N;
  union storage {
    int local[N];
    int* allocated;
  } storage_ = {};
};
