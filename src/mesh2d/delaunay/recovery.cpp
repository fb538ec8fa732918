// How hard to try for an edge: first gently, then with flatter triangles and random flips, then after a shake-up.
#include "mesh2d/delaunay/edge_recovery.h"
#include "mesh2d/optimise/optimise.h"

namespace {

// These bound the area of the triangles that the flips make.
constexpr double kFirstBoundaryTolerance = 1e-6;
constexpr double kLeastBoundaryTolerance = 1e-12;
constexpr double kFirstSegmentTolerance = 1e-4;
constexpr double kLeastSegmentTolerance = 1e-8;
constexpr double kToleranceFactor = 0.1;

// Flips in a fixed order can go round in circles; below this tolerance they are drawn by lot.
constexpr double kRandomBelowTolerance = 1e-7;
constexpr float kFlipProbability = 0.5f;

constexpr int kMaxStalls = 5;
constexpr int kAttempts = 6;
constexpr int kDelaunayShakeAttempt = 3;

// The settings that grow bolder from round to round. The probability is not put back when a new
// attempt resets the area, so once flips are drawn by lot they stay so for later attempts.
struct recovery_effort {
  kelvra_mesh2d_flip_params params;
  float probability = 0;

  // False once there is nothing more to try.
  bool raise(double least_tolerance) {
    params.min_uv_area *= kToleranceFactor;
    if (params.min_uv_area < kRandomBelowTolerance) probability = kFlipProbability;
    return params.min_uv_area >= least_tolerance;
  }
};

// Passes `entry.present` as the result, so the edge table itself records whether the edge is
// there.
vx_status restore(kelvra_mesh2d& mesh, kelvra_mesh2d_edge_entry& entry, const recovery_effort& effort) {
  const kelvra_mesh2d_edge_request request{{entry.vertex_a, entry.vertex_b}, {}, effort.probability, entry.type};
  return kelvra_mesh2d_recover_edge(mesh, request, effort.params, entry.present);
}

// An edge that has lost an end to removal can't be made, so it is passed over and never counts as
// missing.
bool is_wanted(const kelvra_mesh2d& mesh, const kelvra_mesh2d_edge_entry& entry) {
  return !entry.present && mesh.vertices[entry.vertex_a].flags.none(mesh2d_vertex_flag::removed) &&
         mesh.vertices[entry.vertex_b].flags.none(mesh2d_vertex_flag::removed);
}

// Goes by number over the whole table and appends the edges that still resist, for
// `try_missing_edges` to work on.
vx_status try_every_edge(kelvra_mesh2d& mesh, const recovery_effort& effort, vx_vector<int>& missing) {
  for (int number = 1; number <= mesh.edge_hash.count(); ++number) {
    kelvra_mesh2d_edge_entry& entry = mesh.edge_hash[number];
    if (!is_wanted(mesh, entry)) continue;
    VX_TRY(restore(mesh, entry, effort));
    if (!entry.present) missing.push_back(number);
  }
  return VX_OK;
}

vx_status try_missing_edges(kelvra_mesh2d& mesh, const recovery_effort& effort, vx_vector<int>& missing) {
  for (size_t i = 0; i < missing.size();) {
    kelvra_mesh2d_edge_entry& entry = mesh.edge_hash[missing[i]];
    if (!entry.present) VX_TRY(restore(mesh, entry, effort));
    if (entry.present) {
      // The last number fills the gap and i stays, so that the moved one is tried next: of {3, 7,
      // 9}, recovering 3 leaves {9, 7} with i at 0.
      missing[i] = missing.back();
      missing.pop_back();
    } else {
      ++i;
    }
  }
  return VX_OK;
}

// One attempt: a gentle round over all edges, then rounds over the missing ones, each with a tenth
// of the area allowed before.
vx_status attempt_recovery(kelvra_mesh2d& mesh, recovery_effort& effort, vx_vector<int>& missing) {
  effort.params.min_uv_area = kFirstBoundaryTolerance;
  VX_TRY(try_every_edge(mesh, effort, missing));
  for (int stalls = 0; !missing.empty() && stalls < kMaxStalls && effort.raise(kLeastBoundaryTolerance);) {
    const size_t before = missing.size();
    VX_TRY(try_missing_edges(mesh, effort, missing));
    // Only rounds in a row without a gain count. If 4 missing edges stay 4 and then become 3,
    // stalls goes to 1 and back to 0.
    stalls = missing.size() == before ? stalls + 1 : 0;
  }
  return VX_OK;
}

}  // namespace

vx_status kelvra_mesh2d_recover_boundary(kelvra_mesh2d& mesh, bool allow_retry) {
  VX_TRY(kelvra_mesh2d_init_adjacency(mesh));
  const int last_attempt = mesh.resilient && allow_retry ? kAttempts + 1 : kAttempts;
  recovery_effort effort;
  vx_vector<int> missing;
  for (int attempt = 1; attempt <= last_attempt; ++attempt) {
    VX_TRY(attempt_recovery(mesh, effort, missing));
    if (missing.empty()) return VX_OK;
    // No sweep follows attempt 6, so a seventh, made only in resilient mode with a retry allowed,
    // goes on from the mesh as the sixth left it.
    if (attempt >= kAttempts) continue;
    missing.clear();
    // The sweep changes the mesh between attempts, so that the same flips meet other triangles.
    // Attempt 3 is followed by the recovery sweep, attempts 1, 2, 4 and 5 by the one for shape.
    VX_TRY(attempt == kDelaunayShakeAttempt ? kelvra_mesh2d_flip_sweep_recovery(mesh)
                                            : kelvra_mesh2d_flip_sweep(mesh, kelvra_mesh2d_sweep_mode::uv_shape));
  }
  return VX_ERROR;
}

vx_status kelvra_mesh2d_recover_segment(kelvra_mesh2d& mesh, kelvra_mesh2d_segment first, kelvra_mesh2d_segment second,
                                        int label, int& missing) {
  // Set before anything can fail, so that an early error reports both edges as missing.
  missing = 2;
  VX_TRY(kelvra_mesh2d_init_adjacency(mesh));
  recovery_effort effort;
  effort.params.min_uv_area = kFirstSegmentTolerance;
  effort.params.skip_label = label;

  // Each segment is the permitted edge of the other's request. One that has been found is not
  // tried again, while the other goes on with smaller areas.
  bool has_first = false, has_second = false;
  do {
    if (!has_first)
      VX_TRY(kelvra_mesh2d_recover_edge(mesh, {first, second, effort.probability}, effort.params, has_first));
    if (!has_second)
      VX_TRY(kelvra_mesh2d_recover_edge(mesh, {second, first, effort.probability}, effort.params, has_second));
    missing = !has_first + !has_second;
  } while (missing > 0 && effort.raise(kLeastSegmentTolerance));
  // Running out of tolerance is no error: the caller must look at `missing`, which is then 1 or 2.
  return VX_OK;
}
