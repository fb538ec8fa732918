// Delaunay insertion: set `vertex` in a cavity, locate it, and insert it when that succeeded.
#pragma once

#include "mesh2d/mesh2d.h"

enum class mesh2d_criterion { euclidean, metric };

enum class mesh2d_location {
  located = 0,  // also when the cavity then proved too thin: a smaller tolerance may help
  not_located = 1,
  outside_zone = 2,
  on_boundary_edge = 3,
};

// A workspace, to be reused from one vertex to the next.
struct kelvra_mesh2d_cavity {
  int vertex = 0;
  mesh2d_criterion criterion = mesh2d_criterion::euclidean;
  kelvra_mesh2d_metric metric;  // the vertex's, for the metric criterion
  int start = 0;                // where to start looking when the mesh has no bucket grid
  int zone = 0;                 // the cavity grows only into triangles of this zone, and new triangles get it

  mesh2d_location result = mesh2d_location::located;
  vx_vector<int> triangles;  // in the order they joined

  // An edge from the new vertex to `outer`, seen from one of its two triangles.
  struct spoke {
    int outer, triangle, edge;
    int next;  // in its bucket; -1 at the end
  };
  vx_vector<spoke> spokes;
  vx_vector<int> spoke_heads;
};

// Gathers the triangles that the vertex will replace. True when each edge around them makes a triangle of at least the
// area `tolerance` with it. With `relaxed`, a vertex on an edge is found too, and the cavity is trimmed until it fits.
bool kelvra_mesh2d_locate_point(kelvra_mesh2d& mesh, kelvra_mesh2d_cavity& cavity, float tolerance, bool relaxed);

// Replaces the cavity just located by a fan around its vertex, which the caller then flags as inserted. VX_ERROR for
// an empty cavity.
vx_status kelvra_mesh2d_insert_vertex(kelvra_mesh2d& mesh, kelvra_mesh2d_cavity& cavity);
