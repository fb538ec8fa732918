// Points, vectors and boxes in the plane and in space.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <numbers>

inline constexpr double vx_infinity = std::numeric_limits<double>::infinity();

constexpr double vx_square(double x) { return x * x; }
constexpr double vx_radians(double degrees) { return degrees * (std::numbers::pi / 180.0); }

// Truncates towards zero. Values beyond the 32-bit range saturate, and NaN gives 0.
constexpr int vx_to_int(double x) { return x == x ? static_cast<int>(std::clamp<double>(x, INT32_MIN, INT32_MAX)) : 0; }

// The components are contiguous: data() is what the C interfaces take, load() reads what they give.
struct vec2 {
  static constexpr int dimension = 2;
  double x = 0, y = 0;

  static constexpr vec2 load(const double* p) { return {p[0], p[1]}; }
  static constexpr vec2 filled(double value) { return {value, value}; }
  void store(double* p) const { p[0] = x, p[1] = y; }
  double* data() { return &x; }
  const double* data() const { return &x; }
  constexpr double& operator[](int i) { return i == 0 ? x : y; }
  constexpr double operator[](int i) const { return i == 0 ? x : y; }
  bool operator==(const vec2&) const = default;
};

struct vec3 {
  static constexpr int dimension = 3;
  double x = 0, y = 0, z = 0;

  static constexpr vec3 load(const double* p) { return {p[0], p[1], p[2]}; }
  static constexpr vec3 filled(double value) { return {value, value, value}; }
  void store(double* p) const { p[0] = x, p[1] = y, p[2] = z; }
  double* data() { return &x; }
  const double* data() const { return &x; }
  constexpr double& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
  constexpr double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
  bool operator==(const vec3&) const = default;
};

// A vector kept in single precision. Computations widen it first.
struct vec3f {
  float x = 0, y = 0, z = 0;

  constexpr vec3 wide() const { return {x, y, z}; }
  bool operator==(const vec3f&) const = default;
};

constexpr vec3f narrow(vec3 v) { return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)}; }

template <class V>
concept vx_point = std::same_as<V, vec2> || std::same_as<V, vec3>;

constexpr vec2 operator+(vec2 a, vec2 b) { return {a.x + b.x, a.y + b.y}; }
constexpr vec2 operator-(vec2 a, vec2 b) { return {a.x - b.x, a.y - b.y}; }
constexpr vec2 operator-(vec2 a) { return {-a.x, -a.y}; }
constexpr vec2 operator*(double s, vec2 a) { return {s * a.x, s * a.y}; }
constexpr vec2 operator/(vec2 a, double s) { return {a.x / s, a.y / s}; }
constexpr double dot(vec2 a, vec2 b) { return a.x * b.x + a.y * b.y; }
constexpr double cross(vec2 a, vec2 b) { return a.x * b.y - a.y * b.x; }
constexpr vec2 lower(vec2 a, vec2 b) { return {std::min(a.x, b.x), std::min(a.y, b.y)}; }
constexpr vec2 upper(vec2 a, vec2 b) { return {std::max(a.x, b.x), std::max(a.y, b.y)}; }
constexpr vec2 left_normal(vec2 a) { return {-a.y, a.x}; }
inline bool is_finite(vec2 a) { return std::isfinite(a.x) && std::isfinite(a.y); }

constexpr vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr vec3 operator-(vec3 a) { return {-a.x, -a.y, -a.z}; }
constexpr vec3 operator*(double s, vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
constexpr vec3 operator/(vec3 a, double s) { return {a.x / s, a.y / s, a.z / s}; }
constexpr double dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
constexpr vec3 lower(vec3 a, vec3 b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
constexpr vec3 upper(vec3 a, vec3 b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }
inline bool is_finite(vec3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// clang-format off
template <vx_point V> constexpr V operator*(V a, double s) { return s * a; }
template <vx_point V> constexpr V& operator+=(V& a, V b) { return a = a + b; }
template <vx_point V> constexpr V& operator-=(V& a, V b) { return a = a - b; }
template <vx_point V> constexpr V& operator*=(V& a, double s) { return a = s * a; }
template <vx_point V> constexpr V& operator/=(V& a, double s) { return a = a / s; }
template <vx_point V> constexpr double norm2(V a) { return dot(a, a); }
template <vx_point V> constexpr double distance2(V a, V b) { return norm2(a - b); }
template <vx_point V> double norm(V a) { return std::sqrt(norm2(a)); }
template <vx_point V> double distance(V a, V b) { return norm(a - b); }
template <vx_point V> constexpr V lerp(V a, V b, double t) { return a + t * (b - a); }
template <vx_point V> constexpr V midpoint(V a, V b) { return 0.5 * (a + b); }
// clang-format on

// The zero vector stays as it is.
template <vx_point V>
V normalized(V a) {
  const double length = norm(a);
  return length > 0 ? a / length : a;
}

// An axis-aligned box, bounds included. It starts empty, with inverted infinite bounds.
template <vx_point V>
struct vx_box {
  V min = V::filled(vx_infinity);
  V max = V::filled(-vx_infinity);

  static constexpr vx_box around(std::same_as<V> auto... points) {
    vx_box box;
    (box.add(points), ...);
    return box;
  }
  constexpr void add(V p) { min = lower(min, p), max = upper(max, p); }
  constexpr void add(const vx_box& other) { min = lower(min, other.min), max = upper(max, other.max); }
  constexpr vx_box inflated(double margin) const { return {min - V::filled(margin), max + V::filled(margin)}; }

  constexpr bool empty() const { return min.x > max.x; }
  constexpr V extent() const { return max - min; }
  constexpr V centre() const { return midpoint(min, max); }
  constexpr V clamp(V p) const { return lower(upper(p, min), max); }
  double diagonal() const { return norm(extent()); }

  constexpr bool contains(V p) const { return overlaps({p, p}); }
  constexpr bool overlaps(const vx_box& other) const {
    for (int i = 0; i < V::dimension; ++i) {
      if (!(min[i] <= other.max[i] && other.min[i] <= max[i])) return false;
    }
    return true;
  }
};

using box2 = vx_box<vec2>;
using box3 = vx_box<vec3>;
