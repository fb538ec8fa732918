// The state of one generation of interior points, and the steps that work on it.
//
// Every triangle is in one of two zones. Accepted triangles, and those outside the domain, are final. Working triangles
// are the only ones that an insertion or a flip may change. The fronts run between the two.
#pragma once

#include "mesh2d/delaunay/cavity.h"
#include "mesh2d/front/front.h"
#include "mesh2d/front/surface_grid.h"
#include "mesh2d/front/vertex_grid.h"

struct kelvra_mesh2d_gen {
  // Fills the vertex grid and puts every triangle in its zone; the destructor clears the zones.
  kelvra_mesh2d_gen(kelvra_mesh2d& mesh, double cell_size);
  ~kelvra_mesh2d_gen();

  kelvra_mesh2d& mesh;
  int initial_vertex_count;  // later vertices were made by the fronts
  int working_stamp, accepted_stamp;
  int cycle_count = 0;
  bool another_cycle = false;
  bool distorted = false;  // shapes in (u,v) say little about shapes in space, so insertion follows the metric

  vx_vector<kelvra_mesh2d_front> fronts;
  vx_vector<int> queue;  // triangles accepted in this cycle, around which the next fronts lie
  kelvra_mesh2d_cavity cavity;
  kelvra_mesh2d_vgrid vgrid;
  kelvra_mesh2d_sgrid sgrid;

  bool is_accepted(int t) const { return mesh.triangles[t].zone == accepted_stamp; }
  void accept(int t) {
    if (is_accepted(t)) return;
    mesh.triangles[t].zone = accepted_stamp;
    queue.push_back(t);
  }
};

// The finest fraction of an edge that is still bisected when a point is being placed.
inline constexpr double kMesh2dFineSplitStep = 0.0005;

// Of the constrained edges, in scaled (u,v); 0 when there is none.
double kelvra_mesh2d_mean_boundary_edge(const kelvra_mesh2d& mesh);

// Appends a vertex and enters it in the vertex grid. It is in no triangle yet.
int kelvra_mesh2d_gen_add_vertex(kelvra_mesh2d_gen& gen, const kelvra_mesh2d_point& point);

// Joins the two copies of each seam vertex by three constrained edges where the face is too narrow for the fronts to
// keep them apart.
vx_status kelvra_mesh2d_bridge_seam(kelvra_mesh2d_gen& gen);

// The first fronts: along the constrained edges, or along those and the boundary layers.
void kelvra_mesh2d_gen_initial_fronts(kelvra_mesh2d_gen& gen);
void kelvra_mesh2d_gen_initial_fronts_layers(kelvra_mesh2d_gen& gen);

// The steps of a cycle, in their order.

// Gives each pending candidate a vertex: one that is close enough, or a new one.
vx_status kelvra_mesh2d_gen_place_vertices(kelvra_mesh2d_gen& gen);
// Inserts the new vertices. `failed` counts those that lie among working triangles and still found no cavity.
vx_status kelvra_mesh2d_gen_insert_vertices(kelvra_mesh2d_gen& gen, int& failed);
// Accepts the triangles that join a front to its candidate. Returns the number of fronts left open.
int kelvra_mesh2d_gen_close_fronts(kelvra_mesh2d_gen& gen);
// Makes the elements of the open fronts by flipping edges.
vx_status kelvra_mesh2d_gen_force_fronts(kelvra_mesh2d_gen& gen);
// Drops the fronts that are done with; the older a front, the larger the triangle it settles for.
void kelvra_mesh2d_gen_compact_fronts(kelvra_mesh2d_gen& gen);
// Spreads the acceptance over the triangles that are small enough already.
void kelvra_mesh2d_gen_accept_flood(kelvra_mesh2d_gen& gen);
// Empties the queue into new fronts.
void kelvra_mesh2d_gen_next_fronts(kelvra_mesh2d_gen& gen);
