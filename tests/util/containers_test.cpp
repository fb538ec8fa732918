/*
 * Checks the index hashes, the two-level hash, the integer array, the grids and the heapsorts
 * against standard containers or results worked out by hand. Many expected values pin an order or
 * a number as well as the contents: how a row lists its keys, which entry number comes next, how a
 * sort leaves ties. A container that keeps the right contents in another order therefore fails
 * here. Entries, rows and array positions count from 1, grid cells from 0. The random tests use
 * fixed seeds, so a failure repeats.
 */
#include "util/containers.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/allocator.h"
#include "util/grid.h"
#include "util/hash2.h"
#include "util/heapsort.h"
#include "util/status.h"

namespace {

using ints = std::vector<int>;

// Keeps the range's own order, since that order is what the tests compare.
ints listed(const auto& range) {
  ints values;
  for (const int value : range) values.push_back(value);
  return values;
}

TEST(IndexHash, AgreesWithAnOrderedSetAndKeepsItsEntriesDense) {
  std::mt19937 random(1);
  vx_int_set set;
  std::set<int> reference;
  for (int i = 0; i < 20000; ++i) {
    // Keys run from -300 to 299, so 20000 steps meet present, absent and negative keys many times
    // over.
    const int key = static_cast<int>(random() % 600) - 300;
    if (random() % 3 == 0) {
      ASSERT_EQ(set.remove(key), reference.erase(key) == 1);
    } else {
      ASSERT_EQ(set.add(key), reference.insert(key).second);
    }
  }
  ASSERT_EQ(set.size(), vx_count(reference));
  // Despite the removals, entries 1 to size() must all hold a key, and looking that key up must
  // give the same number back.
  for (int entry = 1; entry <= set.size(); ++entry) EXPECT_EQ(set.find(set.key(entry)), entry);
}

TEST(IndexHash, TellsOrderedFromUnorderedPairs) {
  vx_pair_hash pairs;
  EXPECT_EQ(pairs.insert({3, 7}), 1);
  EXPECT_EQ(pairs.insert_unordered({7, 3}), 1);
  EXPECT_EQ(pairs.insert({7, 3}), 2);

  vx_edge_map edges;
  edges.insert({4, 9}, 1);
  // The edge map takes {9, 4} for the {4, 9} it holds, so insert returns the old entry, which
  // keeps its value 1 and ignores the 5.
  EXPECT_EQ(edges.value(edges.insert({9, 4}, 5)), 1);
}

// Where a pair was stored both ways, the unordered lookups answer the older entry, however often the buckets grew.
TEST(IndexHash, AnswersTheOlderOfAPairStoredBothWays) {
  constexpr int kPairs = 500;
  vx_pair_map orientations;
  for (int i = 1; i <= kPairs; ++i) orientations.set({i, 3 * i}, 1);
  for (int i = 1; i <= kPairs; ++i) orientations.set({3 * i, i}, -1);
  for (int i = 1; i <= kPairs; ++i) {
    // The exact key {3 * i, i} is there too, as entry 500 + i, yet the answer must be i, the entry
    // of {i, 3 * i}.
    ASSERT_EQ(orientations.keys().find_unordered({3 * i, i}), i);
    ASSERT_EQ(*orientations.find_unordered({3 * i, i}), 1);
  }

  vx_pair_hash pairs;
  pairs.insert({7, 3});
  pairs.insert({3, 7});
  EXPECT_EQ(pairs.insert_unordered({3, 7}), 1);
  EXPECT_EQ(pairs.find_unordered({3, 7}), 1);
}

// The codes place the second keys of a two-level hash, and through them its rows' order.
TEST(HashCode, IsTheMagnitudeOfTheWrappedSumOfTheParts) {
  constexpr int kMax = 2147483647;
  EXPECT_EQ(vx_hash_code(-5), 5u);
  EXPECT_EQ(vx_hash_code(vx_pair{3, 7}), 10u);
  EXPECT_EQ(vx_hash_code(vx_pair{-7, -3}), 10u);
  EXPECT_EQ(vx_hash_code(vx_pair{kMax, 2}), 2147483647u) << "the sum wraps to -2147483647";
  EXPECT_EQ(vx_hash_code(vx_unordered_pair{9, -4}), 5u);
  EXPECT_EQ(vx_hash_code(vx_triple{1, -8, 4}), 3u);

  // Only the low 32 bits of an address count.
  const auto* low = reinterpret_cast<const void*>(uintptr_t{0x48});
  const auto* high = reinterpret_cast<const void*>((uintptr_t{1} << 40) | 0x48);
  // 0x48 is 72, and the expected code 9 is 72 / 8.
  EXPECT_EQ(vx_hash_code(low), 9u);
  EXPECT_EQ(vx_hash_code(high), 9u);
}

TEST(IntArray, RemovesTheFirstOccurrenceAndAnswersItsPosition) {
  struct removal {
    int value, position;
    ints left;
  };
  // The last element fills the gap, so order is not kept: taking 2 out of {1, 2, 3, 4} answers
  // position 2 and leaves {1, 4, 3}. An absent value answers 0 and changes nothing.
  const removal removals[] = {{2, 2, {1, 4, 3}}, {4, 4, {1, 2, 3}}, {5, 0, {1, 2, 3, 4}}};
  for (const removal& r : removals) {
    vx_int_array array{1, 2, 3, 4};
    EXPECT_EQ(vx_int_array_remove_value(array, r.value), r.position) << r.value;
    EXPECT_EQ(ints(array.begin(), array.end()), r.left) << r.value;
  }
  vx_int_array twice{2, 5, 2};
  EXPECT_EQ(vx_int_array_remove_value(twice, 2), 1);
  EXPECT_EQ(ints(twice.begin(), twice.end()), (ints{2, 5}));
}

TEST(HashMap, KeepsItsEntriesWhenMemoryRunsOut) {
  for (int failing = 1; failing < 20; ++failing) {
    vx_int_map map;
    // Moves the failure one allocation further in each round, so that it strikes at different
    // stages of the map's growth. What the map still lists afterwards must carry the right value.
    vx_allocator_fail_at(failing);
    EXPECT_EQ(vx_guard([&] {
                for (int key = 0; key < 1000; ++key) map.set(key, 2 * key);
              }),
              VX_NO_MEMORY);
    for (const auto [key, value] : map) EXPECT_EQ(map.get(key), 2 * key);
  }
}

TEST(TwoLevelHash, ListsARowBySubBucketThenByInsertion) {
  vx_hash2_int_int table(3);
  for (const int second : {5, 4, -3, 2, 6, 4}) table.insert(7, second);
  // With three sub-buckets, -3 and 6 fall in 0, 4 in 1, and 5 and 2 in 2; the second 4 is a
  // duplicate and adds nothing.
  EXPECT_EQ(listed(table.row(7)), (ints{-3, 6, 4, 5, 2}));
  EXPECT_TRUE(table.row(8).empty());

  // The keys 5, 4, -3, 2, 6 were numbered 1 to 5. Removing 5 leaves number 1 unused, while
  // removing 6 frees the last number, which the next insertion takes.
  EXPECT_EQ(table.remove(7, 5), 1);
  EXPECT_EQ(table.remove(7, 6), 5);
  EXPECT_EQ(table.insert(8, 1), 5) << "only the last entry's number is used again";
  EXPECT_EQ(listed(table.row(7)), (ints{-3, 4, 2}));
}

// Entries removed newest first, and the rows they made dropped, leave a hash that answers, lists and numbers what
// comes next as one that never had them.
TEST(TwoLevelHash, DroppedRowsLeaveNoTrace) {
  const auto fill = [](vx_hash2_int_int& table) {
    for (const vx_pair entry : {vx_pair{7, 5}, {9, 1}, {7, 2}, {4, 4}}) table.insert(entry.a, entry.b);
  };
  vx_hash2_int_int table(3), reference(3);
  fill(table);
  fill(reference);

  const vx_pair later[] = {{9, 7}, {11, 3}, {7, 8}, {12, 6}, {11, 9}};
  for (const auto [first, second] : later) table.insert(first, second);
  // Backwards, because only the newest entry gives its number back: here 9, 8, 7, 6 and 5 are
  // released in turn, leaving the four entries of fill.
  for (int i = vx_count(later) - 1; i >= 0; --i) {
    const int newest = table.size();
    EXPECT_EQ(table.remove(later[i].a, later[i].b), newest) << i;
  }
  // The first keys 7, 9 and 4 make three rows; those added for 11 and 12 are empty by now and must
  // go, or 12 would find its old row below.
  table.drop_rows_after(reference.row_count());

  const vx_pair next[] = {{12, 2}, {7, 11}, {13, 4}, {12, 5}};
  for (const auto [first, second] : next) EXPECT_EQ(table.insert(first, second), reference.insert(first, second));
  ASSERT_EQ(table.row_count(), reference.row_count());
  for (int row = 1; row <= table.row_count(); ++row) {
    EXPECT_EQ(table.first(row), reference.first(row));
    EXPECT_EQ(listed(table.row_at(row)), listed(reference.row_at(row))) << "row " << row;
  }
  EXPECT_FALSE(table.contains(11, 3));
  EXPECT_EQ(table.find_row(11), 0);
}

TEST(TwoLevelHash, SharesARowBetweenBothOrdersOfAPair) {
  vx_hash2_pair_int table;
  EXPECT_EQ(table.insert({2, 5}, 4), 1);
  EXPECT_EQ(table.insert({5, 2}, -3), 2);
  EXPECT_EQ(table.insert({5, 2}, 4), 1);
  EXPECT_EQ(table.row_count(), 1);
  EXPECT_EQ(listed(table.row({2, 5})), (ints{4, -3})) << "sub-buckets |4| mod 2, then |-3| mod 2";
}

TEST(Grid, LaysOutCellsForFlatAndThinBoxes) {
  EXPECT_EQ(vx_grid3d({{0, 0, 0}, {8, 1, 1}}, 8).cell_counts(), (std::array{8, 1, 1}));
  // The flat box is divided only along x and y, into cells of 0.1, and a z of 4 outside it still
  // answers layer 0.
  EXPECT_EQ(vx_grid3d({{0, 0, 0}, {1, 1, 0}}, 100).cell_of({0.85, 0.55, 4}), (std::array{8, 5, 0}));
  EXPECT_EQ(vx_grid3d(box3{}, 100).cell_of({1, 1, 1}), (std::array{0, 0, 0}));

  const vx_grid2d thin({{0, 0}, {1e-6, 1}}, 100);
  EXPECT_EQ(thin.cell_counts(), (std::array{1, 100}));
  // The cell is ten times as wide as the box, whose own width is 1e-6.
  EXPECT_DOUBLE_EQ(thin.cell_size().x, 1e-5);
}

TEST(Grid, ListsNewestFirstAndOncePerCell) {
  vx_grid2d grid({{0, 0}, {4, 1}}, 4);
  grid.insert_box({{0.5, 0.5}, {1.5, 0.5}}, 1);
  grid.insert_box({{-9, 0}, {-9, 0}}, 2);
  grid.insert_box({{9, 0}, {9, 0}}, 3);
  // The cells are one unit wide. Item 1 spans columns 0 and 1 and is listed in both; items 2 and 3
  // lie outside the box and go to the end columns 0 and 3.
  EXPECT_EQ(listed(grid.items(box2{{0, 0}, {4, 1}})), (ints{2, 1, 1, 3}));

  ints columns;
  // A walk visits the cells of both its ends, in the direction of travel, and a segment inside one
  // cell gives that cell once.
  for (vx_grid2d_walk walk(grid, {3.5, 0.5}, {0.5, 0.5}); walk.next();) columns.push_back(walk.cell()[0]);
  EXPECT_EQ(columns, (ints{3, 2, 1, 0}));
  columns.clear();
  for (vx_grid2d_walk walk(grid, {0.2, 0.5}, {0.8, 0.7}); walk.next();) columns.push_back(walk.cell()[0]);
  EXPECT_EQ(columns, (ints{0}));
}

TEST(Grid, GrowsItsEntriesByAFifthOrByTwentyOne) {
  vx_grid2d grid({{0, 0}, {4, 1}}, 4);
  grid.reserve_items(2);
  ints capacities;
  for (int item = 1; item <= 24; ++item) {
    grid.insert_box({{1, 0.5}, {1, 0.5}}, item);
    capacities.push_back(grid.entry_capacity());
  }
  // Index k holds the capacity after item k + 1. The third item outgrows 2 and the 24th outgrows
  // 23; a fifth of either is less than 21, so both growths add 21.
  EXPECT_EQ(capacities[1], 2);
  EXPECT_EQ(capacities[2], 23);
  EXPECT_EQ(capacities[22], 23);
  EXPECT_EQ(capacities[23], 44);
}

TEST(Heapsort, SortsAndKeepsItsOwnOrderOfTies) {
  const auto itself = [](int value) { return value; };
  std::mt19937 random(2);
  for (int count = 0; count < 40; ++count) {
    ints values(count);
    // Only 15 different values, so longer arrays are full of ties; a count of 0 covers the empty
    // array.
    for (int& value : values) value = random() % 15;
    ints ascending = values, top_down = values, descending = values;
    vx_heapsort_ascending(ascending, itself);
    vx_heapsort_top_down(top_down, itself);
    vx_heapsort_descending(descending, itself);
    std::sort(values.begin(), values.end());
    EXPECT_EQ(ascending, values);
    EXPECT_EQ(top_down, values);
    EXPECT_EQ(descending, ints(values.rbegin(), values.rend()));
  }
  // Equal integers cannot show how ties were ordered, so distinct records share one key here. The
  // sorts are not stable, and these exact orders are part of what they promise.
  const auto tied = [](auto sort) {
    ints records{0, 1, 2, 3, 4, 5};
    sort(records, [](int) { return 1.0; });
    return records;
  };
  EXPECT_EQ(tied([](ints& r, auto key) { vx_heapsort_descending(r, key); }), (ints{1, 2, 3, 4, 5, 0}));
  EXPECT_EQ(tied([](ints& r, auto key) { vx_heapsort_ascending(r, key); }), (ints{5, 4, 2, 0, 1, 3}));
  EXPECT_EQ(tied([](ints& r, auto key) { vx_heapsort_top_down(r, key); }), (ints{1, 2, 3, 4, 5, 0}));
}

}  // namespace
