// The little geometry that the analytic models need.
#pragma once

#include <cmath>
#include <functional>

namespace example {

struct point2 {
  double u = 0, v = 0;
};

struct point3 {
  double x = 0, y = 0, z = 0;
};

inline point2 operator+(point2 a, point2 b) { return {a.u + b.u, a.v + b.v}; }
inline point2 operator-(point2 a, point2 b) { return {a.u - b.u, a.v - b.v}; }
inline point2 operator*(double s, point2 a) { return {s * a.u, s * a.v}; }
inline double cross(point2 a, point2 b) { return a.u * b.v - a.v * b.u; }

inline point3 operator+(point3 a, point3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline point3 operator-(point3 a, point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline point3 operator*(double s, point3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(point3 a, point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline point3 cross(point3 a, point3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(point3 a) { return std::sqrt(dot(a, a)); }
inline point3 normalized(point3 a) { return 1 / norm(a) * a; }

// A right-handed orthonormal frame. Round shapes turn about z and start on x.
struct frame {
  point3 origin;
  point3 z{0, 0, 1};
  point3 x{1, 0, 0};

  point3 y() const { return cross(z, x); }
  frame lifted(double height) const { return {origin + height * z, z, x}; }
  // The x and y components of a vector.
  point2 project(point3 vector) const { return {dot(vector, x), dot(vector, y())}; }
};

// A point with its first and second derivatives.
template <class Point>
struct curve_point {
  Point p, dt, dtt;
};

struct surface_point {
  point3 p, du, dv, duu, duv, dvv;
};

// An evaluator may throw, which the mesher sees as a failed evaluation.
using curve2 = std::function<curve_point<point2>(double t)>;
using curve3 = std::function<curve_point<point3>(double t)>;
using surface = std::function<surface_point(double u, double v)>;

}  // namespace example
