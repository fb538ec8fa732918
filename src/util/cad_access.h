// Reading core-library objects in the library's own types.
#pragma once

#include <array>

#include "util/status.h"
#include "util/vec.h"
#include "vornix/cad.h"

// The value of a getter with one output, which answers a default for unset data: vx_get(vornix_cad_edge_get_id, edge).
template <class Object, class Value>
Value vx_get(vornix_status (*getter)(const Object*, Value*), const std::type_identity_t<Object>* object) {
  Value value{};
  getter(object, &value);
  return value;
}

// The same for a getter that takes an index or a property.
template <class Object, class Value>
Value vx_get(vornix_status (*getter)(const Object*, int32_t, Value*), const std::type_identity_t<Object>* object,
             int argument) {
  Value value{};
  getter(object, argument, &value);
  return value;
}

// The same for a getter with a value for each end.
template <class Object, class Value>
std::array<Value, 2> vx_get(vornix_status (*getter)(const Object*, Value*, Value*),
                            const std::type_identity_t<Object>* object) {
  std::array<Value, 2> values{};
  getter(object, &values[0], &values[1]);
  return values;
}

inline vx_status vx_surface_point(const vornix_cad_face* face, vec2 uv, vec3& xyz) {
  return vornix_cad_face_surface(face, uv.data(), xyz.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
}

inline vx_status vx_surface_point(const vornix_cad_face* face, vec2 uv, vec3& xyz, vec3& su, vec3& sv) {
  return vornix_cad_face_surface(face, uv.data(), xyz.data(), su.data(), sv.data(), nullptr, nullptr, nullptr);
}

// Infinite where the host declared no bound.
inline box2 vx_surface_range(const vornix_cad_face* face) {
  double u[2] = {-vx_infinity, vx_infinity}, v[2] = {-vx_infinity, vx_infinity};
  vornix_cad_face_get_surface_parametric_range(face, u, v);
  return {{u[0], v[0]}, {u[1], v[1]}};
}

// Indexed by axis: 0 for u, 1 for v.
struct vx_periodicity {
  std::array<bool, 2> periodic{};
  vec2 period;

  bool any() const { return periodic[0] || periodic[1]; }
};

inline vx_periodicity vx_surface_periodicity(const vornix_cad_face* face) {
  int32_t in_u = 0, in_v = 0;
  vec2 period;
  vornix_cad_face_get_surface_periodicity(face, &in_u, &in_v, &period.x, &period.y);
  return {{in_u != 0, in_v != 0}, period};
}
