#include "postprocess/intersections/box_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

namespace {

// The comparison of the contact tests, which the tree must never be stricter than.
bool is_apart(const box3& a, const box3& b, double distance) {
  for (int axis = 0; axis < 3; ++axis) {
    if (a.min[axis] - distance > b.max[axis] || b.min[axis] - distance > a.max[axis]) return true;
  }
  return false;
}

std::set<int> visited(const kelvra_mpp_box_tree& tree, const box3& box, double distance) {
  std::set<int> items;
  EXPECT_TRUE(tree.all_near(box, distance, [&](int item) { return items.insert(item).second; }));
  return items;
}

// Small boxes scattered in a unit cube and crowded into a corner of it, with a few that a tree can hardly place: one
// as large as the cube, a point, and one with a bound that is not a number.
TEST(BoxTree, MeetsEveryItemThatIsNotApartFromTheBox) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0, 1), small(0, 0.01);
  vx_vector<box3> boxes;
  for (int i = 0; i < 3000; ++i) {
    const double scale = i % 3 == 0 ? 1 : 0.001;  // a third in the cube, the rest crowded
    const vec3 low{scale * unit(random), scale * unit(random), scale * unit(random)};
    boxes.push_back({low, low + scale * vec3{small(random), small(random), small(random)}});
  }
  boxes.push_back({{0, 0, 0}, {1, 1, 1}});
  boxes.push_back({{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}});
  boxes.push_back({{std::nan(""), 0.2, 0.2}, {0.3, 0.3, 0.3}});
  vx_vector<int> items;
  for (int i = 0; i < vx_count(boxes); ++i) items.push_back(i % 2 == 0 ? i + 1 : -(i + 1));  // items of either sign
  const auto box_of = [&](int item) { return boxes[std::abs(item) - 1]; };
  const kelvra_mpp_box_tree tree(items, box_of);

  for (int query = 0; query < 300; ++query) {
    SCOPED_TRACE(query);
    const double scale = query % 2 == 0 ? 1 : 0.001;
    const vec3 low{scale * unit(random), scale * unit(random), scale * unit(random)};
    // The first meets the box with no number, far below its other bound.
    const box3 box = query == 0 ? box3{{-5, 0.25, 0.25}, {-5, 0.25, 0.25}}
                                : box3{low, low + scale * vec3{small(random), small(random), small(random)}};
    const double distance = query % 3 == 0 ? 0 : scale * small(random);
    const std::set<int> met = visited(tree, box, distance);
    int near = 0;
    for (const int item : items) {
      if (is_apart(box, box_of(item), distance)) continue;
      ++near;
      EXPECT_TRUE(met.contains(item)) << item;
    }
    // It meets the near ones and a few more, not the whole crowd.
    EXPECT_LE(vx_count(met), near + 64);
  }
}

TEST(BoxTree, StopsWhenAVisitSaysSo) {
  vx_vector<box3> boxes(100, box3{{0, 0, 0}, {1, 1, 1}});
  vx_vector<int> items;
  for (int i = 1; i <= 100; ++i) items.push_back(i);
  const kelvra_mpp_box_tree tree(items, [&](int item) { return boxes[item - 1]; });
  int calls = 0;
  EXPECT_FALSE(tree.all_near({{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}}, 0, [&](int) { return ++calls < 10; }));
  EXPECT_EQ(calls, 10);

  const kelvra_mpp_box_tree empty({}, [&](int item) { return boxes[item - 1]; });
  EXPECT_TRUE(empty.all_near({{0, 0, 0}, {1, 1, 1}}, 0, [](int) { return false; }));
}

// Building the tree of a large mesh takes seconds, so the host is asked whether to stop all along: boxing the items,
// then sorting them at each level, costs about n (levels + 1) steps, with no more than half a million between two
// questions. A stop ends the building at once.
TEST(BoxTree, AsksWhetherToStopAsItIsBuiltAndStopsWhenTold) {
  constexpr int kItems = 200'000;
  constexpr int64_t kMostWorkBetweenQuestions = 500'000;
  vx_vector<int> items(kItems);
  for (int i = 0; i < kItems; ++i) items[i] = i + 1;
  const auto box_of = [](int item) {
    const vec3 low{std::fmod(item * 0.618034, 1.0), std::fmod(item * 0.414214, 1.0), std::fmod(item * 0.732051, 1.0)};
    return box3{low, low + vec3{0.001, 0.001, 0.001}};
  };
  const int levels = static_cast<int>(std::ceil(std::log2(kItems / 8.0)));

  for (const int stop_at : {0, 1, 3}) {  // 0 never stops
    SCOPED_TRACE(testing::Message() << "stop at question " << stop_at);
    int questions = 0;
    const kelvra_mpp_box_tree tree(items, box_of, [&] { return ++questions == stop_at; });
    EXPECT_EQ(tree.is_stopped(), stop_at != 0);
    if (stop_at != 0) {
      EXPECT_EQ(questions, stop_at);
      continue;
    }
    EXPECT_GE(questions, int64_t{kItems} * (levels + 1) / kMostWorkBetweenQuestions);
    EXPECT_EQ(visited(tree, box_of(77), 0).count(77), 1);
  }
}

}  // namespace
