/*
 * Repeats edge flips over the whole mesh until a pass changes nothing or a pass limit is reached.
 * Stamps limit the later passes to triangles that may still have something to gain. Two of the
 * sweeps share a class that marks triangles and takes the flip as a function pointer; the quality
 * sweep compares change stamps in the triangle caches instead, so that its caller can carry the
 * count from one call to the next.
 */
#include "mesh2d/mesh2d.h"
#include "mesh2d/optimise/optimise.h"

namespace {

// A first pass over a large face takes long enough for the host to be asked within it.
constexpr int kTrianglesPerPoll = 1 << 16;

constexpr int kMaxPasses = 500;
constexpr int kMaxRecoveryPasses = 70;

using flip_fn = vx_status (*)(kelvra_mesh2d&, int t, int k, const kelvra_mesh2d_flip_params&, bool& flipped);

// Passes over the marked triangles: all at first, then those that a flip has touched since they were last tried.
class marked_sweep {
 public:
  marked_sweep(kelvra_mesh2d& mesh, flip_fn flip, const kelvra_mesh2d_flip_params& params, bool domain_only)
      : mesh_(mesh), flip_(flip), params_(params), domain_only_(domain_only), mark_(kelvra_mesh2d_stamp_begin(mesh)) {
    for (kelvra_mesh2d_triangle& triangle : mesh.triangles) triangle.stamp = mark_;
  }

  void run_pass() {
    flips = 0;
    extended = false;
    for (int t = 1; t <= mesh_.triangle_count(); ++t) {
      kelvra_mesh2d_triangle& triangle = mesh_.triangles[t];
      if (triangle.stamp != mark_ || !triangle.is_live()) continue;
      if (domain_only_ && (!mesh_.in_domain(t) || is_in_layer(t))) continue;
      // A triangle loses its mark only when none of its edges flipped. One that is skipped above
      // keeps its mark.
      if (!flip_edges(t)) triangle.stamp = 0;
    }
  }

  int flips = 0;          // in the last pass
  bool extended = false;  // the last pass marked a triangle that was not
  vx_status status = VX_OK;

 private:
  bool is_in_layer(int t) const { return mesh_.triangles[t].lock == mesh2d_lock::layer; }

  bool flip_edges(int t) {
    const int flips_before = flips;
    // A flip rewrites the corners of t, so the remaining k refer to the new triangle and some
    // edges may go untried. As t stays marked, the next pass tries them all.
    for (int k = 0; k < 3; ++k) {
      const int n = mesh_.triangles[t].neighbours[k];
      if (n == 0 || is_in_layer(n)) continue;
      bool flipped = false;
      status = flip_(mesh_, t, k, params_, flipped);
      vx_tolerate(status);
      if (!flipped) continue;
      ++flips;
      // If n was already marked, the set of triangles to try has not grown. The exchange marks n
      // in either case.
      extended |= std::exchange(mesh_.triangles[n].stamp, mark_) != mark_;
    }
    return flips > flips_before;
  }

  kelvra_mesh2d& mesh_;
  flip_fn flip_;
  kelvra_mesh2d_flip_params params_;
  bool domain_only_;
  int mark_;
};

}  // namespace

vx_status kelvra_mesh2d_flip_sweep(kelvra_mesh2d& mesh, kelvra_mesh2d_sweep_mode mode) {
  VX_TRY(kelvra_mesh2d_init_adjacency(mesh));
  const bool by_shape = mode == kelvra_mesh2d_sweep_mode::uv_shape;
  marked_sweep sweep(mesh, by_shape ? kelvra_mesh2d_flip_if_criteria : kelvra_mesh2d_flip_delaunay_metric,
                     {.uv_quality_factor = by_shape ? 1.001 : 0, .min_uv_area = 1e-8}, true);
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    VX_TRY(kelvra_mesh2d_poll(mesh));
    // Flip counts of 12 and 12 end the sweep if no triangle was newly marked; 12 and 11 do not.
    const int previous_flips = sweep.flips;
    sweep.run_pass();
    // As many flips among the same triangles: they are going back and forth.
    if (sweep.flips == 0 || (sweep.flips == previous_flips && !sweep.extended)) break;
  }
  return sweep.status;
}

vx_status kelvra_mesh2d_flip_sweep_recovery(kelvra_mesh2d& mesh) {
  VX_TRY(kelvra_mesh2d_init_adjacency(mesh));
  // Without the domain restriction, layer triangles are visited too, but
  // kelvra_mesh2d_flip_if_criteria refuses them.
  marked_sweep sweep(mesh, kelvra_mesh2d_flip_if_criteria, {.min_uv_area = 1e-12, .delaunay_first = true}, false);
  for (int pass = 0; pass < kMaxRecoveryPasses; ++pass) {
    sweep.run_pass();
    if (sweep.flips == 0) break;
  }
  return sweep.status;
}

vx_status kelvra_mesh2d_flip_sweep_quality(kelvra_mesh2d& mesh, const kelvra_mesh2d_flip_params& params, int& stamp,
                                           int start, int max_passes, int& flips) {
  flips = 0;
  VX_TRY(kelvra_mesh2d_init_adjacency(mesh));
  vx_status status = VX_OK;
  const auto improve_edge = [&](int t, int k) {
    // Read afresh for each edge, since an earlier flip may have changed the neighbours of t. The
    // flip demands unpaired triangles, hence the test of n's partner.
    const int n = mesh.triangles[t].neighbours[k];
    if (n == 0 || mesh.partner(n) != 0 || mesh.triangles[n].lock == mesh2d_lock::layer) return;
    bool flipped = false;
    status = kelvra_mesh2d_flip_if_better(mesh, t, k, params, flipped);
    vx_tolerate(status);
    if (!flipped) return;
    ++flips;
    // Both slots now hold new triangles, so both are due in the next pass.
    kelvra_mesh2d_stamp_change(mesh, t, stamp + 1);
    kelvra_mesh2d_stamp_change(mesh, n, stamp + 1);
  };

  for (int pass = 0; pass < max_passes; ++pass, ++stamp) {
    VX_TRY(kelvra_mesh2d_poll(mesh));
    // With `stamp` 7 and `start` 5, the first pass tries stamps from 5 up and gives its flips 8;
    // `stamp` then becomes 8, so the second tries only those. A pass without flips breaks before
    // the increment, leaving `stamp` at the latest value given.
    const int threshold = pass == 0 ? start : stamp, flips_before = flips;
    for (int t = 1; t <= mesh.triangle_count(); ++t) {
      // With 200000 triangles this polls at 65536, 131072 and 196608, besides the poll before each
      // pass. A failing poll returns at once and keeps the flips made so far.
      if (t % kTrianglesPerPoll == 0) VX_TRY(kelvra_mesh2d_poll(mesh));
      if (mesh.triangle_caches[t].change_stamp < threshold || !kelvra_mesh2d_is_free_triangle(mesh, t)) continue;
      for (int k = 0; k < 3; ++k) improve_edge(t, k);
    }
    if (flips == flips_before) break;
  }
  return status;
}
