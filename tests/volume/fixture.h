// Small kernels built by hand: points and tetrahedra, without the import.
#pragma once

#include <array>
#include <vector>

#include "volume/kernel/single_kernel.h"
#include "volume/store/flags.h"
#include "volume/store/geometry.h"

// A kernel that reports nothing and writes no log.
inline void quiet(ovrin::kernel::SingleKernel& kernel) {
  kernel.context.user_params.SetDebug(false);
  kernel.context.user_params.SetDebugDeep(false);
}

inline int add_point(ovrin::kernel::SingleKernel& kernel, double x, double y, double z, int kind) {
  const int v = ovrin_legacy_new_vertex(kernel, kind);
  double* p = kernel.mesh.vertex_xyz + 3L * (v - 1);
  p[0] = x, p[1] = y, p[2] = z;
  return v;
}

// Adds the tetrahedron, its last two vertices swapped when that makes it positive.
inline int add_tetra(ovrin::kernel::SingleKernel& kernel, std::array<int, 4> vertices) {
  const double* p = kernel.mesh.vertex_xyz;
  const auto at = [&](int k) { return p + 3L * (vertices[k] - 1); };
  if (ovrin_legacy_orient3d(at(0), at(1), at(2), at(3)) < 0) std::swap(vertices[2], vertices[3]);
  const int t = ovrin_legacy_new_tetra(kernel);
  for (int k = 0; k < 4; ++k) kernel.mesh.tetra_vertices[4L * (t - 1) + k] = vertices[k];
  return t;
}

// The unit cube split into five positive tetrahedra: four corners and the middle one.
inline void five_tetra_cube(ovrin::kernel::SingleKernel& kernel, int kind = ovrin::store::kCubeCorner) {
  const double corners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  for (const auto& c : corners) add_point(kernel, c[0], c[1], c[2], kind);
  add_tetra(kernel, {1, 2, 4, 5});
  add_tetra(kernel, {2, 3, 4, 7});
  add_tetra(kernel, {2, 5, 7, 6});
  add_tetra(kernel, {4, 5, 8, 7});
  add_tetra(kernel, {2, 4, 5, 7});
}
