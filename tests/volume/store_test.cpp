// The store's containers and the growth of its entity families.
#include <gtest/gtest.h>

#include "core/allocator.h"
#include "util/vec.h"

#include <cmath>
#include <random>
#include "volume/kernel/single_kernel.h"
#include "volume/store/bucket_grid.h"
#include "volume/store/containers.h"
#include "volume/store/flags.h"

namespace {

using ovrin::kernel::SingleKernel;

// A list cannot be created with capacity 0, and pushing to a null list returns 0 instead of
// crashing.
TEST(VolumeContainers, ListGrowsTwiceAndElevenMore) {
  EXPECT_EQ(ovrin_legacy_int_list_new(0), nullptr);
  EXPECT_EQ(ovrin_legacy_int_list_push(nullptr, 1), 0);
  ovrin_legacy_int_list* list = ovrin_legacy_int_list_new(1);
  ovrin_legacy_int_list_push(list, 1);
  ovrin_legacy_int_list_push(list, 2);
  // The second push finds the list of capacity 1 full, and 2 * 1 + 11 = 13.
  EXPECT_EQ(list->capacity, 13);
  // Twelve more pushes bring the count to 14, one past 13, so the list grows once more to 2 * 13 +
  // 11 = 37.
  for (int i = 0; i < 12; ++i) ovrin_legacy_int_list_push(list, i);
  EXPECT_EQ(list->capacity, 37);
  EXPECT_EQ(list->count, 14);
  ovrin_legacy_int_list_free(list);
}

TEST(VolumeContainers, SetsGrowBySeventeenthsAndFindAppendedDuplicatesNewestFirst) {
  // 1000 gains its seventeenth in whole numbers, 58, while 100 gains 21, more than its seventeenth
  // of 5.
  struct growth { int from, to; } cases[] = {{100, 121}, {1000, 1058}};
  for (const growth& g : cases) {
    ovrin_legacy_int_set* set = ovrin_legacy_int_set_new(7, g.from);
    // One distinct key more than the capacity forces exactly one growth.
    for (int key = 1; key <= g.from + 1; ++key) ovrin_legacy_int_set_insert(set, &key);
    EXPECT_EQ(set->capacity, g.to);
    ovrin_legacy_int_set_free(set);
  }
  ovrin_legacy_int_set* set = ovrin_legacy_int_set_new(3, 4);
  const int key = 5;
  // Append does not look for the key first, so the same key gets two entries; insert does look and
  // returns the entry that find would give.
  const int first = ovrin_legacy_int_set_append(set, &key);
  const int second = ovrin_legacy_int_set_append(set, &key);
  EXPECT_NE(first, second);
  EXPECT_EQ(ovrin_legacy_int_set_find(set, &key), second);
  EXPECT_EQ(ovrin_legacy_int_set_insert(set, &key), second);
  ovrin_legacy_int_set_free(set);
}

TEST(VolumeContainers, MoreBucketsStillFindEveryKey) {
  ovrin_legacy_int_set* set = ovrin_legacy_int_set_new(2, 10);
  for (int key = 1; key <= 10; ++key) ovrin_legacy_int_set_insert(set, &key);
  ASSERT_EQ(ovrin_legacy_int_set_resize(set, 11, 0), 0);
  // Entries are numbered from 1 in the order of insertion, so key k sits in entry k, and spreading
  // the entries over 11 buckets instead of 2 must not renumber them.
  for (int key = 1; key <= 10; ++key) EXPECT_EQ(ovrin_legacy_int_set_find(set, &key), key);
  ovrin_legacy_int_set_free(set);
}

TEST(VolumeContainers, TriplesMatchInAnyOrderAndZerosShareBuckets) {
  ovrin_legacy_triple_hash* hash = ovrin_legacy_triple_hash_new(11, 2);
  // b is a rotated, while c and d hold the same two values with different repeats, so comparing
  // the triples as plain sets would wrongly match them.
  const int a[3] = {1, 2, 3}, b[3] = {3, 1, 2}, c[3] = {1, 1, 2}, d[3] = {1, 2, 2};
  const int id = ovrin_legacy_triple_hash_insert(hash, a);
  EXPECT_EQ(ovrin_legacy_triple_hash_insert(hash, b), id);
  const int e = ovrin_legacy_triple_hash_insert(hash, c);
  EXPECT_NE(ovrin_legacy_triple_hash_insert(hash, d), e);
  // Four inserts leave three entries, since a and b share one.
  EXPECT_EQ(hash->count, 3);
  ovrin_legacy_triple_hash_free(hash);
  // The place of a zero within the key must not change its bucket.
  const int z1[3] = {0, 5, 7}, z2[3] = {5, 7, 0};
  EXPECT_EQ(ovrin_legacy_bucket(z1, 3, 13), ovrin_legacy_bucket(z2, 3, 13));
}

TEST(VolumeContainers, FaceTablesRefuseBadShapesAndZeroNewPayload) {
  EXPECT_EQ(ovrin_legacy_face_table_new(0, 4, 1, 0), nullptr);
  EXPECT_EQ(ovrin_legacy_face_table_new(3, 4, 0, 0), nullptr);
  ovrin_legacy_face_table* table = ovrin_legacy_face_table_new(3, 2, 2, 1);
  ASSERT_NE(table, nullptr);
  // Two pairs of two payload numbers each: the payload has 2 * 2 = 4 slots.
  EXPECT_EQ(table->pair_capacity, 2);
  table->payload[0] = 9;
  ASSERT_EQ(ovrin_legacy_face_table_resize(table, 0, 5, 0), 0);
  EXPECT_EQ(table->payload[0], 9);
  // Five pairs need 5 * 2 = 10 slots. The old four are kept, and slots 4 to 9 are new and must
  // read zero.
  for (int i = 4; i < 10; ++i) EXPECT_EQ(table->payload[i], 0);
  ovrin_legacy_face_table_free(table);
}

TEST(VolumeStore, FamiliesStartGenerousAndGrowByATenth) {
  SingleKernel kernel;
  kernel.context.user_params.SetDebug(false);
  kernel.context.user_params.SetDebugDeep(false);
  ovrin_legacy_mesh& m = kernel.mesh;
  // A request for zero or fewer entities succeeds and allocates nothing.
  EXPECT_EQ(ovrin_legacy_reserve_vertices(kernel, 0), 0);
  EXPECT_EQ(ovrin_legacy_reserve_tetras(kernel, -3), 0);
  EXPECT_EQ(m.vertex_capacity, 0);
  ASSERT_EQ(ovrin_legacy_reserve_vertices(kernel, 1), 0);
  ASSERT_EQ(ovrin_legacy_reserve_edges(kernel, 1), 0);
  ASSERT_EQ(ovrin_legacy_reserve_triangles(kernel, 400), 0);
  ASSERT_EQ(ovrin_legacy_reserve_tetras(kernel, 1), 0);
  // A small first request gets a starting capacity of its family's own, far above the 1 asked for;
  // the 400 triangles get just the 400 asked for.
  EXPECT_EQ(m.vertex_capacity, 11000);
  EXPECT_EQ(m.edge_capacity, 100);
  EXPECT_EQ(m.triangle_capacity, 400);
  EXPECT_EQ(m.tetra_capacity, 7000);
  // Setting the count to the capacity makes the family look full without creating edges, so the
  // next request has to grow it: 100 plus a tenth is 110.
  m.edge_count = 100;
  ASSERT_EQ(ovrin_legacy_reserve_edges(kernel, 1), 0);
  EXPECT_EQ(m.edge_capacity, 110);

  const int v = ovrin_legacy_new_vertex(kernel, ovrin::store::kSurfaceVertex);
  EXPECT_EQ(v, 1);
  // Ids start at 1 and arrays at 0, so vertex 1 has its data in slot 0.
  EXPECT_EQ(m.vertex_flags[0], 3);
  const int t = ovrin_legacy_new_tetra(kernel);
  EXPECT_EQ(t, 1);
  // A new tetrahedron starts with vertex 0, which is no vertex, since ids start at 1.
  EXPECT_EQ(m.tetra_vertices[0], 0);
}

TEST(VolumeStore, AnExactGrowthFollowsAFailedGenerousOne) {
  SingleKernel kernel;
  kernel.context.user_params.SetDebug(false);
  kernel.context.user_params.SetDebugDeep(false);
  vx_allocator_fail_at(1);
  // Without the failure this request would give 100 edges, as in the test above. With the generous
  // allocation refused, the capacity is exactly the 3 asked for.
  ASSERT_EQ(ovrin_legacy_reserve_edges(kernel, 3), 0);
  EXPECT_EQ(kernel.mesh.edge_capacity, 3);
  // The failure setting belongs to the allocator and not to this kernel, so it has to be switched
  // off before other tests allocate.
  vx_allocator_fail_at(0);
}

// A crowded cell splits into a finer grid of its own; the nearest point is still the nearest of all, inside the cluster,
// around it and far from the points.
TEST(VolumeBucketGrid, CrowdedCellsSplitAndTheNearestStaysExact) {
  SingleKernel kernel;
  kernel.context.user_params.SetDebug(false);
  kernel.context.user_params.SetDebugDeep(false);
  // A fixed seed gives the same points and queries on each run, so a failure can be repeated.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int spread = 300, clustered = 900;
  ASSERT_EQ(ovrin_legacy_reserve_vertices(kernel, spread + clustered), 0);
  for (int i = 0; i < spread + clustered; ++i) {
    const int v = ovrin_legacy_new_vertex(kernel, ovrin::store::kSurfaceVertex);
    double* p = kernel.mesh.vertex_xyz + 3L * (v - 1);
    // The cluster fills a thousandth of the box's width, far less than one cell of 8000.
    for (int a = 0; a < 3; ++a) p[a] = i < spread ? unit(random) : 0.3 + 0.001 * unit(random);
  }
  const double low[3] = {0, 0, 0}, high[3] = {1, 1, 1};
  // 8000 cells over the unit box are about 20 along each axis, each about 0.05 wide. The 900
  // clustered points spread over 0.001 and so crowd into very few cells.
  ovrin_legacy_bucket_grid* grid = ovrin_legacy_bucket_grid_new(low, high, 8000, spread + clustered + 1, 64, 71, 7, kernel);
  ASSERT_NE(grid, nullptr);
  for (int v = 1; v <= spread + clustered; ++v) {
    const double* p = kernel.mesh.vertex_xyz + 3L * (v - 1);
    ASSERT_EQ(ovrin_legacy_bucket_grid_insert(grid, 0, &v, p, p, 0), 0);
  }
  // levels[0] is the grid itself, so more than two levels means that at least two splits took
  // place.
  EXPECT_GT(grid->level_count, 2);

  std::vector<std::array<double, 3>> queries;
  for (int i = 0; i < 200; ++i) queries.push_back({unit(random), unit(random), unit(random)});
  // These queries cover a box slightly larger than the cluster, so some fall just outside it,
  // where the nearest point may lie across the border of a finer grid.
  for (int i = 0; i < 200; ++i)
    queries.push_back({0.3 + 0.0012 * unit(random) - 0.0001, 0.3 + 0.0012 * unit(random), 0.3 + 0.0012 * unit(random)});
  // This query lies outside the grid's box.
  queries.push_back({2, -1, 0.5});
  for (const auto& q : queries) {
    // Comparing with all points one by one gives the reference answer.
    double expected = INFINITY;
    for (int v = 1; v <= spread + clustered; ++v) {
      const double* p = kernel.mesh.vertex_xyz + 3L * (v - 1);
      expected = std::min(expected, distance2(vec3::load(p), vec3::load(q.data())));
    }
    const ovrin_legacy_bucket_item* item = nullptr;
    double d2 = 0;
    // The limit must not hide the answer: even from {2, -1, 0.5} the farthest point of the box is
    // 4 + 4 + 0.25 = 8.25 away squared, below 12.
    ovrin_legacy_bucket_grid_nearest(grid, &grid->levels[0], q.data(), 12.0, &item, &d2);
    ASSERT_NE(item, nullptr) << q[0] << " " << q[1] << " " << q[2];
    // The comparison is exact because both sides compute the same squared distance from the same
    // coordinates; splitting cells may change the search but not the result.
    EXPECT_EQ(d2, expected) << q[0] << " " << q[1] << " " << q[2];
    const double* p = kernel.mesh.vertex_xyz + 3L * (item->value - 1);
    // Measuring again from the returned item shows that the item and the distance belong together.
    EXPECT_EQ(distance2(vec3::load(p), vec3::load(q.data())), expected);
  }
  // Nothing within the limit: no item, and the limit back.
  const ovrin_legacy_bucket_item* item = nullptr;
  double d2 = 0;
  // The nearest corner of the box is {1, 1, 1}, 3 * 16 = 48 away squared, so no point can be
  // within the limit.
  const double far[3] = {5, 5, 5};
  ovrin_legacy_bucket_grid_nearest(grid, &grid->levels[0], far, 1.0, &item, &d2);
  EXPECT_EQ(item, nullptr);
  EXPECT_EQ(d2, 1.0);
  ovrin_legacy_bucket_grid_release(grid);
}

}  // namespace
