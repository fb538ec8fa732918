// Boundary layers: stacks of thin quadrilaterals grown from boundary edges along rays.
#pragma once

#include "util/containers.h"
#include "util/memory.h"

// A boundary vertex from which layers grow.
struct kelvra_layer_root {
  int vertex = 0;
  bool free_end = false;          // its only edge stops here, inside the face
  int straight_ahead_vertex = 0;  // at a free end, the neighbour that continues the edge
  vx_vector<int> rays;            // per sector inside the domain, in ball order; 0 for a sector without a ray
  vx_vector<int> ball;
};

// The line, in one sector of a root's ball, along which layer vertices are stacked.
struct kelvra_layer_ray {
  int origin = 0;  // the root's vertex
  int root = 0;
  int spec_tag = 0;                      // the CAD edge whose layer settings it follows
  int edge_before = 0, edge_after = 0;   // edge entries that bound the sector; none after at a free end
  int neighbour_a = 0, neighbour_b = 0;  // their other ends
  int neighbour_rays[2] = {};
  int layer_count = 0;
  vx_vector<int> layer_vertices;  // from the boundary outwards; the last is the top
  int sector_size = 0;            // in triangles
  int sector_start = 0;           // position of the first one in the root's ball
  int sector_triangle = 0;
  int sector_vertex = 0;  // that triangle's corner on neither edge, or 0
  double signed_area = 0;
  double half_angle_cosine = 0;
  double reached_fraction = 0;  // of the total thickness
  bool frozen = false;          // the top moves no further
  bool dropped = false;         // the ray carries no layers
};

// Rays and roots are numbered from 1; 0 means none.
struct kelvra_mesh2d_layers {
  vx_vector<kelvra_layer_ray> rays;
  vx_vector<kelvra_layer_root> roots;
  int max_layer_count = 0;
  vx_int_set created_triangles;

  kelvra_layer_ray& ray(int number) { return rays[number - 1]; }
  kelvra_layer_root& root(int number) { return roots[number - 1]; }
};
