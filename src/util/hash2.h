// Two-level hashes: sets of (first key, second key) in which all pairs that share a first key form a row.
#pragma once

#include <iterator>

#include "util/containers.h"

// Rows and entries are numbered from 1 in the order of their creation; 0 is none, and row 0 is empty. A row lists its
// second keys by sub-bucket, the key's hash code (|sum of its parts|) mod the sub-bucket count, and within one in
// insertion order. That order fixes the mesh: the codes are not tunable.
template <class First, class Second>
class vx_hash2 {
 public:
  // A walk holds indices, so it survives insertions and the removal of the key it stands on.
  class row_iterator {
   public:
    using value_type = Second;
    using difference_type = std::ptrdiff_t;
    using reference = Second;
    using pointer = void;
    using iterator_category = std::forward_iterator_tag;

    row_iterator() = default;
    row_iterator(const vx_hash2& table, int row)
        : table_(&table), cell_(table.first_cell(row)), end_cell_(cell_ + table.sub_buckets_) {
      skip_empty_cells();
    }

    int entry() const { return entry_; }
    Second operator*() const { return table_->second(entry_); }
    row_iterator& operator++() {
      entry_ = table_->entries_[entry_ - 1].next;
      skip_empty_cells();
      return *this;
    }
    row_iterator operator++(int) { return std::exchange(*this, ++row_iterator(*this)); }
    bool operator==(const row_iterator& other) const { return entry_ == other.entry_; }

   private:
    void skip_empty_cells() {
      while (entry_ == 0 && cell_ < end_cell_) entry_ = table_->heads_[cell_++];
    }

    const vx_hash2* table_ = nullptr;
    size_t cell_ = 0, end_cell_ = 0;
    int entry_ = 0;
  };

  struct row_view {
    const vx_hash2* table;
    int number;

    row_iterator begin() const { return number != 0 ? row_iterator(*table, number) : end(); }
    row_iterator end() const { return {}; }
    bool empty() const { return begin() == end(); }
    int size() const { return static_cast<int>(std::distance(begin(), end())); }
    Second front() const { return *begin(); }
    vx_vector<Second> copy() const { return {begin(), end()}; }
    void copy_to(vx_vector<Second>& out) const {
      out.clear();
      for (const Second key : *this) out.push_back(key);
    }
  };

  explicit vx_hash2(int sub_buckets, int expected_rows = 0, int expected_entries = 0)
      : firsts_(expected_rows), sub_buckets_(std::max(sub_buckets, 1)) {
    heads_.reserve(static_cast<size_t>(std::max(expected_rows, 0)) * sub_buckets_);
    entries_.reserve(std::max(expected_entries, 0));
  }

  // The highest entry number in use; entries below it may have been removed.
  int size() const { return count_; }
  int row_count() const { return firsts_.size(); }
  const vx_index_hash<First>& firsts() const { return firsts_; }
  const First& first(int row) const { return firsts_.key(row); }
  const Second& second(int entry) const { return entries_[entry - 1].key; }

  int find_row(const First& key) const { return firsts_.find(key); }
  row_view row_at(int number) const { return {this, number}; }
  row_view row(const First& key) const { return row_at(find_row(key)); }

  int find(const First& key, const Second& second_key) const {
    const int number = find_row(key);
    return number != 0 ? search(cell(number, second_key), second_key).entry : 0;
  }
  bool contains(const First& key, const Second& second_key) const { return find(key, second_key) != 0; }

  // The key's row, made empty if it has none.
  int insert_row(First key) {
    if (const int number = find_row(key)) return number;
    heads_.resize(first_cell(row_count() + 2));
    return firsts_.insert(key);
  }

  // The pair's entry, made if it has none.
  int insert(First key, Second second_key) {
    const size_t at = cell(insert_row(key), second_key);
    const place found = search(at, second_key);
    if (found.entry != 0) return found.entry;
    if (count_ == vx_count(entries_)) entries_.emplace_back();
    entries_[count_] = {second_key, 0};
    return link_after(at, found.previous) = ++count_;
  }

  // Answers the entry that the pair had. Only the number of the last entry is ever used again.
  int remove(First key, Second second_key) {
    const int number = find_row(key);
    if (number == 0) return 0;
    const size_t at = cell(number, second_key);
    const place found = search(at, second_key);
    if (found.entry == 0) return 0;
    link_after(at, found.previous) = entries_[found.entry - 1].next;
    if (found.entry == count_) --count_;
    return found.entry;
  }

  // Drops the rows after the first `count`, whose entries must all have been removed.
  void drop_rows_after(int count) {
    while (row_count() > count) firsts_.remove(first(row_count()));
  }

  void clear() {
    firsts_.clear();
    heads_.clear();
    count_ = 0;
  }

 private:
  struct chained_key {
    Second key;
    int next;
  };
  struct place {
    int entry, previous;
  };

  size_t first_cell(int row) const { return static_cast<size_t>(row - 1) * sub_buckets_; }

  size_t cell(int row, const Second& key) const { return first_cell(row) + vx_hash_code(key) % sub_buckets_; }

  place search(size_t at, const Second& key) const {
    place p{heads_[at], 0};
    while (p.entry != 0 && !(second(p.entry) == key)) p = {entries_[p.entry - 1].next, p.entry};
    return p;
  }

  int& link_after(size_t at, int entry) { return entry != 0 ? entries_[entry - 1].next : heads_[at]; }

  vx_index_hash<First> firsts_;
  uint32_t sub_buckets_;
  vx_vector<int> heads_;
  vx_vector<chained_key> entries_;
  int count_ = 0;
};

using vx_hash2_int_int = vx_hash2<int, int>;
using vx_hash2_int_pair = vx_hash2<int, vx_pair>;

template <class First, class Second, int SubBuckets>
struct vx_fixed_hash2 : vx_hash2<First, Second> {
  explicit vx_fixed_hash2(int expected_rows) : vx_hash2<First, Second>(SubBuckets, expected_rows) {}
  vx_fixed_hash2() : vx_fixed_hash2(0) {}
};

using vx_hash2_int_triple = vx_fixed_hash2<int, vx_triple, 20>;
using vx_hash2_pair_int = vx_fixed_hash2<vx_unordered_pair, int, 2>;
using vx_hash2_pair_pair = vx_fixed_hash2<vx_unordered_pair, vx_pair, 2>;
