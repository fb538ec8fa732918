// The heapsorts. None is stable, and each leaves equal keys in an order of its own, on which meshes depend: they cannot
// stand in for one another, nor std::sort for them. `key` maps a record to the value that is compared.
#pragma once

#include <iterator>
#include <utility>

// Sorts with `sift(record, root, count)`, which places a record in the subtree of `root` within a heap of `count`.
// Positions count from 1.
template <class Records, class Sift>
void vx_heapsort_with(Records& records, Sift sift) {
  const int count = static_cast<int>(std::size(records));
  for (int root = count / 2; root >= 1; --root) sift(std::move(records[root - 1]), root, count);
  for (int last = count - 1; last >= 1; --last) {
    auto record = std::move(records[last]);
    records[last] = std::move(records[0]);
    sift(std::move(record), 1, last);
  }
}

// Moves the hole down to a leaf, then lets the record climb while it `outranks` its parent. The right child is followed
// when it outranks the left one.
template <class Records, class Outranks>
void vx_heapsort_bottom_up(Records& records, Outranks outranks) {
  vx_heapsort_with(records, [&](auto record, int root, int count) {
    int hole = root;
    for (int child = 2 * hole; child <= count; hole = child, child *= 2) {
      if (child < count && outranks(records[child], records[child - 1])) ++child;
      records[hole - 1] = std::move(records[child - 1]);
    }
    for (; hole > root && outranks(record, records[hole / 2 - 1]); hole /= 2) {
      records[hole - 1] = std::move(records[hole / 2 - 1]);
    }
    records[hole - 1] = std::move(record);
  });
}

// Bottom-up over a max-heap, with strict comparisons.
template <class Records, class Key>
void vx_heapsort_ascending(Records&& records, Key key) {
  vx_heapsort_bottom_up(records, [&](const auto& a, const auto& b) { return key(a) > key(b); });
}

// Bottom-up over a min-heap; ties go to the right child and to the climbing record.
template <class Records, class Key>
void vx_heapsort_descending(Records&& records, Key key) {
  vx_heapsort_bottom_up(records, [&](const auto& a, const auto& b) { return key(a) <= key(b); });
}

// The classic top-down sort into ascending order: a child is taken only when strictly larger.
template <class Records, class Key>
void vx_heapsort_top_down(Records&& records, Key key) {
  vx_heapsort_with(records, [&](auto record, int root, int count) {
    int hole = root;
    for (int child = 2 * hole; child <= count; hole = child, child *= 2) {
      if (child < count && key(records[child]) > key(records[child - 1])) ++child;
      if (!(key(records[child - 1]) > key(record))) break;
      records[hole - 1] = std::move(records[child - 1]);
    }
    records[hole - 1] = std::move(record);
  });
}
