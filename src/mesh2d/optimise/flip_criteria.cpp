/*
 * Decides whether the diagonal of two adjacent triangles is worth flipping, and flips it if so.
 * Cheap refusals on constraints, locks, layers and areas come before the tests that evaluate
 * metrics, shapes or the surface. One flip rests on a circle test in the vertex metrics, the other
 * on a chain of optional tests. The mesh's connectivity is changed only after the decision, by
 * kelvra_mesh2d_apply_flip.
 */
#include "mesh2d/optimise/flip_criteria.h"

#include "mesh2d/delaunay/in_circle.h"
#include "mesh2d/optimise/flip_measures.h"

namespace {

using diamond = kelvra_mesh2d_diamond;

bool is_flippable(const kelvra_mesh2d& mesh, int t, int k, const kelvra_mesh2d_flip_params& params) {
  const kelvra_mesh2d_triangle& triangle = mesh.triangles[t];
  const int n = triangle.neighbours[k];
  // The test for 0 must stay ahead of the reads of triangle n.
  return !triangle.is_constrained(k) && n != 0 && triangle.lock != mesh2d_lock::layer &&
         mesh.triangles[n].lock != mesh2d_lock::layer && !mesh2d_has_label(mesh, t, n, params.skip_label);
}

bool touches_layers(const kelvra_mesh2d& mesh, const diamond& d) {
  return mesh.layers && mesh2d_any_corner(mesh, d, [](const kelvra_mesh2d_vertex& vertex) {
           return vertex.layer_mark != mesh2d_layer_mark::none;
         });
}

bool neighbours_link_back(const kelvra_mesh2d& mesh, int t) {
  return std::ranges::all_of(mesh.triangles[t].neighbours,
                             [&](int n) { return n == 0 || mesh.triangles[n].edge_to(t) >= 0; });
}

// A point exactly on the circle does not count, so the two equal diagonals of a square give no
// reason to flip back and forth.
bool is_strictly_in_circle(kelvra_mesh2d& mesh, int v, int t) {
  const kelvra_mesh2d_circle& circle = kelvra_mesh2d_circumcircle(mesh, t);
  return distance2(mesh.uv(v), circle.centre) < circle.radius2;
}

bool improves_uv_shape(const kelvra_mesh2d& mesh, const diamond& d, double factor) {
  const auto shape = [&](int p, int q, int r) {
    return kelvra_mesh2d_triangle_shape_2d(mesh.uv(p), mesh.uv(q), mesh.uv(r), mesh.uv_area(p, q, r));
  };
  const double before = std::max(shape(d.a, d.b, d.c), shape(d.b, d.w, d.c));
  // With a factor of 1.001 and a worst shape of 1.5 before, 1.4 after passes (1.4014), but 1.499
  // is refused (1.5005). A factor above 1 thus keeps equal shapes from flipping in turn.
  return !(before < factor * std::max(shape(d.a, d.w, d.c), shape(d.a, d.b, d.w)));
}

// Runs the enabled tests in their order.
vx_status meets_criteria(kelvra_mesh2d& mesh, const diamond& d, const kelvra_mesh2d_flip_params& params, bool& met) {
  // This test can only accept. If it fails, `met` is false, which the early returns below rely on,
  // and the later tests decide.
  met = params.delaunay_first && (is_strictly_in_circle(mesh, d.w, d.t) || is_strictly_in_circle(mesh, d.a, d.n));
  if (met) return VX_OK;

  if (params.length_factor != 0) {
    mesh2d_flip_effect error;
    VX_TRY(mesh2d_length_errors(mesh, d, error));
    if (error.before < params.length_factor * error.after) return VX_OK;
  }
  if (params.quality_factor != 0) {
    const double before = std::max(mesh2d_quality(mesh, d.a, d.b, d.c), mesh2d_quality(mesh, d.b, d.w, d.c));
    const double after = std::max(mesh2d_quality(mesh, d.a, d.w, d.c), mesh2d_quality(mesh, d.a, d.b, d.w));
    // Below the ceiling the gain is not demanded, but the later tests still apply. With a factor
    // of 1.1, going from 2 to 1.9 is refused (2.09), unless the ceiling is 2 or more.
    const bool good_enough = params.quality_ceiling != 0 && before <= params.quality_ceiling;
    if (!good_enough && before < params.quality_factor * after) return VX_OK;
    // Forcing skips the (u,v), deviation and fold tests. Like the ceiling, it has no effect while
    // `quality_factor` is 0.
    met = params.quality_force != 0 && before > params.quality_force;
    if (met) return VX_OK;
  }
  if (params.uv_quality_factor != 0 && !improves_uv_shape(mesh, d, params.uv_quality_factor)) return VX_OK;
  if (params.deviation_factor != 0 && mesh.surface_fn) {
    mesh2d_flip_effect deviation;
    VX_TRY(mesh2d_deviations(mesh, d, deviation));
    // The deviations are squared distances, so the factor is squared too: with factor 2, distances
    // of 0.3 before and 0.2 after give 0.09 < 0.16, a refusal.
    if (deviation.before < vx_square(params.deviation_factor) * deviation.after) return VX_OK;
  }
  met = params.min_fold == 0 || !(kelvra_mesh2d_quad_fold(mesh, {d.a, d.b, d.w, d.c}) < params.min_fold);
  return VX_OK;
}

}  // namespace

vx_status kelvra_mesh2d_flip_delaunay_metric(kelvra_mesh2d& mesh, int t, int k, const kelvra_mesh2d_flip_params& params,
                                             bool& flipped) {
  flipped = false;
  if (!is_flippable(mesh, t, k, params)) return VX_OK;
  const diamond d = kelvra_mesh2d_diamond_at(mesh, t, k);
  if (mesh2d_has_locked_corner(mesh, d) || touches_layers(mesh, d)) return VX_OK;
  if (!kelvra_mesh2d_flip_keeps_areas(mesh, d, params.min_uv_area) || !kelvra_mesh2d_flip_keeps_seam(mesh, d)) {
    return VX_OK;
  }

  // The circle test reads the metric of w from `vertex_metrics`, so the corners' metrics are
  // requested first. A failure returns before anything is flipped.
  for (const int v : {d.a, d.b, d.c, d.w}) VX_TRY(kelvra_mesh2d_vertex_metric(mesh, v));
  flipped = kelvra_mesh2d_in_metric_circle(mesh, d.a, d.b, d.c, mesh.uv(d.w), mesh.vertex_metrics[d.w]);
  if (flipped) kelvra_mesh2d_apply_flip(mesh, d);
  return VX_OK;
}

vx_status kelvra_mesh2d_flip_if_criteria(kelvra_mesh2d& mesh, int t, int k, const kelvra_mesh2d_flip_params& params,
                                         bool& flipped) {
  flipped = false;
  if (!is_flippable(mesh, t, k, params)) return VX_OK;
  // The diamond uses the result of edge_to(t) as a corner index, so a missing back link must be
  // caught before it is built.
  if (!neighbours_link_back(mesh, t)) return VX_ERROR;
  const diamond d = kelvra_mesh2d_diamond_at(mesh, t, k);
  if (touches_layers(mesh, d) || !kelvra_mesh2d_flip_keeps_areas(mesh, d, params.min_uv_area)) return VX_OK;

  bool met = false;
  VX_TRY(meets_criteria(mesh, d, params, met));
  if (!met) return VX_OK;
  // The flip also rewires the outer neighbours of n, so their links are checked before the first
  // write.
  if (!neighbours_link_back(mesh, d.n)) return VX_ERROR;
  kelvra_mesh2d_apply_flip(mesh, d);
  flipped = true;
  return VX_OK;
}
