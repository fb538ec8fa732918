// Hash sets and maps whose entries are numbered from 1 in the order of their insertion; 0 means "no entry".
// They are enumerated by entry, so a mesh never depends on their bucket count: that is only a first guess, and grows
// with the load.
#pragma once

#include <algorithm>
#include <cstdint>

#include "util/memory.h"

using vx_int_array = vx_vector<int>;

// Removes the first occurrence of `value` by moving the last value into its place.
inline bool vx_int_array_remove_value(vx_int_array& array, int value) {
  const auto place = std::find(array.begin(), array.end(), value);
  if (place == array.end()) return false;
  *place = array.back();
  array.pop_back();
  return true;
}

template <class Range, class T>
bool vx_contains(const Range& range, const T& value) {
  return std::find(std::begin(range), std::end(range), value) != std::end(range);
}

struct vx_pair {
  int a = 0, b = 0;

  constexpr vx_pair reversed() const { return {b, a}; }
  constexpr vx_pair sorted() const { return a <= b ? *this : reversed(); }
  bool operator==(const vx_pair&) const = default;
};

// A pair that equals its reverse. It remembers the order in which it was given.
struct vx_unordered_pair {
  int a = 0, b = 0;

  constexpr bool operator==(vx_unordered_pair o) const { return (a == o.a && b == o.b) || (a == o.b && b == o.a); }
};

struct vx_triple {
  int a = 0, b = 0, c = 0;

  bool operator==(const vx_triple&) const = default;
};

// Close keys get close codes, which keeps the buckets of neighbouring mesh entities in the same cache lines.
constexpr uint32_t vx_hash_code(int key) { return static_cast<uint32_t>(key); }
constexpr uint32_t vx_hash_code(int64_t key) { return static_cast<uint32_t>(key ^ (key >> 32)); }
constexpr uint32_t vx_hash_code(vx_pair key) {
  return 30 * vx_hash_code(key.sorted().a) + vx_hash_code(key.sorted().b);
}
constexpr uint32_t vx_hash_code(vx_unordered_pair key) { return vx_hash_code(vx_pair{key.a, key.b}); }
constexpr uint32_t vx_hash_code(vx_triple key) {
  return vx_hash_code(vx_pair{key.a, key.b}) + 970 * vx_hash_code(key.c);
}
inline uint32_t vx_hash_code(const void* key) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key) >> 3); }

// Gives every distinct key an entry number. Range-for lists the keys by entry. Another key type needs == and an
// overload of vx_hash_code.
template <class Key>
class vx_index_hash {
 public:
  vx_index_hash() = default;
  explicit vx_index_hash(int expected_count) { reserve(expected_count); }

  int size() const { return vx_count(keys_); }
  bool empty() const { return keys_.empty(); }
  const Key& key(int entry) const { return keys_[entry - 1]; }
  auto begin() const { return keys_.begin(); }
  auto end() const { return keys_.end(); }

  int find(const Key& wanted) const {
    if (empty()) return 0;
    int entry = heads_[bucket(wanted)];
    while (entry != 0 && !(key(entry) == wanted)) entry = next_[entry - 1];
    return entry;
  }
  bool contains(const Key& wanted) const { return find(wanted) != 0; }

  // The key's entry, made if it has none.
  int insert(Key new_key) {
    if (const int entry = find(new_key)) return entry;
    if (keys_.size() >= heads_.size()) reserve(2 * size() + kMinBuckets);
    keys_.push_back(new_key);
    next_.push_back(0);
    link(size());
    return size();
  }

  // Inserts the key and tells whether it was new.
  bool add(Key new_key) {
    const int before = size();
    return insert(new_key) > before;
  }

  // For pairs: (a, b) and (b, a) are one key.
  int find_unordered(vx_pair pair) const {
    const int entry = find(pair);
    return entry != 0 ? entry : find(pair.reversed());
  }
  int insert_unordered(vx_pair pair) {
    const int entry = find(pair.reversed());
    return entry != 0 ? entry : insert(pair);
  }

  // Entries stay dense: the last one takes the number of the one removed.
  bool remove(Key old_key) {
    const int entry = find(old_key);
    if (entry == 0) return false;
    unlink(entry);
    if (entry != size()) {
      unlink(size());
      keys_[entry - 1] = keys_.back();
      link(entry);
    }
    keys_.pop_back();
    next_.pop_back();
    return true;
  }

  // Costs as much as there are entries, not buckets, so one table can serve as scratch in a loop.
  void clear() {
    for (const Key& old_key : keys_) heads_[bucket(old_key)] = 0;
    keys_.clear();
    next_.clear();
  }

  void reserve(int count) {
    if (count <= vx_count(heads_)) return;
    const size_t buckets = static_cast<size_t>(count) | 1;
    keys_.reserve(buckets);
    next_.reserve(buckets);
    heads_.assign(buckets, 0);
    for (int entry = 1; entry <= size(); ++entry) link(entry);
  }

 private:
  static constexpr int kMinBuckets = 17;

  uint32_t bucket(const Key& k) const { return vx_hash_code(k) % static_cast<uint32_t>(heads_.size()); }

  void link(int entry) { next_[entry - 1] = std::exchange(heads_[bucket(key(entry))], entry); }

  void unlink(int entry) {
    int* link = &heads_[bucket(key(entry))];
    while (*link != entry) link = &next_[*link - 1];
    *link = next_[entry - 1];
  }

  vx_vector<Key> keys_;
  vx_vector<int> next_;
  vx_vector<int> heads_;
};

using vx_int_hash = vx_index_hash<int>;
using vx_int_set = vx_index_hash<int>;
using vx_pair_hash = vx_index_hash<vx_pair>;
using vx_edge_hash = vx_index_hash<vx_unordered_pair>;
using vx_triple_hash = vx_index_hash<vx_triple>;

// An index hash with a value per entry. `for (auto [key, value] : map)` lists the entries in order. Pointers and
// references to values last until the next insertion.
template <class Key, class Value = int>
class vx_hash_map {
 public:
  vx_hash_map() = default;
  explicit vx_hash_map(int expected_count) { reserve(expected_count); }

  int size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }
  const vx_index_hash<Key>& keys() const { return index_; }
  const Key& key(int entry) const { return index_.key(entry); }
  Value& value(int entry) { return slots_[entry - 1].value; }
  const Value& value(int entry) const { return slots_[entry - 1].value; }

  int entry(const Key& k) const { return index_.find(k); }
  bool contains(const Key& k) const { return index_.contains(k); }

  // The key's value, or null.
  Value* find(const Key& k) { return value_at(entry(k)); }
  const Value* find(const Key& k) const { return value_at(entry(k)); }
  Value* find_unordered(vx_pair pair) { return value_at(index_.find_unordered(pair)); }
  const Value* find_unordered(vx_pair pair) const { return value_at(index_.find_unordered(pair)); }

  Value get(const Key& k, Value absent = Value()) const {
    const Value* found = find(k);
    return found ? *found : absent;
  }

  // The key's entry; a new one gets `initial`, an existing one keeps its value.
  int insert(Key k, Value initial = Value()) {
    if (slots_.size() == slots_.capacity()) slots_.reserve(2 * slots_.size() + 1);
    const int found = index_.insert(k);
    if (found > vx_count(slots_)) slots_.push_back({std::move(initial)});
    return found;
  }

  Value& operator[](Key k) { return value(insert(k)); }

  int set(Key k, Value new_value) {
    const int found = insert(k);
    value(found) = std::move(new_value);
    return found;
  }

  void clear() {
    index_.clear();
    slots_.clear();
  }

  void reserve(int count) {
    index_.reserve(count);
    slots_.reserve(std::max(count, 0));
  }

  template <class Map>
  struct cursor {
    Map* map;
    int entry;

    auto operator*() const { return std::pair<Key, decltype(map->value(entry))>(map->key(entry), map->value(entry)); }
    void operator++() { ++entry; }
    bool operator==(const cursor&) const = default;
  };
  auto begin() { return cursor<vx_hash_map>{this, 1}; }
  auto end() { return cursor<vx_hash_map>{this, size() + 1}; }
  auto begin() const { return cursor<const vx_hash_map>{this, 1}; }
  auto end() const { return cursor<const vx_hash_map>{this, size() + 1}; }

 private:
  // Keeps a map of bool from being packed into bits.
  struct slot {
    Value value;
  };

  Value* value_at(int found) { return found != 0 ? &value(found) : nullptr; }
  const Value* value_at(int found) const { return found != 0 ? &value(found) : nullptr; }

  vx_index_hash<Key> index_;
  vx_vector<slot> slots_;
};

using vx_int_map = vx_hash_map<int, int>;
using vx_pair_map = vx_hash_map<vx_pair, int>;
using vx_edge_map = vx_hash_map<vx_unordered_pair, int>;
