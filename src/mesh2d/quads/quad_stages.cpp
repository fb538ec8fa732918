// The stages that improve, smooth and check a face's quadrilaterals.
#include <cmath>

#include "mesh2d/lengths.h"
#include "mesh2d/quads/quad_operators.h"
#include "mesh2d/quads/quads.h"
#include "mesh2d/quads/subdivision.h"

namespace {

// ---- Preparation ----

// Half of a quadrilateral has the quality of the whole.
void cache_quad_shapes(kelvra_mesh2d& mesh) {
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    const int partner = mesh.partner(t);
    if (partner == 0 || !mesh.is_usable(t) || mesh.triangle_caches[t].quality > 0) continue;
    const double shape = kelvra_mesh2d_pair_shape(mesh, t, mesh.partner_edge(t));
    mesh.triangle_caches[t].quality = mesh.triangle_caches[partner].quality = shape;
  }
}

// Those whose corners were all placed by a metric that follows a boundary edge.
void kelvra_mesh2d_lock_structured_quads(kelvra_mesh2d& mesh) {
  const auto is_imposed = [&](int v) { return mesh.sizes[v].is_set && mesh.sizes[v].imposed; };
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    if (mesh.partner(t) == 0 || !mesh.is_usable(t) || !mesh2d_is_unlocked(mesh, t)) continue;
    const kelvra_mesh2d_quad corners = mesh2d_corners(mesh, t);
    if (!std::ranges::all_of(corners, is_imposed) || !kelvra_mesh2d_quad_convex_uv(mesh, corners)) continue;
    mesh.triangles[t].lock = mesh.triangles[mesh.partner(t)].lock = mesh2d_lock::structured_quad;
  }
}

vx_status prepare(kelvra_mesh2d& mesh) {
  VX_TRY(kelvra_mesh2d_init_adjacency(mesh));
  cache_quad_shapes(mesh);
  kelvra_mesh2d_lock_structured_quads(mesh);
  mesh.length_tolerance = 1;  // every vertex is worth moving
  return VX_OK;
}

// ---- Optimisation ----

constexpr double kRightAngle = 1.57079632679;
// The corner limit starts almost open, so that the pairs of the fronts survive until smoothing has had its chance.
constexpr double kOpenCornerLimits[] = {0.9999, 0.999, 0.99, 0.95};
constexpr double kFlatCornerLimit = 0.999;
// The first sweep flips only for a clear gain.
constexpr double kFirstSweepFactor = 0.8;
constexpr int kFirstSweepPasses = 150;
constexpr int kFlipPasses = 10;
constexpr int kRelocationPasses = 5;
// A round looks again at what changed during this many stamps.
constexpr int kRecentStamps = 3;

double corner_limit(double skew) { return skew == 0 ? kMesh2dAnyCorner : std::cos(kRightAngle - skew); }

// Subdivision hands every corner down as it is, and a flat one on the boundary is beyond the reach of smoothing.
double final_corner_limit(const kelvra_mesh2d& mesh) {
  const double limit = corner_limit(mesh.quadrilateral_equiangle_skew);
  return mesh.element_generation == mesh2d_element_generation::full_quad ? std::min(limit, kFlatCornerLimit) : limit;
}

class quad_optimiser {
 public:
  explicit quad_optimiser(kelvra_mesh2d& mesh)
      : mesh_(mesh),
        limits_{.max_corner_cos = {kOpenCornerLimits[0], corner_limit(mesh.quadrilateral_near_boundary_equiangle_skew)},
                .min_fold = (std::cos(mesh.quadrilateral_planarity_threshold_value) + 1) * 0.5,
                .check_convex_uv = true,
                .check_side_lengths = mesh.anisotropic} {}

  vx_status run() {
    VX_TRY(prepare(mesh_));
    VX_TRY(first_sweep());
    VX_TRY(regroup());
    VX_TRY(tighten());
    return mesh_.edge_midpoints.empty() ? VX_OK : kelvra_mesh2d_fix_boundary_midpoints(mesh_);
  }

 private:
  vx_status first_sweep() {
    kelvra_mesh2d_flip_params strict = flips_;
    strict.quality_factor = strict.length_factor = kFirstSweepFactor;
    if (mesh_.anisotropic) VX_TRY(kelvra_mesh2d_dissolve_invalid_quads({mesh_, &stamp_, limits_, strict}));
    int flips = 0;
    return kelvra_mesh2d_flip_sweep_quality(mesh_, strict, stamp_, 1, kFirstSweepPasses, flips);
  }

  vx_status regroup() {
    VX_TRY(kelvra_mesh2d_optimise_sequence(job_));
    return mesh_.avoid_triangles_near_boundary ? kelvra_mesh2d_avoid_boundary_triangles(job_) : VX_OK;
  }

  vx_status round(bool& changed) {
    int flips = 0, moves = 0;
    VX_TRY(kelvra_mesh2d_flip_sweep_quality(mesh_, flips_, stamp_, start_, kFlipPasses, flips));
    VX_TRY(kelvra_mesh2d_relocate_vertices(mesh_, stamp_, start_, kRelocationPasses, 1.0, moves));
    VX_TRY(regroup());
    start_ = ++stamp_ - kRecentStamps;
    changed = flips != 0 || moves != 0;
    return VX_OK;
  }

  // Rounds under ever stricter corner limits, down to the user's. A mesh that has settled goes straight to the last.
  vx_status tighten() {
    double& limit = limits_.max_corner_cos[static_cast<int>(mesh2d_quad_place::interior)];
    bool changed = true;
    for (int i = 0; i < vx_count(kOpenCornerLimits) && changed; ++i) {
      limit = kOpenCornerLimits[i];
      VX_TRY(round(changed));
    }
    limit = final_corner_limit(mesh_);
    if (changed) {
      VX_TRY(round(changed));
      if (!changed) return VX_OK;
    }
    VX_TRY(kelvra_mesh2d_optimise_sequence(job_));
    return round(changed);
  }

  kelvra_mesh2d& mesh_;
  const kelvra_mesh2d_work_arrays work_arrays_{mesh_};
  const kelvra_mesh2d_flip_params flips_ = kelvra_mesh2d_improving_flip_params(mesh_);
  kelvra_mesh2d_quad_limits limits_;
  int stamp_ = 1;
  int start_ = 1;  // the oldest stamp that the next round looks at
  const kelvra_mesh2d_quad_job job_{mesh_, &stamp_, limits_, flips_};
};

// ---- Relocation ----

constexpr int kSubdividedPasses = 50;
constexpr int kImportedPasses = 5;
// The metric length of a side after subdivision.
constexpr double kHalfSide = 0.5;

// How far the sides of an imported mesh may be from that, relatively.
constexpr double kToleranceBeforeRelocation = 0.6;
constexpr double kToleranceAfterRelocation = 0.5;
constexpr double kPolygonGridTolerance = 0.65;
// An edge is bisected once at most.
constexpr double kCheckSplitStep = 0.55;
// Measuring a triangle's sides evaluates the surface at their ends.
constexpr int kTrianglesPerPoll = 1 << 14;

vx_status measure_edge(kelvra_mesh2d& mesh, int from, int to, double& length) {
  VX_TRY(kelvra_mesh2d_eval_vertex(mesh, from));
  VX_TRY(kelvra_mesh2d_eval_vertex(mesh, to));
  VX_TRY(kelvra_mesh2d_split_edge(mesh, kelvra_mesh2d_vertex_end(mesh, from), kelvra_mesh2d_vertex_end(mesh, to), {},
                                  mesh.splitter_a));
  length = mesh.splitter_a.length();
  return VX_OK;
}

// VX_ERROR for an inner side too far from the length `side`, or a quadrilateral that is not convex.
vx_status kelvra_mesh2d_check_imported_quads(kelvra_mesh2d& mesh, double side, double tolerance) {
  const double slack = side * (mesh.mapped_grid ? kPolygonGridTolerance : tolerance);
  mesh.split_min_step = kCheckSplitStep;
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    if (t % kTrianglesPerPoll == 0) VX_TRY(kelvra_mesh2d_poll(mesh));
    if (!mesh.is_usable(t) || mesh2d_is_layer(mesh, t)) continue;
    const kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
    for (int k = 0; k < 3; ++k) {
      if (k == mesh.partner_edge(t) || triangle.is_constrained(k)) continue;
      double length = 0;
      VX_TRY(measure_edge(mesh, triangle.edge_start(k), triangle.edge_end(k), length));
      if (std::abs(length - side) > slack) return VX_ERROR;
    }
    if (mesh.partner(t) == 0) continue;
    if (!kelvra_mesh2d_quad_acceptable(mesh, mesh2d_corners(mesh, t), kMesh2dConvexQuads,
                                       mesh2d_quad_place::interior)) {
      return VX_ERROR;
    }
  }
  return VX_OK;
}

vx_status check_and_relocate(kelvra_mesh2d& mesh) {
  const kelvra_mesh2d_work_arrays work_arrays(mesh);
  VX_TRY(prepare(mesh));
  const bool whole_sides = mesh.imported && mesh.element_generation == mesh2d_element_generation::quad_dominant;
  const double side = whole_sides ? 1.0 : kHalfSide;
  const bool checked = mesh.imported && !mesh.layers;

  if (checked) VX_TRY(kelvra_mesh2d_check_imported_quads(mesh, side, kToleranceBeforeRelocation));
  int stamp = 1, moves = 0;
  VX_TRY(kelvra_mesh2d_relocate_vertices(mesh, stamp, 1, mesh.imported ? kImportedPasses : kSubdividedPasses, side,
                                         moves));
  return checked ? kelvra_mesh2d_check_imported_quads(mesh, side, kToleranceAfterRelocation) : VX_OK;
}

vx_status remove_vertex_one_triangle_for_meshflow(const kelvra_mesh2d_quad_job& job) {
  return job.mesh.meshflow != 0 ? kelvra_mesh2d_remove_vertex_one_triangle(job) : VX_OK;
}

}  // namespace

vx_status kelvra_mesh2d_optimise_sequence(const kelvra_mesh2d_quad_job& job) {
  constexpr vx_status (*kSequence[])(const kelvra_mesh2d_quad_job&) = {
      kelvra_mesh2d_dissolve_invalid_quads,
      kelvra_mesh2d_remove_vertex_all_triangles,
      kelvra_mesh2d_split_vertex,
      kelvra_mesh2d_pair_triangles,
      kelvra_mesh2d_remove_vertex_two_triangles,
      kelvra_mesh2d_repair_opposite_triangles,
      kelvra_mesh2d_pair_triangles,
      kelvra_mesh2d_remove_vertex_three_triangles,
      kelvra_mesh2d_repair_corner_triangles,
      kelvra_mesh2d_shift_triangle,
      kelvra_mesh2d_dissolve_invalid_quads,
      kelvra_mesh2d_pair_triangles,
      kelvra_mesh2d_collapse_quad_diagonal,
      kelvra_mesh2d_merge_triangle_vertices,
      remove_vertex_one_triangle_for_meshflow,
      kelvra_mesh2d_dissolve_invalid_quads,
      kelvra_mesh2d_pair_triangles,
  };
  for (const auto run_operator : kSequence) {
    VX_TRY(kelvra_mesh2d_poll(job.mesh));
    VX_TRY(run_operator(job));
  }
  return VX_OK;
}

vx_status kelvra_mesh2d_dissolve_concave_quads(kelvra_mesh2d& mesh) {
  const kelvra_mesh2d_work_arrays work_arrays(mesh);
  return kelvra_mesh2d_dissolve_invalid_quads(
      {mesh, nullptr, kMesh2dConvexQuads, kelvra_mesh2d_improving_flip_params(mesh)});
}

void kelvra_mesh2d_optimise_quads(kelvra_mesh2d& mesh) { vx_tolerate(quad_optimiser(mesh).run()); }

void kelvra_mesh2d_relocate_quads(kelvra_mesh2d& mesh) {
  const vx_status status = check_and_relocate(mesh);
  vx_tolerate(status);
  if (mesh.imported && status != VX_OK) mesh.recombination_incomplete = true;
}
