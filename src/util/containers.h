// Hash sets and maps whose entries are numbered from 1 in the order of their insertion; 0 means "no entry".
// They are enumerated by entry, and a chain lists its entries in the order of their insertion whatever the bucket
// count, so the count is only a first guess that grows with the load.
#pragma once

#include <algorithm>
#include <cstdint>

#include "util/memory.h"

using vx_int_array = vx_vector<int>;

// Removes the first occurrence of `value` by moving the last value into its place. Answers its position, counted
// from 1, or 0 when the value is absent.
inline int vx_int_array_remove_value(vx_int_array& array, int value) {
  const auto place = std::find(array.begin(), array.end(), value);
  if (place == array.end()) return 0;
  const int position = static_cast<int>(place - array.begin()) + 1;
  *place = array.back();
  array.pop_back();
  return position;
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

// The parts of a key add up in 32 bits that wrap.
constexpr int32_t vx_wrapped_sum(int a, int b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// -2147483648 has no magnitude and is no key.
constexpr uint32_t vx_magnitude(int32_t sum) {
  const uint32_t bits = static_cast<uint32_t>(sum);
  return sum < 0 ? 0u - bits : bits;
}

// The second level of a two-level hash places its keys by these codes, mod its sub-bucket count, and lists a row in
// that order. An integer key, and the sum of a pair's or a triple's parts, are coded by their magnitude, so k and -k,
// or (a, b) and (b, a), share a bucket.
constexpr uint32_t vx_hash_code(int key) { return vx_magnitude(key); }
constexpr uint32_t vx_hash_code(int64_t key) { return static_cast<uint32_t>(key ^ (key >> 32)); }
constexpr uint32_t vx_hash_code(vx_pair key) { return vx_magnitude(vx_wrapped_sum(key.a, key.b)); }
constexpr uint32_t vx_hash_code(vx_unordered_pair key) { return vx_hash_code(vx_pair{key.a, key.b}); }
constexpr uint32_t vx_hash_code(vx_triple key) {
  return vx_magnitude(vx_wrapped_sum(vx_wrapped_sum(key.a, key.b), key.c));
}
// Addresses are multiples of 8; only their low 32 bits count, so addresses that differ above them share a bucket.
inline uint32_t vx_hash_code(const void* key) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)) >> 3; }

// Where an index hash keeps a key. Its entries are listed by number whatever their buckets, so this only has to spread
// the keys: by the sums above, the sides of a mesh, whose ends have close numbers, would crowd into few buckets. Pairs
// stay symmetric, so that a pair and its reverse meet in one chain.
template <class Key>
constexpr uint32_t vx_bucket_code(const Key& key) {
  return vx_hash_code(key);
}
constexpr uint32_t vx_bucket_code(vx_pair key) {
  constexpr uint32_t kSpread = 0x9E3779B1;  // odd, with its bits in no pattern
  const vx_pair sorted = key.sorted();
  return kSpread * static_cast<uint32_t>(sorted.a) + static_cast<uint32_t>(sorted.b);
}
constexpr uint32_t vx_bucket_code(vx_unordered_pair key) { return vx_bucket_code(vx_pair{key.a, key.b}); }
constexpr uint32_t vx_bucket_code(vx_triple key) {
  return vx_bucket_code(vx_pair{key.a, key.b}) + 970 * static_cast<uint32_t>(key.c);
}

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
    return first_match(wanted, [&](const Key& stored) { return stored == wanted; }).entry;
  }
  bool contains(const Key& wanted) const { return find(wanted) != 0; }

  // The key's entry, made if it has none.
  int insert(Key new_key) {
    return insert_matching(new_key, [&](const Key& stored) { return stored == new_key; });
  }

  // Inserts the key and tells whether it was new.
  bool add(Key new_key) {
    const int before = size();
    return insert(new_key) > before;
  }

  // For pairs: (a, b) and (b, a) are one key. When both were stored, the one met first in the chain, the older, is
  // the answer.
  int find_unordered(vx_pair pair) const { return first_match(pair, either_order(pair)).entry; }
  int insert_unordered(vx_pair pair) { return insert_matching(pair, either_order(pair)); }

  // Entries stay dense: the last one takes the number of the one removed, and its place in its chain.
  bool remove(const Key& old_key) {
    const place found = first_match(old_key, [&](const Key& stored) { return stored == old_key; });
    if (found.entry == 0) return false;
    link_to(found.entry, found.previous) = next_of(found.entry);
    const int last = size();
    if (found.entry != last) {
      link_to(last, previous_of(last)) = found.entry;
      keys_[found.entry - 1] = keys_.back();
      next_of(found.entry) = next_of(last);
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

  // Room for `count` entries, in as many buckets.
  void reserve(int count) {
    if (count <= 0) return;
    keys_.reserve(count);
    next_.reserve(count);
    if (count > vx_count(heads_)) rebucket(count);
  }

 private:
  // More entries per bucket than this double the bucket count.
  static constexpr double kMaxLoad = 0.75;
  // Most hashes of a model hold a few keys: their first heads fit the smallest block that the allocator hands out.
  // Past those, a hash grows through the counts of one that started with more, which suit the larger ones.
  static constexpr int kFirstBuckets = 5;
  static constexpr int kSecondBuckets = 17;

  struct place {
    int entry, previous;
  };

  // Doubling, not small steps: a vector copies what it holds whenever it grows.
  static size_t grown(size_t capacity) { return 2 * capacity + 1; }

  static auto either_order(vx_pair pair) {
    return [pair](const Key& stored) { return stored == pair || stored == pair.reversed(); };
  }

  // The first entry of the chain of `wanted`'s bucket that matches, and the one before it; when none does, entry 0
  // and the chain's last entry.
  template <class Matches>
  place first_match(const Key& wanted, Matches matches) const {
    place p{0, 0};
    if (heads_.empty()) return p;
    for (p.entry = heads_[bucket(wanted)]; p.entry != 0 && !matches(key(p.entry)); p.entry = next_of(p.entry)) {
      p.previous = p.entry;
    }
    return p;
  }

  // New keys go to the tail of their chain. The load is tested before the lookup, as it is for a present key too.
  template <class Matches>
  int insert_matching(const Key& new_key, Matches matches) {
    if (heads_.empty() || size() > kMaxLoad * vx_count(heads_)) rebucket(grown_bucket_count());
    const place found = first_match(new_key, matches);
    if (found.entry != 0) return found.entry;
    // Both arrays have room before either grows, so a failure leaves the hash as it was.
    if (next_.size() == next_.capacity()) next_.reserve(grown(next_.capacity()));
    if (keys_.size() == keys_.capacity()) keys_.reserve(next_.capacity());
    keys_.push_back(new_key);
    next_.push_back(0);
    return link_to(size(), found.previous) = size();
  }

  int grown_bucket_count() const {
    return heads_.empty() ? kFirstBuckets : std::max(2 * vx_count(heads_), kSecondBuckets);
  }

  // Rebuilds the chains in entry order, which is the insertion order of a hash that never lost an entry.
  void rebucket(int buckets) {
    vx_vector<int> heads(buckets, 0);
    std::swap(heads_, heads);
    for (int entry = size(); entry >= 1; --entry) next_of(entry) = std::exchange(heads_[bucket(key(entry))], entry);
  }

  uint32_t bucket(const Key& k) const { return vx_bucket_code(k) % static_cast<uint32_t>(heads_.size()); }

  int& next_of(int entry) { return next_[entry - 1]; }
  int next_of(int entry) const { return next_[entry - 1]; }

  // The link that holds `entry`: its bucket's head when it comes first, else the link of the entry before it.
  int& link_to(int entry, int previous) { return previous != 0 ? next_of(previous) : heads_[bucket(key(entry))]; }

  int previous_of(int entry) const {
    int previous = 0;
    for (int at = heads_[bucket(key(entry))]; at != entry; at = next_of(at)) previous = at;
    return previous;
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
    // Room for the value first: an entry that the index made must get one.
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

  // The last entry takes the number of the one removed, as in the index.
  bool remove(const Key& k) {
    const int found = entry(k);
    if (found == 0 || !index_.remove(k)) return false;
    slots_[found - 1] = std::move(slots_.back());
    slots_.pop_back();
    return true;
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
