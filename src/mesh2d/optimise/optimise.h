// Optimisation of a face's triangles, and the sweeps that the other stages share with it.
#pragma once

#include "mesh2d/mesh2d.h"
#include "mesh2d/optimise/flip_criteria.h"

// Rounds of edge flips and vertex relocations, then the removal of needless vertices of valence 3.
vx_status kelvra_mesh2d_optimise_triangles(kelvra_mesh2d& mesh);

enum class kelvra_mesh2d_sweep_mode {
  uv_shape = 0,         // flips that improve the worst (u,v) shape
  metric_delaunay = 1,  // flips towards the Delaunay triangulation in the metric
};

// Sweeps of flips over the domain until it settles. A flip that fails does not stop a sweep, whose status is that
// of the last flip it tried.
vx_status kelvra_mesh2d_flip_sweep(kelvra_mesh2d& mesh, kelvra_mesh2d_sweep_mode mode);

// Shakes the whole triangulation, outside included, so that a boundary edge that resists recovery gets a new chance.
vx_status kelvra_mesh2d_flip_sweep_recovery(kelvra_mesh2d& mesh);

// Gives the mesh, for its own lifetime, the quality and normal caches and the change stamps (all at 1) that the
// operations below need.
class kelvra_mesh2d_work_arrays {
 public:
  explicit kelvra_mesh2d_work_arrays(kelvra_mesh2d& mesh);
  ~kelvra_mesh2d_work_arrays();
  kelvra_mesh2d_work_arrays(const kelvra_mesh2d_work_arrays&) = delete;
  kelvra_mesh2d_work_arrays& operator=(const kelvra_mesh2d_work_arrays&) = delete;

 private:
  kelvra_mesh2d& mesh_;
};

// Notes that triangle t, and so its vertices, changed at that stamp.
inline void kelvra_mesh2d_stamp_change(kelvra_mesh2d& mesh, int t, int stamp) {
  mesh.triangle_caches[t].change_stamp = stamp;
  for (const int v : mesh.triangles[t].vertices) mesh.vertex_change_stamps[v] = stamp;
}

// Whether t is a triangle of the domain that is neither locked nor half of a quadrilateral.
inline bool kelvra_mesh2d_is_free_triangle(const kelvra_mesh2d& mesh, int t) {
  return mesh.is_usable(t) && mesh.triangles[t].lock == mesh2d_lock::none && mesh.partner(t) == 0;
}

// The next two work where the mesh changed: their first pass takes what is stamped `start` or later, each further pass
// what the previous one changed. `stamp` starts at 1 and advances after every pass that changed something.

// Improving flips between lone triangles.
vx_status kelvra_mesh2d_flip_sweep_quality(kelvra_mesh2d& mesh, const kelvra_mesh2d_flip_params& params, int& stamp,
                                           int start, int max_passes, int& flips);

// Moves the free vertices towards unit metric distance from their neighbours; the sides of quadrilaterals aim at
// `factor` instead. VX_ERROR reports a size that is not positive.
vx_status kelvra_mesh2d_relocate_vertices(kelvra_mesh2d& mesh, int& stamp, int start, int max_passes, double factor,
                                          int& moves);

// Collapses the interior vertices of valence 3 that face a degenerate edge.
vx_status kelvra_mesh2d_remove_valence3(kelvra_mesh2d& mesh);

// Whether triangle t and its neighbour across edge k form a convex quadrilateral in (u,v).
bool kelvra_mesh2d_pair_convex_uv(const kelvra_mesh2d& mesh, int t, int k);
