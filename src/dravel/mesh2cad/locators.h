// Locators: the triangles of a built face in its parameters, so that a point of the face leads back to the input
// triangle under it, and to the sizes or metrics that the host gave at its vertices.
#pragma once

#include <array>

#include "dravel/mesh2cad/mesh2cad.h"
#include "util/metric.h"
#include "vornix/sizemap.h"

// One per built face. Its tessellation holds the triangles in uv with their grid; a locator carries the tags of the
// triangles, the sizes of the vertices, or their metrics with the corner lists of the triangles.
struct dravel_face_locator {
  dravel_mesh2cad_tessellation triangles;
  vx_vector<double> sizes;
  // Per vertex: the first axis, the second axis and the three sizes; all zero where the host gives no metric.
  vx_vector<std::array<double, 9>> metrics;
  // Per triangle: how many corners have a metric, then those corners (1 to 3), the most anisotropic first.
  vx_vector<std::array<int, 4>> corners;
  int seed_tag = 0;  // a seed that fits no plane has no triangle, and one tag
  bool seed = false;
};

// Slot k - 1 for the face numbered k; a slot is empty where the face has no locator.
struct dravel_face_locators {
  vx_vector<vx_unique<dravel_face_locator>> slots;
  int face_id_offset = 0;  // subtracted from a face's id to give its number

  const dravel_face_locator* at(int face) const {
    return face >= 1 && face <= vx_count(slots) ? slots[face - 1].get() : nullptr;
  }
};

void dravel_mesh2cad_face_locators_delete(void* locators);

// The triangles of a built face in its uv, which locators and the hybrid road's face maps share: a plane class's
// projected on its plane, without grid; a flat class's copied from its tessellation, with its grid. Without tags the
// triangles' tags are 0.
void dravel_mesh2cad_gather_plane_triangles(const dravel_mesh2cad& context, const dravel_mesh2cad_class& cls,
                                            dravel_mesh2cad_tessellation& out, bool with_tags);
void dravel_mesh2cad_copy_flat_triangles(const dravel_mesh2cad_class& cls, dravel_mesh2cad_tessellation& out,
                                         bool with_tags);
// The triangle under p, or 0 without any. A point that rounding puts just outside every triangle, as the centre of an
// element on the border can be, gets the triangle it is nearest to being in.
int dravel_mesh2cad_find_triangle(const dravel_mesh2cad_tessellation& tess, vec2 p);

// The tag of the input triangle under uv on face `face`. VX_ERROR for a face without locator.
vx_status dravel_mesh2cad_input_triangle_at_uv(int face, const double* uv, int* tag, void* locators);

// With a size map of type 4 or 8, the locator reads the host's sizes or metrics at its vertices. A size of 0 or less,
// or not a number, is no answer; a map that fails at a vertex, or a metric that is not positive definite, is refused
// with VX_ERROR and a message that names the vertex.
vx_status dravel_face_locator_new_plane(const dravel_mesh2cad& context, const dravel_mesh2cad_class& cls,
                                        const vornix_sizemap* map, vx_unique<dravel_face_locator>& out);
vx_status dravel_face_locator_new_flat(const dravel_mesh2cad& context, const dravel_mesh2cad_class& cls,
                                       const vornix_sizemap* map, vx_unique<dravel_face_locator>& out);
// A seed that fits no plane has no triangle: its locator answers the tag of its face.
vx_unique<dravel_face_locator> dravel_face_locator_new_seed(const dravel_mesh2cad& context,
                                                            const dravel_mesh2cad_class& cls, int face);

// The callbacks of the maps carried over from the input mesh; their data is a locator set.
vx_status dravel_mesh2cad_iso_size_at_uv(int face, const double* uv, double* size, void* locators);
vx_status dravel_mesh2cad_aniso_metric_at_uv(int face, const double* uv, double* metric, void* locators);

// The user data of a map carried by id: the host's function and data, and the id to give it for each number of a
// face or id of an edge or wire (a tag, or on the hybrid road the id of the host's entity).
struct dravel_id_translator {
  vornix_sizemap_fn function = nullptr;
  void* data = nullptr;
  vx_int_map tags;

  template <class... Args>
  vx_status ask(int tag, Args... args) const {
    return reinterpret_cast<vx_status (*)(int32_t, Args..., void*)>(function)(tag, args..., data);
  }
};

void dravel_id_translator_delete(void* translator);
