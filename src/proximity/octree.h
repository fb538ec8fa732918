// Nearest item of a fixed set of vertices and triangles, among those that a filter accepts, within a distance.
// A regular octree whose nodes at one depth are also reached through a uniform grid: a query starts in the cell of
// its point and spreads to the neighbouring cells while they can still hold something closer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/vec.h"

struct vx_octree;

enum vx_octree_kind : int { vx_octree_vertex = 1, vx_octree_triangle = 3 };

// Accepts item `index` with a non-zero answer.
using vx_octree_filter = int (*)(void* data, int index);

// Asked after each item that the build inserts, with the work done so far (tests of an item against a box); a non-zero
// answer abandons the build.
struct vx_octree_poll {
  int (*stop)(void* data, int64_t work) = nullptr;
  void* data = nullptr;
};

// Items are read where they lie: vertex data are three doubles, triangle data three vertex numbers counted from
// `base` (0 or 1), each kind with the stride between its first and second item (the second address may be null for a
// kind of one item). Null when there is no vertex, a vertex address is missing, the base is above 1, memory runs out
// or the poll abandons the build. The thread count is clamped to [1, 256]; each thread that queries passes its own
// index.
vx_octree* vx_octree_new(int vertex_count, const double* first_vertex, const double* second_vertex, int triangle_count,
                         const int* first_triangle, const int* second_triangle, int base, int thread_count,
                         vx_octree_poll poll = {});

// The index of the nearest accepted item of `kind`, 0 when none is closer than `max_distance`, which a value of 0 or
// less lifts. `distance` receives the distance to it, or `max_distance`. A thread index outside the octree's range
// answers 0 and leaves `distance` alone. Ties go to the item met first.
int vx_octree_nearest(vx_octree* tree, int kind, vec3 point, double& distance, double max_distance,
                      vx_octree_filter filter, void* filter_data, int thread);

// The work of the queries of that thread so far: the nodes and the links of leaves that they visited. 0 for a thread
// outside the range.
int64_t vx_octree_work(const vx_octree* tree, int thread);

// Frees the octree and answers the bytes that it held.
size_t vx_octree_delete(vx_octree* tree);

// The squared distance that queries rank triangles by: to the point of the triangle whose weights are the clamped
// signed areas of the point's projection. -1 for a triangle without normal, which is never returned.
double vx_octree_triangle_distance2(vec3 point, vec3 a, vec3 b, vec3 c);
