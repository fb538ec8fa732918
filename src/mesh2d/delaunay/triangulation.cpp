#include "mesh2d/delaunay/boundary.h"
#include "mesh2d/delaunay/cavity.h"
#include "mesh2d/optimise/optimise.h"
#include "mesh2d/sizing.h"

namespace {

// The least area of a new triangle starts generous and shrinks for the vertices that resist.
constexpr double kFirstTolerance = 1e-5;
constexpr double kLeastTolerance = 1e-12;
constexpr double kToleranceFactor = 0.01;
// After this pass, flips take over from shrinking.
constexpr int kLastShrinkingPass = 11;
constexpr int kLastPass = 16;

// An insertion costs about its cavity's size, which vertices placed along long parallel boundaries make large: the
// host is polled after this many cavity triangles (a few milliseconds' work) rather than after so many vertices.
constexpr size_t kCavityTrianglesPerPoll = 100000;

vx_status insert_waiting_vertices(kelvra_mesh2d& mesh, kelvra_mesh2d_cavity& cavity, double tolerance, int& missed) {
  missed = 0;
  size_t work_since_poll = 0;
  for (int v = 1; v <= mesh.vertex_count(); ++v) {
    if (mesh.vertices[v].flags.any(mesh2d_vertex_flag::inserted, mesh2d_vertex_flag::held_back)) continue;
    if (work_since_poll >= kCavityTrianglesPerPoll) {
      VX_TRY(kelvra_mesh2d_poll(mesh));
      work_since_poll = 0;
    }
    if (!mesh.plain_delaunay) VX_TRY(kelvra_mesh2d_vertex_metric(mesh, v));
    cavity.vertex = v;
    cavity.metric = mesh.vertex_metrics[v];
    const bool located = kelvra_mesh2d_locate_point(mesh, cavity, static_cast<float>(tolerance), true);
    work_since_poll += cavity.triangles.size() + 1;
    if (!located) {
      ++missed;
      continue;
    }
    VX_TRY(kelvra_mesh2d_insert_vertex(mesh, cavity));
    mesh.vertices[v].flags.set(mesh2d_vertex_flag::inserted);
    mesh.grid.add(mesh.uv(v), v);
  }
  return VX_OK;
}

}  // namespace

vx_status kelvra_mesh2d_triangulate_boundary(kelvra_mesh2d& mesh) {
  const vx_on_exit drop_grid([&] { mesh.grid = {}; });
  VX_TRY(kelvra_mesh2d_init_adjacency(mesh));
  kelvra_mesh2d_cavity cavity;
  cavity.criterion = mesh.plain_delaunay ? mesh2d_criterion::euclidean : mesh2d_criterion::metric;

  double tolerance = kFirstTolerance;
  for (int pass = 1;; ++pass) {
    int missed;
    VX_TRY(insert_waiting_vertices(mesh, cavity, tolerance, missed));
    if (missed == 0) return VX_OK;
    if (pass == kLastPass) return VX_ERROR;
    if (pass <= kLastShrinkingPass) {
      tolerance = std::max(tolerance * kToleranceFactor, kLeastTolerance);
    } else {
      VX_TRY(kelvra_mesh2d_flip_sweep(mesh, kelvra_mesh2d_sweep_mode::uv_shape));
    }
  }
}
