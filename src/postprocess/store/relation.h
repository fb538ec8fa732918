#pragma once

#include <algorithm>
#include <iterator>

#include "postprocess/store/id_list.h"
#include "util/memory.h"

// A copy of one row of a relation.
using kelvra_mpp_row = kelvra_mpp_id_list<10>;

// For each entity id, a set of positive ids: the elements around a vertex, the periodic images of an edge.
//
// A row lists its ids in the order of a vx_hash2 with the same number of sub-buckets: by id modulo that number, then by
// age. Operators take the first neighbour that suits them, so this order shapes the mesh. Keys being dense, a row is
// reached by index and its ids lie side by side.
class kelvra_mpp_relation {
 public:
  explicit kelvra_mpp_relation(int sub_buckets = 2) : sub_buckets_(sub_buckets) {}

  // Valid until the next insertion, under whichever key. Empty for a key that has no row.
  const kelvra_mpp_row& row(int key) const { return has_row(key) ? rows_[key] : no_row_; }
  bool contains(int key, int id) const { return row(key).contains(id); }
  bool empty() const { return rows_.empty(); }

  // The first id of the row of `first` that is in the row of `second` too and that `wanted` accepts, or 0. Around the
  // vertex of a fan there are thousands of ids and around its other end a few, so the shorter row is walked; `wanted`
  // should reject at once what cannot be in both.
  template <class Wanted>
  int first_common(int first, int second, Wanted wanted) const {
    const kelvra_mpp_row &of_first = row(first), &of_second = row(second);
    if (of_first.size() <= of_second.size()) {
      const int* found = std::find_if(of_first.begin(), of_first.end(),
                                      [&](int id) { return wanted(id) && of_second.contains(id); });
      return found == of_first.end() ? 0 : *found;
    }
    const int* earliest = of_first.end();
    for (const int id : of_second) {
      if (wanted(id)) earliest = std::find(of_first.begin(), earliest, id);
    }
    return earliest == of_first.end() ? 0 : *earliest;
  }

  // Does nothing when the pair is present.
  void insert(int key, int id) {
    if (!has_row(key)) rows_.resize(static_cast<size_t>(key) + 1);
    kelvra_mpp_row& ids = rows_[key];
    if (ids.contains(id)) return;
    int position = ids.size();
    while (position > 0 && ids[position - 1] % sub_buckets_ > id % sub_buckets_) --position;
    ids.insert(position, id);
  }

  // Does nothing when the pair is absent.
  void remove(int key, int id) {
    const kelvra_mpp_row& ids = row(key);
    const int* const found = std::find(ids.begin(), ids.end(), id);
    if (found != ids.end()) rows_[key].erase(static_cast<int>(found - ids.begin()));
  }

  void reserve(int largest_key) { rows_.reserve(static_cast<size_t>(largest_key) + 1); }
  void clear() { rows_.clear(); }

 private:
  bool has_row(int key) const { return static_cast<size_t>(key) < rows_.size(); }

  int sub_buckets_;
  vx_vector<kelvra_mpp_row> rows_;
  kelvra_mpp_row no_row_;
};

// The ids of one row whose records are not deleted, for range-for. It holds a copy of the row, so the loop may change
// the relation and grow the store; a record deleted meanwhile is passed over, an id added meanwhile is not met.
template <class Record>
class kelvra_mpp_live_ids {
 public:
  class iterator {
   public:
    explicit iterator(const kelvra_mpp_live_ids& range) : range_(range), id_(range.ids_.begin()) { skip_deleted(); }
    int operator*() const { return *id_; }
    void operator++() {
      ++id_;
      skip_deleted();
    }
    bool operator==(std::default_sentinel_t) const { return id_ == range_.ids_.end(); }

   private:
    void skip_deleted() {
      while (id_ != range_.ids_.end() && range_.records_[*id_ - 1].is_deleted()) ++id_;
    }

    const kelvra_mpp_live_ids& range_;
    const int* id_;
  };

  kelvra_mpp_live_ids(const kelvra_mpp_row& ids, const vx_vector<Record>& records) : ids_(ids), records_(records) {}

  iterator begin() const { return iterator(*this); }
  std::default_sentinel_t end() const { return {}; }
  bool empty() const { return begin() == end(); }
  int count() const {
    int count = 0;
    for (iterator i = begin(); i != end(); ++i) ++count;
    return count;
  }

 private:
  kelvra_mpp_row ids_;
  const vx_vector<Record>& records_;
};
