/* Size maps and element-generation maps: what the host wants locally, told through callbacks. */
#pragma once

#include <stdint.h>

#include "vornix/base.h"
#include "vornix/context.h"
#include "vornix/mesh.h"

VORNIX_BEGIN_DECLS

typedef struct vornix_sizemap vornix_sizemap;
typedef struct vornix_element_generation_map vornix_element_generation_map;

/* What a size map answers, and the type of its function. The key of a function is the one named here. */
enum vornix_sizemap_type {
  VORNIX_SIZEMAP_POINT_SIZE = 1,                 /* vornix_size_fn, by point id */
  VORNIX_SIZEMAP_CURVE_SIZE = 2,                 /* vornix_curve_size_fn */
  VORNIX_SIZEMAP_FACE_SIZE = 3,                  /* vornix_face_size_fn */
  VORNIX_SIZEMAP_VERTEX_SIZE = 4,                /* vornix_size_fn, by mesh vertex number */
  VORNIX_SIZEMAP_FACE_APPROXIMATION = 5,         /* vornix_approximation_fn, by face id */
  VORNIX_SIZEMAP_CURVE_APPROXIMATION = 6,        /* vornix_approximation_fn, by edge or wire id */
  VORNIX_SIZEMAP_SPACE_SIZE = 7,                 /* vornix_space_size_fn */
  VORNIX_SIZEMAP_VERTEX_METRIC = 8,              /* vornix_vertex_metric_fn */
  VORNIX_SIZEMAP_SPACE_METRIC = 9,               /* vornix_space_metric_fn */
  VORNIX_SIZEMAP_CURVE_POINT_COUNT = 10,         /* vornix_curve_point_count_fn */
  VORNIX_SIZEMAP_CURVE_ANISOTROPY = 11,          /* vornix_curve_anisotropy_fn */
  VORNIX_SIZEMAP_POINT_APPROXIMATION = 12,       /* vornix_point_approximation_fn */
  VORNIX_SIZEMAP_SURFACE_TAG_SIZE = 13,          /* vornix_size_fn, by surface tag */
  VORNIX_SIZEMAP_SURFACE_TAG_APPROXIMATION = 14, /* vornix_approximation_fn, by surface tag */
  VORNIX_SIZEMAP_BOUNDARY_LAYERS = 15,           /* vornix_boundary_layers_fn */
  VORNIX_SIZEMAP_LINE_TAG_SIZE = 16,             /* vornix_size_fn, by line tag */
  VORNIX_SIZEMAP_LINE_TAG_APPROXIMATION = 17,    /* vornix_approximation_fn, by line tag */
  VORNIX_SIZEMAP_FACE_METRIC = 18,               /* vornix_face_metric_fn */
  VORNIX_SIZEMAP_FACE_APPROXIMATION_RATIO = 20   /* vornix_approximation_ratio_fn; excludes type 5 */
};

/* Any of the functions below, cast to this type to be stored and back to its own to be called. */
typedef void (*vornix_sizemap_fn)(void);

/* A size of 0 or less, or a metric of six zeros, means "no answer". Angles are in degrees. Metrics are symmetric
 * tensors in the order m11, m12, m13, m22, m23, m33. A curve id is that of an edge or a wire. */
typedef vornix_status (*vornix_size_fn)(int32_t key, double* size, void* user_data);
typedef vornix_status (*vornix_curve_size_fn)(int32_t curve_id, double t, double* size, void* user_data);
typedef vornix_status (*vornix_face_size_fn)(int32_t face_id, const double uv[2], double* size, void* user_data);
typedef vornix_status (*vornix_space_size_fn)(const double xyz[3], double* size, void* user_data);
typedef vornix_status (*vornix_vertex_metric_fn)(int32_t vertex, double metric[6], void* user_data);
typedef vornix_status (*vornix_face_metric_fn)(int32_t face_id, const double uv[2], double metric[6], void* user_data);
typedef vornix_status (*vornix_space_metric_fn)(const double xyz[3], double metric[6], void* user_data);
typedef vornix_status (*vornix_approximation_fn)(int32_t key, double* angle, double* chordal_error, double* min_size,
                                                 double* max_size, void* user_data);
typedef vornix_status (*vornix_approximation_ratio_fn)(int32_t face_id, double* angle, double* chordal_error,
                                                       double* ratio, double* min_size, double* max_size,
                                                       void* user_data);
typedef vornix_status (*vornix_point_approximation_fn)(int32_t point_id, double* unused, double* size, void* user_data);
/* m points make m - 1 segments, or m on a closed curve. */
typedef vornix_status (*vornix_curve_point_count_fn)(int32_t curve_id, int32_t* count, void* user_data);
typedef vornix_status (*vornix_curve_anisotropy_fn)(int32_t curve_id, double* size_along, double* size_across,
                                                    void* user_data);
typedef vornix_status (*vornix_boundary_layers_fn)(int32_t edge_id, int32_t* layers, double* size_along,
                                                   double* first_height, double* growth, void* user_data);

/* A map of a vornix_sizemap_type, attached to the context of `owner`: a context, a CAD or a mesh. Neither the owner
 * nor the function may be null. The user data stays the caller's unless a delete function is set. */
VORNIX_API vornix_sizemap* vornix_sizemap_new(void* owner, int32_t type, vornix_sizemap_fn function, void* user_data);
/* A map that stores one size (VORNIX_SIZEMAP_VERTEX_SIZE) or metric (VORNIX_SIZEMAP_VERTEX_METRIC) per vertex that the
 * mesh has now, all zero. It has a function and user data like any other. */
VORNIX_API vornix_sizemap* vornix_sizemap_new_in_memory(vornix_mesh* mesh, int32_t type);
VORNIX_API void vornix_sizemap_delete(vornix_sizemap* map);
/* Has the map release its user data when it is deleted; null cancels that. */
VORNIX_API vornix_status vornix_sizemap_set_delete_function(vornix_sizemap* map, vornix_delete_fn function);
VORNIX_API vornix_status vornix_sizemap_get_type(const vornix_sizemap* map, int32_t* type);
VORNIX_API vornix_status vornix_sizemap_get_function(const vornix_sizemap* map, vornix_sizemap_fn* function);
VORNIX_API vornix_status vornix_sizemap_get_user_data(const vornix_sizemap* map, void** user_data);

/* The values of a per-vertex map. Any map of the right type can be read; only one in memory can be written. */
VORNIX_API vornix_status vornix_sizemap_iso_mesh_vertex_set_size(vornix_sizemap* map, int32_t vertex, double size);
VORNIX_API vornix_status vornix_sizemap_iso_mesh_vertex_get_size(const vornix_sizemap* map, int32_t vertex,
                                                                 double* size);
VORNIX_API vornix_status vornix_sizemap_aniso_mesh_vertex_set_metric(vornix_sizemap* map, int32_t vertex,
                                                                     const double metric[6]);
VORNIX_API vornix_status vornix_sizemap_aniso_mesh_vertex_get_metric(const vornix_sizemap* map, int32_t vertex,
                                                                     double metric[6]);
/* Writes a per-vertex map made on a mesh as an ASCII .sol file, for the vertices that the mesh had then. */
VORNIX_API vornix_status vornix_sizemap_write_sol(const vornix_sizemap* map, const char* path);

/* ---- Sizes across narrow parts of a surface ---- */

/* Sizes at the vertices of a triangle mesh where its walls face each other across a short distance. Triangles are
 * grouped by tag. The walls of a group are its border (the sides of its triangles that no other triangle of the group
 * shares) and the listed edges among its sides, each seen from the triangles that it bounds; a wall's inward
 * direction runs across its triangle, in that triangle's plane.
 *
 * Each vertex of a wall looks, along the inward direction of each of its walls, for the nearest wall of the same
 * group that does not touch it, lies ahead of it, and whose own inward direction makes a cosine of at most
 * `facing_cosine` with the one followed; distances below `relative_floor` times the diagonal of the mesh's box do not
 * count, nor do walls beyond max_size / factor, which could only give max_size. Its size is factor x the smallest
 * distance found. With `anisotropic` 0 the map is of type VORNIX_SIZEMAP_VERTEX_SIZE, and answers 0 at the vertices
 * that found nothing; otherwise it is of type VORNIX_SIZEMAP_VERTEX_METRIC, with that size along the gap (from the
 * vertex to the wall found) and max_size in the other directions, and a failing read at the vertices that found
 * nothing. The search goes through a grid, and the result is the same on any thread.
 *
 * The computation polls the interrupt callback of the mesh's context as it goes, every few milliseconds of work.
 *
 * Null when the mesh is null, factor or max_size is not positive and finite, memory runs out, or that callback asks
 * to stop. The map is attached
 * to the mesh's context, which deletes it unless the caller does so first; it keeps its values when the mesh is
 * deleted before it. */
VORNIX_API vornix_sizemap* vornix_proximity2D_compute_core(vornix_mesh* mesh, double factor, double max_size,
                                                           int32_t anisotropic, double relative_floor,
                                                           double facing_cosine);

/* ---- Element-generation maps ---- */

enum vornix_element_generation_map_type { VORNIX_ELEMENT_GENERATION_PER_FACE = 2 };
enum vornix_element_kind {
  VORNIX_ELEMENTS_TRIANGLES = 0,
  VORNIX_ELEMENTS_QUAD_DOMINANT = 1,
  VORNIX_ELEMENTS_QUADS_ONLY = 2
};

/* Answers the vornix_element_kind wanted on a face. */
typedef vornix_status (*vornix_element_generation_fn)(int32_t face_id, int32_t* kind, void* user_data);

/* Ownership and accessors are those of size maps. */
VORNIX_API vornix_element_generation_map* vornix_element_generation_map_new(void* owner, int32_t type,
                                                                            vornix_element_generation_fn function,
                                                                            void* user_data);
VORNIX_API void vornix_element_generation_map_delete(vornix_element_generation_map* map);
VORNIX_API vornix_status vornix_element_generation_map_set_delete_function(vornix_element_generation_map* map,
                                                                           vornix_delete_fn function);
VORNIX_API vornix_status vornix_element_generation_map_get_type(const vornix_element_generation_map* map,
                                                                int32_t* type);
VORNIX_API vornix_status vornix_element_generation_map_get_function(const vornix_element_generation_map* map,
                                                                    vornix_element_generation_fn* function);
VORNIX_API vornix_status vornix_element_generation_map_get_user_data(const vornix_element_generation_map* map,
                                                                     void** user_data);

VORNIX_END_DECLS
