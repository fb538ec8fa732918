#include "core/cad/polyline.h"

#include <array>

namespace {

// A prime, so that the regular waves and turns of a model do not fall in step with the samples.
constexpr int kFirstIntervals = 11;
constexpr int kMaxHalvings = 10;
// The middle of an interval may stray from the middle of its chord by this share of the chord. The middle is kept too,
// so the polyline turns by about two degrees at most per point.
constexpr double kDeviationPerChord = 0.01;
// Below this share of the whole length a deviation is ignored: halving never smooths a kink or a cusp.
constexpr double kNegligiblePerLength = 1e-6;
constexpr double kRoundingNoise = 1e-12;

using first_samples = std::array<core_sample, kFirstIntervals + 1>;

template <vx_point V>
double negligible_deviation(const first_samples& samples, V core_sample::*point) {
  double length = 0;
  for (int i = 0; i < kFirstIntervals; ++i) length += distance(samples[i].*point, samples[i + 1].*point);
  return kNegligiblePerLength * length + kRoundingNoise * norm(samples[0].*point);
}

template <vx_point V>
bool is_straight(V first, V middle, V last, double negligible) {
  return distance(middle, midpoint(first, last)) <= std::max(kDeviationPerChord * distance(first, last), negligible);
}

struct refinement {
  core_sampler sampler;
  double negligible_uv = 0;
  double negligible_xyz = 0;
  core_polyline_draft polyline;

  vx_status evaluate(double t, core_sample& sample) const {
    sample.t = t;
    VX_TRY(sampler(&sample));
    return is_finite(sample.uv) && is_finite(sample.xyz) ? VX_OK : VX_ERROR;
  }

  void append(const core_sample& sample) {
    polyline.t.push_back(sample.t);
    polyline.uv.push_back(sample.uv);
    polyline.xyz.push_back(sample.xyz);
  }

  // Appends the samples that follow `first`, up to `last`.
  vx_status refine(const core_sample& first, const core_sample& last, int halvings_left) {
    core_sample middle;
    VX_TRY(evaluate(0.5 * (first.t + last.t), middle));
    if (halvings_left == 0 || (is_straight(first.uv, middle.uv, last.uv, negligible_uv) &&
                               is_straight(first.xyz, middle.xyz, last.xyz, negligible_xyz))) {
      append(middle);
      append(last);
      return VX_OK;
    }
    VX_TRY(refine(first, middle, halvings_left - 1));
    return refine(middle, last, halvings_left - 1);
  }
};

template <vx_point V>
void load_points(const double* coordinates, int count, V* points) {
  for (int i = 0; i < count; ++i) new (points + i) V(V::load(coordinates + i * V::dimension));
}

template <vx_point V>
void measure(const V* points, int count, double* lengths) {
  lengths[0] = 0;
  for (int i = 1; i < count; ++i) lengths[i] = lengths[i - 1] + distance(points[i - 1], points[i]);
}

}  // namespace

core_polyline core_polyline::load(int count, const double* t, const double* uv, const double* xyz) {
  core_polyline line;
  if (count <= 0) return line;
  const bool has_uv = uv != nullptr;
  const size_t bytes = sizeof(double) * count * (has_uv ? 6 : 4);
  points* block = new (vx_allocated(vornix_malloc(sizeof(points) + bytes))) points;
  block->count = count;
  block->has_uv = has_uv;
  line.points_ = core_ref<points>(block);

  double* lengths = block->values();
  vec2* uv_points = reinterpret_cast<vec2*>(lengths + count);
  vec3* xyz_points = reinterpret_cast<vec3*>(lengths + (has_uv ? 3 : 1) * count);
  if (has_uv) load_points(uv, count, uv_points);
  load_points(xyz, count, xyz_points);
  if (t) {
    std::copy(t, t + count, lengths);
  } else if (has_uv) {
    measure(uv_points, count, lengths);
  } else {
    measure(xyz_points, count, lengths);
  }
  return line;
}

vx_status core_sample_curve(core_sampler sampler, double tmin, double tmax, core_polyline_draft& draft) {
  refinement work{sampler};
  first_samples samples;
  for (int i = 0; i <= kFirstIntervals; ++i)
    VX_TRY(work.evaluate(std::lerp(tmin, tmax, double(i) / kFirstIntervals), samples[i]));
  work.negligible_uv = negligible_deviation(samples, &core_sample::uv);
  work.negligible_xyz = negligible_deviation(samples, &core_sample::xyz);

  work.append(samples[0]);
  for (int i = 0; i < kFirstIntervals; ++i) VX_TRY(work.refine(samples[i], samples[i + 1], kMaxHalvings));
  draft = std::move(work.polyline);
  return VX_OK;
}
