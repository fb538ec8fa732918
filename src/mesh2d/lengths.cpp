/*
 * Measures segments in units of the wanted size and records the running length along them. The
 * splitter is seeded with the segment's start, then the recursion works from front to back, and
 * each piece it keeps appends its end with the lengths summed so far. The samples thus stay in
 * order, and the last one lies at the far end unless an evaluation fails on the way.
 */
#include "mesh2d/lengths.h"

namespace {

// The recursive bisection of one segment.
class bisection {
 public:
  bisection(kelvra_mesh2d& mesh, kelvra_mesh2d_split_mode mode, kelvra_mesh2d_edge_splitter& splitter)
      : mesh_(mesh), mode_(mode), samples_(splitter.samples) {}

  // `span` is the fraction of the segment between the two ends.
  vx_status split(const kelvra_mesh2d_edge_end& from, const kelvra_mesh2d_edge_end& to, double span) {
    double length;
    VX_TRY(kelvra_mesh2d_edge_length(mesh_, from.xyz, from.size, to.xyz, to.size, length));
    const double uv_length =
        mode_.measure_uv ? kelvra_mesh2d_edge_length_uv(from.uv, from.metric, to.uv, to.metric) : 0;

    const bool same_place = from.id != 0 && from.id == to.id;
    const bool is_long = !same_place && (length >= mesh_.split_length || uv_length >= mesh_.split_length);
    // A segment that joins the two sides of a seam has a chord of no length.
    const bool is_closed = span == 1 && length == 0;
    // The span halves at each level: with a least step of 0.1, a piece of 1/8 may still be cut,
    // while one of 1/16 is kept however long it is.
    if ((is_long || is_closed) && mode_.subdivide && span >= mesh_.split_min_step) return bisect(from, to, span);

    const kelvra_mesh2d_edge_splitter::sample& last = samples_.back();
    samples_.push_back(
        {to.uv, static_cast<float>(last.length + length), static_cast<float>(last.uv_length + uv_length)});
    return VX_OK;
  }

 private:
  vx_status bisect(const kelvra_mesh2d_edge_end& from, const kelvra_mesh2d_edge_end& to, double span) {
    kelvra_mesh2d_surface_eval& eval = mesh_.splitter_eval;
    const vec2 uv = midpoint(from.uv, to.uv);
    kelvra_mesh2d_metric metric;
    kelvra_mesh2d_size size;
    vec3 xyz;
    VX_TRY(kelvra_mesh2d_eval_uv(mesh_, eval, uv, mode_.measure_uv ? &metric : nullptr, size));
    VX_TRY(kelvra_mesh2d_surface_eval_point(eval, xyz));
    // Refers to the locals above, which outlive both recursive calls.
    const kelvra_mesh2d_edge_end middle{eval.location_hint, uv, xyz, metric, size};

    VX_TRY(split(from, middle, span / 2));
    // Three samples mean the start and at least two pieces. From here on each pending far half is
    // added as a single chord, so the samples still reach the end, only more coarsely.
    if (samples_.size() >= 3 && samples_.back().length > 1) mode_.subdivide = false;
    return split(middle, to, span / 2);
  }

  kelvra_mesh2d& mesh_;
  kelvra_mesh2d_split_mode mode_;
  vx_vector<kelvra_mesh2d_edge_splitter::sample>& samples_;
};

}  // namespace

vx_status kelvra_mesh2d_edge_length_metric(const vec3& p0, const kelvra_metric& m0, const vec3& p1,
                                           const kelvra_metric& m1, double& length) {
  length = 0;
  const double chord = distance(p0, p1);
  if (chord == 0) return VX_OK;

  const vec3 direction = (p1 - p0) / chord;
  const double h0 = kelvra_metric_size_along(m0, direction), h1 = kelvra_metric_size_along(m1, direction);
  if (!(h0 > 0 && h1 > 0)) return VX_ERROR;
  // The chord times the mean of the inverse sizes: a chord of 2 between sizes 1 and 0.5 measures
  // 0.5 * 2 * (1 + 2) = 3.
  length = 0.5 * chord * (1 / h0 + 1 / h1);
  return VX_OK;
}

vx_status kelvra_mesh2d_split_edge(kelvra_mesh2d& mesh, const kelvra_mesh2d_edge_end& from,
                                   const kelvra_mesh2d_edge_end& to, kelvra_mesh2d_split_mode mode,
                                   kelvra_mesh2d_edge_splitter& splitter) {
  splitter.samples.clear();
  splitter.samples.push_back({from.uv, 0, 0});
  return bisection(mesh, mode, splitter).split(from, to, 1);
}
