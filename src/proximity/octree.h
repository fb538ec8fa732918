// Nearest item of a fixed set of vertices and triangles, among those that a filter accepts, within a distance.
// A regular octree whose nodes at one depth are also reached through a uniform grid: a query for vertices starts in
// the cell of its point and spreads to the neighbouring cells while they can still hold something closer; one for
// triangles starts at the root.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/vec.h"

struct vx_octree;

enum vx_octree_kind : int { vx_octree_vertex = 1, vx_octree_triangle = 3 };

// Accepts item `index` with a non-zero answer.
using vx_octree_filter = int (*)(void* data, int index);

// Asked after each item that the build inserts and each leaf whose triangles it summarises, with the work done so far
// (tests of an item against a box, and summarised triangles, each weighed as a few tests); a non-zero answer abandons
// the build.
struct vx_octree_poll {
  int (*stop)(void* data, int64_t work) = nullptr;
  void* data = nullptr;
};

// A group for each triangle, read as the triangles are: the address of the first triangle's group and of the second's
// (null for one triangle). Without groups every triangle is of group 0.
struct vx_octree_groups {
  const int* first = nullptr;
  const int* second = nullptr;
};

// The group of a region whose triangles are of several.
inline constexpr int vx_octree_mixed_group = -1;

// What every triangle of a region has, the region being the triangles under a node of the octree or some of them
// (those of one group whose normals lean the same way, or a few of those that lie near each other): a point in the
// node's box, or within the octree's tolerance of it (the largest side of the items' box over 2^23); its unit normal n
// within the bounds; the heights of its points above the centre of the box, n . (x - centre) for a point x of it,
// within the bounds, up to rounding; heights of two of its points that differ by no more than the spread, up to
// rounding (they differ where a triangle of almost no area has a normal of no precise direction); and the group, when
// they share one.
struct vx_octree_region {
  box3 box;
  vec3 normal_min;
  vec3 normal_max;
  double height_min = 0;
  double height_max = 0;
  double spread = 0;
  int group = vx_octree_mixed_group;
};

// Answers 0 when the filter of the same query would accept no triangle of the region, which the query then leaves
// out. It must err only on the side of 1: it can make a query faster, never change its answer.
using vx_octree_region_filter = int (*)(void* data, const vx_octree_region& region);

// Items are read where they lie: vertex data are three doubles, triangle data three vertex numbers counted from
// `base` (0 or 1), each kind with the stride between its first and second item (the second address may be null for a
// kind of one item). Null when there is no vertex, a vertex address is missing, the base is above 1, memory runs out
// or the poll abandons the build. The thread count is clamped to [1, 256]; each thread that queries passes its own
// index.
vx_octree* vx_octree_new(int vertex_count, const double* first_vertex, const double* second_vertex, int triangle_count,
                         const int* first_triangle, const int* second_triangle, int base, int thread_count,
                         vx_octree_poll poll = {}, vx_octree_groups groups = {});

// The index of the nearest accepted item of `kind`, 0 when none is closer than `max_distance`, which a value of 0 or
// less lifts. `distance` receives the distance to it, or `max_distance`. A thread index outside the octree's range
// answers 0 and leaves `distance` alone. Ties go to the item met first. Nodes are looked into nearest first, and the
// query ends at the first node that lies no nearer than the best item so far. For triangles, `region_filter`, when
// given, is asked with the same data before each node that holds some. Throws std::bad_alloc when the thread's queue
// of nodes cannot grow.
int vx_octree_nearest(vx_octree* tree, int kind, vec3 point, double& distance, double max_distance,
                      vx_octree_filter filter, void* filter_data, int thread,
                      vx_octree_region_filter region_filter = nullptr);

// The work of the queries of that thread so far: the nodes and the links of leaves that they visited. 0 for a thread
// outside the range.
int64_t vx_octree_work(const vx_octree* tree, int thread);

// Frees the octree and answers the bytes that it held.
size_t vx_octree_delete(vx_octree* tree);

// The squared distance that queries rank triangles by: to the point of the triangle whose weights are the clamped
// signed areas of the point's projection. -1 for a triangle without normal, which is never returned.
double vx_octree_triangle_distance2(vec3 point, vec3 a, vec3 b, vec3 c);
