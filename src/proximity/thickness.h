// The thickness of a solid under each vertex of its surface mesh: the distance to the nearest triangle that faces the
// vertex across the material.
#pragma once

#include <span>

#include "proximity/session.h"
#include "util/status.h"
#include "util/vec.h"
#include "vornix/mesh.h"

// The number of first-layer thicknesses that `layers` layers, growing by the gradation from both walls, fill: 1 layer
// gives 1, 2 give 2, 3 give 2 + g, 4 give 2 + 2g; no layer gives 1 / g.
double vx_prox_layer_divisor(int layers, double gradation);

// The octree mode of a session: the layer divisor, then one distance per input vertex into the session's sizes.
// Fails, with the sizes all vx_prox_no_size, when the thickness cannot be computed: VX_NO_MEMORY when memory ran
// out, else VX_ERROR.
int vx_prox_compute_octree(vx_prox_session& session);

// Writes the distance of each vertex whose search succeeded into sizes[v], v from 1 to the vertex count; a vertex on
// an edge of three or more triangles is left alone. With `inside`, only triangles seen across the material count,
// unless the surface is not manifold.
// Triangles beyond radii[v] from vertex v, when it is above 0, are not looked for; the largest side of the box bounds
// the search anyway, and a vertex that finds nothing nearer answers its bound. `radii` is empty or has an entry for
// each vertex, from 1. The search runs on `threads` threads, which change no answer. Messages go to `session`, which
// may be null, and which is polled every vx_prox_work_per_poll of work, or so, on whichever thread: a stop fails the
// computation. A lack of memory fails it with VX_NO_MEMORY.
int vx_prox_compute_thickness(vx_prox_session* session, const vornix_mesh* mesh, std::span<double> sizes, int inside,
                              std::span<const double> radii = {}, int threads = 1);

// Whether a point lies within `distance` of a triangle.
bool vx_prox_point_near_triangle(vec3 a, vec3 b, vec3 c, vec3 point, double distance);
