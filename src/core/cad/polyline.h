// Support polylines: their evaluation, and the sampling that makes one from a curve.
#pragma once

#include "core/support.h"

// A position on a polyline: at `fraction` of the way from point `index` to the next.
struct core_polyline_position {
  int index = 0;
  double fraction = 0;
};

// Points with a parameter that never decreases. There are none, or at least two. Wires have no uv.
struct core_polyline {
  vx_vector<double> t;
  vx_vector<vec2> uv;
  vx_vector<vec3> xyz;

  int size() const { return vx_count(t); }

  // Clamps to the ends. The interval found is empty only when they all are.
  core_polyline_position locate(double parameter) const {
    parameter = std::clamp(parameter, t.front(), t.back());
    const auto next = parameter < t.back() ? std::upper_bound(t.begin() + 1, t.end(), parameter)
                                           : std::lower_bound(t.begin() + 1, t.end(), t.back());
    const double length = next[0] - next[-1];
    return {static_cast<int>(next - t.begin()) - 1, length > 0 ? (parameter - next[-1]) / length : 0};
  }

  // Interpolates `points`, which is uv or xyz.
  template <vx_point V>
  void evaluate(const vx_vector<V>& points, double parameter, double* point, double* first, double* second) const {
    const auto [i, fraction] = locate(parameter);
    core_put(point, fraction == 1 ? points[i + 1] : lerp(points[i], points[i + 1], fraction));
    if (first) core_put(first, t[i + 1] > t[i] ? (points[i + 1] - points[i]) / (t[i + 1] - t[i]) : V());
    core_put(second, V());
  }
};

template <vx_point V>
vx_vector<V> core_load_points(const double* coordinates, int count) {
  vx_vector<V> points(count);
  for (size_t i = 0; i < points.size(); ++i) points[i] = V::load(coordinates + i * V::dimension);
  return points;
}

template <vx_point V>
const double* core_coordinates_of(const vx_vector<V>& points) {
  static_assert(sizeof(V) == V::dimension * sizeof(double));
  return reinterpret_cast<const double*>(core_data_or_null(points));
}

template <vx_point V>
vx_vector<double> core_cumulated_lengths(const vx_vector<V>& points) {
  vx_vector<double> lengths(points.size());
  for (size_t i = 1; i < points.size(); ++i) lengths[i] = lengths[i - 1] + distance(points[i - 1], points[i]);
  return lengths;
}

struct core_sample {
  double t = 0;
  vec2 uv;
  vec3 xyz;
};

// Fills in the uv and the xyz of a sample from its t.
using core_sampler = core_callback<vx_status (*)(core_sample* sample, void* data)>;

// Samples a curve until linear interpolation in t follows it closely, both in uv and in space.
vx_status core_sample_curve(core_sampler sampler, double tmin, double tmax, core_polyline& polyline);
