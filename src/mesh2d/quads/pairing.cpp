// Making and unmaking pairs.
#include "mesh2d/quads/quad_operators.h"

namespace {

// One pass each.
constexpr double kShapeThresholds[] = {2, 4, 10, 30, 1000};

// `t` itself has to be lone already: the tests here look only at the neighbour across edge `k`.
bool can_pair(const kelvra_mesh2d_quad_job& job, int t, int k, double worst_shape) {
  const kelvra_mesh2d& mesh = job.mesh;
  const int n = mesh.triangles[t].neighbours[k];
  if (!mesh2d_is_lone(mesh, n) || mesh2d_is_layer(mesh, n) || mesh.triangles[t].is_constrained(k)) return false;
  const kelvra_mesh2d_quad quad = kelvra_mesh2d_pair_quad(mesh, t, k);
  return kelvra_mesh2d_quad_shape(mesh, quad) <= worst_shape && job.accepts(quad);
}

// A lock lifts the limits, but does not keep the other operators from dragging a corner inwards.
bool may_stay(const kelvra_mesh2d_quad_job& job, int t) {
  const kelvra_mesh2d_quad corners = mesh2d_corners(job.mesh, t);
  return mesh2d_is_unlocked(job.mesh, t) ? job.accepts(corners) : kelvra_mesh2d_quad_convex_uv(job.mesh, corners);
}

}  // namespace

vx_status kelvra_mesh2d_pair_triangles(const kelvra_mesh2d_quad_job& job) {
  kelvra_mesh2d& mesh = job.mesh;
  vx_vector<int> candidates;
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    if (mesh2d_is_lone(mesh, t) && mesh2d_is_unlocked(mesh, t)) candidates.push_back(t);
  }
  // A triangle takes the first edge that passes the threshold, not its best one. A pair of shape 3
  // fails the pass for 2 and is made in the pass for 4, if both halves are still lone by then.
  for (const double threshold : kShapeThresholds) {
    for (const int t : candidates) {
      for (int k = 0; k < 3 && mesh.partner(t) == 0; ++k) {
        if (!can_pair(job, t, k, threshold)) continue;
        kelvra_mesh2d_pair(mesh, t, k);
        job.stamp_triangle(t);
        job.stamp_triangle(mesh.partner(t));
      }
    }
  }
  return VX_OK;
}

vx_status kelvra_mesh2d_dissolve_invalid_quads(const kelvra_mesh2d_quad_job& job) {
  kelvra_mesh2d& mesh = job.mesh;
  for (int t = 1; t <= mesh.triangle_count(); ++t) {
    // Read before the pair is undone, since the flip below needs the edge that was the diagonal.
    const int partner = mesh.partner(t), diagonal = mesh.partner_edge(t);
    if (partner == 0 || !mesh.is_usable(t) || mesh2d_is_layer(mesh, t)) continue;
    // The scan meets both halves, and the lower index decides: an unlocked pair of 3 and 8 is
    // judged at 3 and passed over at 8.
    const bool judged = partner < t && mesh2d_is_unlocked(mesh, partner);
    if (judged || may_stay(job, t)) continue;

    kelvra_mesh2d_unpair(mesh, t);
    // The lock and the cached quality belonged to the pair, so neither holds for a lone half.
    for (const int half : {t, partner}) {
      mesh.triangles[half].lock = mesh2d_lock::none;
      mesh.triangle_caches[half].quality = 0;
      job.stamp_triangle(half);
    }
    bool flipped = false;
    VX_TRY(kelvra_mesh2d_flip_if_better(mesh, t, diagonal, job.flips, flipped));
  }
  return VX_OK;
}
