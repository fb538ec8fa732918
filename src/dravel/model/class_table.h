#pragma once

#include "util/containers.h"

// Equivalence classes of slots, which are numbered from 1. Each slot leads to the entry of its class; merging two
// classes points all their slots to one entry, so a slot stays valid for ever. Two slots name the same thing when their
// entries have the same id: compare ids, never slots.
//
// An entry that lost a merge stays readable but is no longer updated: look the slot up again after every merge.
// `Entry` has an `id` and the list of its `members`, the slots that lead to it.
template <class Entry>
class dravel_class_table {
 public:
  dravel_class_table() = default;
  dravel_class_table(dravel_class_table&&) noexcept = default;
  dravel_class_table& operator=(dravel_class_table&&) noexcept = default;

  // The same classes in entries of their own, without those that lost a merge.
  explicit dravel_class_table(const dravel_class_table& other) : slots_(other.slots_.size()) {
    for (const vx_unique<Entry>& entry : other.entries_) {
      if (entry->members.empty() || other.slots_[entry->members.front() - 1] != entry.get()) continue;
      Entry& copy = *entries_.emplace_back(vx_make<Entry>(*entry));
      for (const int slot : copy.members) slots_[slot - 1] = &copy;
    }
  }
  dravel_class_table& operator=(const dravel_class_table&) = delete;

  int size() const { return vx_count(slots_); }
  Entry& operator[](int slot) { return *slots_[slot - 1]; }
  const Entry& operator[](int slot) const { return *slots_[slot - 1]; }
  int id(int slot) const { return (*this)[slot].id; }
  bool same(int a, int b) const { return id(a) == id(b); }

  // A new slot in a class of its own, whose id is the slot.
  Entry& add() {
    Entry& entry = new_entry(size() + 1);
    slots_.push_back(&entry);
    return entry;
  }

  // Moves a slot out of a class that has other members, into one of its own.
  Entry& isolate(int slot) {
    Entry& entry = new_entry(slot);
    Entry& old = *std::exchange(slots_[slot - 1], &entry);
    vx_int_array_remove_value(old.members, slot);
    old.id = old.members.front();
    return entry;
  }

  // Merges the classes of two slots and answers the number of slots moved. Entry::absorb joins the rest of their data.
  int merge_into(int kept_slot, int lost_slot) {
    Entry &kept = (*this)[kept_slot], &lost = (*this)[lost_slot];
    if (&kept == &lost) return 0;
    kept.absorb(lost);
    kept.members.insert(kept.members.end(), lost.members.begin(), lost.members.end());
    for (const int slot : lost.members) slots_[slot - 1] = &kept;
    return vx_count(lost.members);
  }

  // The larger class survives, that of `a` on a tie.
  int merge(int a, int b) {
    return (*this)[b].members.size() > (*this)[a].members.size() ? merge_into(b, a) : merge_into(a, b);
  }

  void clear() {
    slots_.clear();
    entries_.clear();
  }

 private:
  Entry& new_entry(int slot) {
    Entry& entry = *entries_.emplace_back(vx_make<Entry>());
    entry.id = slot;
    entry.members.push_back(slot);
    return entry;
  }

  vx_vector<vx_unique<Entry>> entries_;
  vx_vector<Entry*> slots_;
};
