// The volume kernel through its entry: a closed surface in, the tetrahedra of the enclosing box out.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/allocator.h"
#include "volume/bridge/entry.h"
#include "volume/surfaces.h"
#include "vornix/context.h"
#include "vornix/mesh.h"

namespace {

using namespace volume_test;

TEST(VolumeEntry, TheUnitCubeFillsItsEnclosingBox) {
  owned_meshes m;
  const surface cube = unit_cube();
  fill(m.surface_mesh, cube);
  ASSERT_EQ(kelvra_ovrin_mesh_volume(m.surface_mesh, &m.volume_context, &m.volume), 0);
  expect_enclosing_box(m.volume, cube, 1.0);
  int32_t edges = 0;
  vornix_mesh_get_edge_count(m.volume, &edges);
  EXPECT_EQ(edges, 12);
}

// Each model is meshed twice from two separately filled inputs, one call after the other in the
// same process, so anything the first call left behind that shifts a coordinate makes the
// comparison fail.
TEST(VolumeEntry, SpheresAndGridsFillTheBoxTheSameWayOnEveryCall) {
  struct model {
    const char* name;
    surface shape;
    double extent;
  } models[] = {{"sphere", sphere(60, 60), 2.0}, {"grid slab", grid_slab(), 4.0}};
  for (const model& m : models) {
    SCOPED_TRACE(m.name);
    // Only the sphere has to exceed 3333 points; the slab passes through the second half of the
    // condition. Wrapping the name in a string compares its text, not the pointer.
    ASSERT_TRUE(m.shape.points.size() > 3333 || std::string(m.name) != "sphere");
    owned_meshes first, second;
    fill(first.surface_mesh, m.shape);
    fill(second.surface_mesh, m.shape);
    ASSERT_EQ(kelvra_ovrin_mesh_volume(first.surface_mesh, &first.volume_context, &first.volume), 0);
    expect_enclosing_box(first.volume, m.shape, m.extent);
    ASSERT_EQ(kelvra_ovrin_mesh_volume(second.surface_mesh, &second.volume_context, &second.volume), 0);
    EXPECT_TRUE(coordinates(first.volume) == coordinates(second.volume));
  }
}

TEST(VolumeEntry, TwoThreadsGiveWhatOneGives) {
  const surface shape = sphere(30, 30);
  owned_meshes alone;
  fill(alone.surface_mesh, shape);
  // The lone run ends before either thread starts, so its coordinates are a reference that no
  // concurrent call has touched.
  ASSERT_EQ(kelvra_ovrin_mesh_volume(alone.surface_mesh, &alone.volume_context, &alone.volume), 0);
  owned_meshes a, b;
  fill(a.surface_mesh, shape);
  fill(b.surface_mesh, shape);
  // Each thread writes its own status and its own meshes. The start value of -1 fails the checks
  // below if a call never stores its result.
  int32_t status_a = -1, status_b = -1;
  std::thread ta([&] { status_a = kelvra_ovrin_mesh_volume(a.surface_mesh, &a.volume_context, &a.volume); });
  std::thread tb([&] { status_b = kelvra_ovrin_mesh_volume(b.surface_mesh, &b.volume_context, &b.volume); });
  // Both joins come before the first ASSERT, which returns from the test on failure: destroying a
  // thread that is still joinable would terminate the program.
  ta.join(), tb.join();
  ASSERT_EQ(status_a, 0);
  ASSERT_EQ(status_b, 0);
  EXPECT_TRUE(coordinates(a.volume) == coordinates(alone.volume));
  EXPECT_TRUE(coordinates(b.volume) == coordinates(alone.volume));
}

TEST(VolumeEntry, OfTwoVerticesAtOnePlaceOneStaysOut) {
  surface cube = unit_cube();
  // Index 6 is vertex 7 in the mesh's numbering from 1, so the copy becomes vertex 9. The
  // triangles are left alone and none of them names it.
  cube.points.push_back(cube.points[6]);
  owned_meshes m;
  fill(m.surface_mesh, cube);
  ASSERT_EQ(kelvra_ovrin_mesh_volume(m.surface_mesh, &m.volume_context, &m.volume), 0);
  int32_t n = 0, t = 0;
  vornix_mesh_get_vertex_count(m.volume, &n);
  vornix_mesh_get_tetrahedron_count(m.volume, &t);
  // A vertex can be listed in the volume without belonging to a tetrahedron, so being placed is
  // judged by the corners of the tetrahedra.
  std::set<int> used;
  for (int k = 1; k <= t; ++k) {
    int32_t w[4];
    vornix_mesh_get_tetrahedron_vertices(m.volume, k, w);
    used.insert(w, w + 4);
  }
  int placed = 0;
  for (int v = 1; v <= n; ++v) {
    int32_t tag = 0;
    vornix_mesh_get_vertex_tag(m.volume, v, &tag);
    // The tags 7 and 9 are the input numbers of the twins. Either may be the one that is used, but
    // not both and not neither.
    if ((tag == 7 || tag == 9) && used.count(v)) ++placed;
  }
  EXPECT_EQ(placed, 1);
}

// Memory that runs out anywhere ends the call with -5 and nothing handed out, or leaves the result as it was.
TEST(VolumeEntry, ExhaustedMemoryAtAnyAllocationFailsCleanly) {
  const surface cube = unit_cube();
  owned_meshes reference;
  fill(reference.surface_mesh, cube);
  ASSERT_EQ(kelvra_ovrin_mesh_volume(reference.surface_mesh, &reference.volume_context, &reference.volume), 0);
  const auto expected = coordinates(reference.volume);
  int failures = 0;
  // The loop has no upper bound and ends at the first n that the call never reaches. If a clean
  // call made three allocations, n = 1, 2 and 3 would strike and n = 4 would end it with failures
  // at 3.
  for (int64_t n = 1;; ++n) {
    owned_meshes m;
    fill(m.surface_mesh, cube);
    // Armed only after the input is filled, so the count covers the mesh call and not the set-up.
    vx_allocator_fail_at(n);
    const int32_t status = kelvra_ovrin_mesh_volume(m.surface_mesh, &m.volume_context, &m.volume);
    // Read before the next line disarms the allocator, so it still tells whether this call met its
    // failure.
    const bool struck = !vx_allocator_failure_pending();
    vx_allocator_fail_at(0);
    if (!struck) {
      EXPECT_EQ(status, 0);
      break;
    }
    ++failures;
    if (status == 0) {
      EXPECT_TRUE(coordinates(m.volume) == expected) << "allocation " << n;
    } else {
      EXPECT_EQ(status, -5) << "allocation " << n;
      EXPECT_EQ(m.volume, nullptr);
      EXPECT_EQ(m.volume_context, nullptr);
    }
  }
  // Without this check, a failure that never strikes would leave the loop at n = 1 and the test
  // would pass having tried nothing.
  EXPECT_GT(failures, 0);
}

// A failure writes neither slot: the caller's values stay, whatever they were.
TEST(VolumeEntry, RefusesWhatItCannotMeshAndWritesNothing) {
  owned_meshes cube, flat_cube;
  fill(cube.surface_mesh, unit_cube());
  surface flat = unit_cube();
  // The triangles keep their vertex numbers while all points move to the origin, so every edge has
  // length zero.
  for (auto& p : flat.points) p = {0, 0, 0};
  fill(flat_cube.surface_mesh, flat);
  // The addresses of two locals serve as distinct marks that are not null and are only compared
  // here. Starting from null would hide a call that writes null into a slot.
  int context_mark = 0, volume_mark = 0;
  vornix_context* const context_before = reinterpret_cast<vornix_context*>(&context_mark);
  vornix_mesh* const volume_before = reinterpret_cast<vornix_mesh*>(&volume_mark);
  struct refused_case {
    const char* label;
    const vornix_mesh* surface;
    bool context_slot, volume_slot;
  } cases[] = {
      {"no surface", nullptr, true, true},
      {"no volume slot", cube.surface_mesh, true, false},
      {"no context slot", cube.surface_mesh, false, true},
      {"edges of zero length", flat_cube.surface_mesh, true, true},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both values are set afresh for each case. Where a slot is withheld, its check holds
    // trivially and the other slot carries the test.
    vornix_context* context = context_before;
    vornix_mesh* volume = volume_before;
    EXPECT_EQ(kelvra_ovrin_mesh_volume(c.surface, c.context_slot ? &context : nullptr,
                                       c.volume_slot ? &volume : nullptr),
              -1);
    EXPECT_EQ(context, context_before);
    EXPECT_EQ(volume, volume_before);
  }
}

}  // namespace
