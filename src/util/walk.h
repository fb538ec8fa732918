#pragma once

#include <iterator>
#include <type_traits>

// A range over the records that an array owns through pointers, restricted to those that `Keep` accepts. It holds an
// index, and tests the array's size and each record as it gets there: the loop's body may append records, which are
// then visited, and change those to come.
template <class Array, auto Keep>
class vx_walk {
 public:
  explicit vx_walk(const Array& array) : array_(&array) { skip(); }

  vx_walk begin() const { return *this; }
  std::default_sentinel_t end() const { return {}; }
  auto& operator*() const { return *(*array_)[index_]; }
  void operator++() {
    ++index_;
    skip();
  }
  bool operator==(std::default_sentinel_t) const { return index_ >= array_->size(); }

  bool empty() const { return *this == end(); }
  int count() const {
    int n = 0;
    for (vx_walk walk = *this; !walk.empty(); ++walk) ++n;
    return n;
  }

 private:
  void skip() {
    if constexpr (!std::is_null_pointer_v<decltype(Keep)>) {
      while (!empty() && !((**this).*Keep)()) ++index_;
    }
  }

  const Array* array_;
  size_t index_ = 0;
};

// `Keep` is a predicate among the record's member functions; without one, every record is visited.
template <auto Keep = nullptr, class Array>
vx_walk<Array, Keep> vx_each(const Array& array) {
  return vx_walk<Array, Keep>(array);
}
