/*
 * Improves the triangles of a face in three stages: a Delaunay sweep in the metric, rounds of
 * improving flips and vertex relocations, and the collapse of needless vertices opposite
 * degenerate edges. The rounds need the caches and change stamps that the work arrays give the
 * mesh, so these are set up before them. One stamp counter runs through both operations of every
 * round, which lets a later round revisit only what changed recently. A failing status ends the
 * work at once.
 */
#include "mesh2d/optimise/optimise.h"

#include "mesh2d/operators.h"

namespace {

constexpr int kMaxFlipPasses = 300;
constexpr int kRelocationPasses = 3;
constexpr int kBoundedRelocationPasses = 50;  // when a maximal size or a chordal error is to be met
// A later round looks again at what changed during this many stamps.
constexpr int kRecentStamps = 3;

vx_status flip_and_relocate(kelvra_mesh2d& mesh) {
  const kelvra_mesh2d_flip_params params = kelvra_mesh2d_improving_flip_params(mesh);
  const bool bounded = mesh.max_size != 0 || mesh.respect_chordal_error != 0;
  const int passes = bounded ? kBoundedRelocationPasses : kRelocationPasses;
  const int rounds = mesh.optimisation_level != 0 ? 2 : 1;

  int stamp = 1;
  for (int round = 0; round < rounds; ++round, ++stamp) {
    // All stamps begin at 1, so the first round takes the whole mesh. If it leaves the counter at
    // 6, the loop makes that 7 and the second round starts from stamp 4.
    const int start = round == 0 ? 1 : stamp - kRecentStamps;
    int flips = 0, moves = 0;
    VX_TRY(kelvra_mesh2d_flip_sweep_quality(mesh, params, stamp, start, kMaxFlipPasses, flips));
    VX_TRY(kelvra_mesh2d_relocate_vertices(mesh, stamp, start, passes, 1.0, moves));
    if (flips == 0 && moves == 0) break;
  }
  return VX_OK;
}

// Collapses the vertex at that corner of t onto one of the other two, if three triangles are all it has.
vx_status collapse_if_valence3(kelvra_mesh2d& mesh, int t, int corner, vx_vector<int>& ball) {
  // A copy, so that the loop below does not depend on what a collapse does to triangle t.
  const std::array<int, 3> vertices = mesh.triangles[t].vertices;
  const int v = vertices[corner];
  if (v <= mesh.boundary_vertex_count) return VX_OK;
  VX_TRY(kelvra_mesh2d_vertex_ball(mesh, v, ball));
  if (ball.size() > 3) return VX_OK;
  bool collapsed = false;
  for (const int w : vertices) {
    // The second candidate is tried only if the first collapse was turned down.
    if (w != v && !collapsed) VX_TRY(kelvra_mesh2d_collapse_vertex(mesh, v, w, &ball, false, collapsed));
  }
  return VX_OK;
}

}  // namespace

kelvra_mesh2d_work_arrays::kelvra_mesh2d_work_arrays(kelvra_mesh2d& mesh) : mesh_(mesh) {
  kelvra_mesh2d_allocate_caches(mesh);
  std::ranges::fill(mesh.vertex_change_stamps, 1);
  for (kelvra_mesh2d_triangle_cache& cache : mesh.triangle_caches) cache.change_stamp = 1;
}

kelvra_mesh2d_work_arrays::~kelvra_mesh2d_work_arrays() { kelvra_mesh2d_release_caches(mesh_); }

vx_status kelvra_mesh2d_remove_valence3(kelvra_mesh2d& mesh) {
  VX_TRY(kelvra_mesh2d_init_adjacency(mesh));
  vx_vector<int> ball;
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    const auto& types = mesh.triangles[t].edge_type;
    const auto pole = std::ranges::find(types, mesh2d_edge_type::degenerate);
    if (pole == types.end() || !kelvra_mesh2d_is_free_triangle(mesh, t)) continue;
    // The corner opposite an edge has the edge's index, so this is the vertex facing the
    // degenerate edge.
    VX_TRY(collapse_if_valence3(mesh, t, static_cast<int>(pole - types.begin()), ball));
  }
  return VX_OK;
}

vx_status kelvra_mesh2d_optimise_triangles(kelvra_mesh2d& mesh) {
  VX_TRY(kelvra_mesh2d_flip_sweep(mesh, kelvra_mesh2d_sweep_mode::metric_delaunay));
  // Lives until the function returns, so the caches are still there during the removal of valence
  // 3.
  const kelvra_mesh2d_work_arrays work_arrays(mesh);
  VX_TRY(flip_and_relocate(mesh));
  return kelvra_mesh2d_remove_valence3(mesh);
}
