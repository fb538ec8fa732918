// Support polylines: their evaluation, and the sampling that makes one from a curve.
#pragma once

#include <atomic>
#include <cstring>
#include <span>

#include "core/support.h"

// A position on a polyline: at `fraction` of the way from point `index` to the next.
struct core_polyline_position {
  int index = 0;
  double fraction = 0;
};

// Points gathered one at a time, before they become a polyline.
struct core_polyline_draft {
  vx_vector<double> t;
  vx_vector<vec2> uv;
  vx_vector<vec3> xyz;
};

template <vx_point V>
const double* core_coordinates_of(std::span<const V> points) {
  static_assert(sizeof(V) == V::dimension * sizeof(double));
  return points.empty() ? nullptr : reinterpret_cast<const double*>(points.data());
}

// Points with a parameter that never decreases. There are none, or at least two. Wires have no uv.
//
// The parameters and the coordinates lie in one block after a small header, and a block is never changed once it is
// filled: a copy of a record, or an edge made of the very points of another, shares it.
class core_polyline {
 public:
  core_polyline() = default;

  // Copies `count` points. Without `t`, the parameter is the length along uv, or along xyz when there is no uv.
  static core_polyline load(int count, const double* t, const double* uv, const double* xyz);
  static core_polyline load(const core_polyline_draft& draft, bool with_uv) {
    return load(vx_count(draft.t), draft.t.data(), with_uv ? reinterpret_cast<const double*>(draft.uv.data()) : nullptr,
                reinterpret_cast<const double*>(draft.xyz.data()));
  }

  int size() const { return points_ ? points_->count : 0; }
  std::span<const double> t() const { return {points_ ? points_->values() : nullptr, span_size()}; }
  std::span<const vec2> uv() const {
    return {points_ && points_->has_uv ? reinterpret_cast<const vec2*>(points_->values() + size()) : nullptr,
            points_ && points_->has_uv ? span_size() : 0};
  }
  std::span<const vec3> xyz() const {
    return {points_ ? reinterpret_cast<const vec3*>(points_->values() + (points_->has_uv ? 3 : 1) * size()) : nullptr,
            span_size()};
  }

  // The same points, with their uv moved by `map`.
  template <class Map>
  core_polyline with_uv_mapped(const Map& map) const {
    if (size() == 0 || uv().empty()) return *this;
    core_polyline mapped = load(size(), t().data(), core_coordinates_of(uv()), core_coordinates_of(xyz()));
    vec2* points = reinterpret_cast<vec2*>(mapped.points_->values() + size());
    for (int i = 0; i < size(); ++i) points[i] = map.apply(points[i]);
    return mapped;
  }

  // Takes the block of `other` when it holds the very same values, to the bit.
  void share_if_same(const core_polyline& other) {
    if (points_ && other.points_ && points_->count == other.points_->count &&
        points_->has_uv == other.points_->has_uv &&
        std::memcmp(points_->values(), other.points_->values(), points_->bytes()) == 0) {
      points_ = other.points_;
    }
  }

  // Clamps to the ends. The interval found is empty only when they all are.
  core_polyline_position locate(double parameter) const {
    const std::span<const double> t = this->t();
    parameter = std::clamp(parameter, t.front(), t.back());
    const auto next = parameter < t.back() ? std::upper_bound(t.begin() + 1, t.end(), parameter)
                                           : std::lower_bound(t.begin() + 1, t.end(), t.back());
    const double length = next[0] - next[-1];
    return {static_cast<int>(next - t.begin()) - 1, length > 0 ? (parameter - next[-1]) / length : 0};
  }

  // Interpolates `points`, which is uv or xyz.
  template <vx_point V>
  void evaluate(std::span<const V> points, double parameter, double* point, double* first, double* second) const {
    const std::span<const double> t = this->t();
    const auto [i, fraction] = locate(parameter);
    core_put(point, fraction == 1 ? points[i + 1] : lerp(points[i], points[i + 1], fraction));
    if (first) core_put(first, t[i + 1] > t[i] ? (points[i + 1] - points[i]) / (t[i + 1] - t[i]) : V());
    core_put(second, V());
  }

 private:
  // The header of a block: t, then uv when there is any, then xyz follow it as doubles.
  struct points {
    std::atomic<int> references = 0;
    uint32_t count : 31 = 0;
    uint32_t has_uv : 1 = 0;

    double* values() const { return reinterpret_cast<double*>(const_cast<points*>(this) + 1); }
    size_t bytes() const { return sizeof(double) * count * (has_uv ? 6 : 4); }
  };
  static_assert(sizeof(points) == sizeof(double));

  size_t span_size() const { return points_ ? points_->count : 0; }

  core_ref<points> points_;
};

struct core_sample {
  double t = 0;
  vec2 uv;
  vec3 xyz;
};

// Fills in the uv and the xyz of a sample from its t.
using core_sampler = core_callback<vx_status (*)(core_sample* sample, void* data)>;

// Samples a curve until linear interpolation in t follows it closely, both in uv and in space.
vx_status core_sample_curve(core_sampler sampler, double tmin, double tmax, core_polyline_draft& draft);
