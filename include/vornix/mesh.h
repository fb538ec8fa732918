/* Meshes held in memory: vertices, edges, surface and volume elements, subdomains. */
#pragma once

#include <stdint.h>

#include "vornix/base.h"
#include "vornix/context.h"
#include "vornix/tag_system.h"

VORNIX_BEGIN_DECLS

typedef struct vornix_mesh vornix_mesh;

/* Maps a point of one side of a periodicity onto the other side. */
typedef vornix_status (*vornix_transformation_fn)(const double xyz[3], double image[3], void* user_data);

/* The nodes that a second-order element adds to its corners: sides in order, centre last. The value modulo 1000 is
 * their number. */
enum vornix_extra_vertices_kind {
  VORNIX_EXTRA_VERTICES_NONE = 0,
  VORNIX_EXTRA_VERTICES_EDGE = 1001,
  VORNIX_EXTRA_VERTICES_TRIANGLE = 2003,
  VORNIX_EXTRA_VERTICES_QUADRANGLE = 3005,
  VORNIX_EXTRA_VERTICES_TETRAHEDRON = 4006,
  VORNIX_EXTRA_VERTICES_HEXAHEDRON = 5019,
  VORNIX_EXTRA_VERTICES_PRISM = 6012,
  VORNIX_EXTRA_VERTICES_PYRAMID = 7009
};

/* The kind of element by which a subdomain is designated. */
enum vornix_subdomain_seed { VORNIX_SEED_TRIANGLE = 2000, VORNIX_SEED_QUADRANGLE = 3000 };

/* An empty mesh of dimension 3, attached to the context. */
VORNIX_API vornix_mesh* vornix_mesh_new_in_memory(vornix_context* context);
/* A full copy, attached to the context of `source`. */
VORNIX_API vornix_mesh* vornix_mesh_new_in_memory_copy(const vornix_mesh* source);
VORNIX_API void vornix_mesh_delete(vornix_mesh* mesh);
VORNIX_API vornix_status vornix_mesh_get_context(const vornix_mesh* mesh, vornix_context** context);

/* 2 or 3. A mesh of dimension 2 reads two coordinates per vertex and answers three, the last one 0. */
VORNIX_API vornix_status vornix_mesh_set_dimension(vornix_mesh* mesh, int32_t dimension);
VORNIX_API vornix_status vornix_mesh_get_dimension(const vornix_mesh* mesh, int32_t* dimension);

/* The mesh takes the tag system over, and deletes the one it held; null leaves it none. The getter lends it, or
 * answers null. */
VORNIX_API vornix_status vornix_mesh_set_tag_system(vornix_mesh* mesh, vornix_tag_system* system);
VORNIX_API vornix_status vornix_mesh_get_tag_system(const vornix_mesh* mesh, vornix_tag_system** system);

/* Writes an ASCII .mesh file, whatever the locale. */
VORNIX_API vornix_status vornix_mesh_write_mesh(const vornix_mesh* mesh, const char* path);

/* Every kind of entity has:
 * - a count, to set before the entities. Changing it keeps the remaining entries; new ones are all zero.
 * - a tag, 0 for none.
 * Elements have their corners, as vertex numbers, and optionally the extra vertices of their
 * vornix_extra_vertices_kind; an element without them answers VORNIX_EXTRA_VERTICES_NONE. Vertices, edges and surface
 * elements also have:
 * - a periodic id, shared by the entities that are images of each other, 0 for none.
 * - a flag that forbids changing them, under two names: "required property" and "required status". */

/* ---- Vertices ---- */

VORNIX_API vornix_status vornix_mesh_set_vertex_count(vornix_mesh* mesh, int32_t count);
VORNIX_API vornix_status vornix_mesh_get_vertex_count(const vornix_mesh* mesh, int32_t* count);
VORNIX_API vornix_status vornix_mesh_set_vertex_coordinates(vornix_mesh* mesh, int32_t index, const double* xyz);
VORNIX_API vornix_status vornix_mesh_get_vertex_coordinates(const vornix_mesh* mesh, int32_t index, double xyz[3]);
VORNIX_API vornix_status vornix_mesh_set_vertex_tag(vornix_mesh* mesh, int32_t index, int32_t tag);
VORNIX_API vornix_status vornix_mesh_get_vertex_tag(const vornix_mesh* mesh, int32_t index, int32_t* tag);
VORNIX_API vornix_status vornix_mesh_set_vertex_periodic_id(vornix_mesh* mesh, int32_t index, int32_t id);
VORNIX_API vornix_status vornix_mesh_get_vertex_periodic_id(const vornix_mesh* mesh, int32_t index, int32_t* id);
VORNIX_API vornix_status vornix_mesh_set_vertex_required_property(vornix_mesh* mesh, int32_t index, int32_t required);
VORNIX_API vornix_status vornix_mesh_get_vertex_required_property(const vornix_mesh* mesh, int32_t index,
                                                                  int32_t* required);
VORNIX_API vornix_status vornix_mesh_set_vertex_required_status(vornix_mesh* mesh, int32_t index, int32_t required);
VORNIX_API vornix_status vornix_mesh_get_vertex_required_status(const vornix_mesh* mesh, int32_t index,
                                                                int32_t* required);
/* A corner is a point where the surface or a line is not smooth. */
VORNIX_API vornix_status vornix_mesh_set_vertex_corner_property(vornix_mesh* mesh, int32_t index, int32_t corner);
VORNIX_API vornix_status vornix_mesh_get_vertex_corner_property(const vornix_mesh* mesh, int32_t index,
                                                                int32_t* corner);

/* ---- Edges ---- */

VORNIX_API vornix_status vornix_mesh_set_edge_count(vornix_mesh* mesh, int32_t count);
VORNIX_API vornix_status vornix_mesh_get_edge_count(const vornix_mesh* mesh, int32_t* count);
VORNIX_API vornix_status vornix_mesh_set_edge_vertices(vornix_mesh* mesh, int32_t index, const int32_t vertices[2]);
VORNIX_API vornix_status vornix_mesh_get_edge_vertices(const vornix_mesh* mesh, int32_t index, int32_t vertices[2]);
VORNIX_API vornix_status vornix_mesh_set_edge_extra_vertices(vornix_mesh* mesh, int32_t index, int32_t kind,
                                                             const int32_t* vertices);
VORNIX_API vornix_status vornix_mesh_get_edge_extra_vertices(const vornix_mesh* mesh, int32_t index, int32_t* kind,
                                                             int32_t* vertices);
VORNIX_API vornix_status vornix_mesh_set_edge_tag(vornix_mesh* mesh, int32_t index, int32_t tag);
VORNIX_API vornix_status vornix_mesh_get_edge_tag(const vornix_mesh* mesh, int32_t index, int32_t* tag);
VORNIX_API vornix_status vornix_mesh_set_edge_periodic_id(vornix_mesh* mesh, int32_t index, int32_t id);
VORNIX_API vornix_status vornix_mesh_get_edge_periodic_id(const vornix_mesh* mesh, int32_t index, int32_t* id);
VORNIX_API vornix_status vornix_mesh_set_edge_required_property(vornix_mesh* mesh, int32_t index, int32_t required);
VORNIX_API vornix_status vornix_mesh_get_edge_required_property(const vornix_mesh* mesh, int32_t index,
                                                                int32_t* required);
VORNIX_API vornix_status vornix_mesh_set_edge_required_status(vornix_mesh* mesh, int32_t index, int32_t required);
VORNIX_API vornix_status vornix_mesh_get_edge_required_status(const vornix_mesh* mesh, int32_t index,
                                                              int32_t* required);
/* A ridge is an edge across which the surface is not smooth. */
VORNIX_API vornix_status vornix_mesh_set_edge_ridge_property(vornix_mesh* mesh, int32_t index, int32_t ridge);
VORNIX_API vornix_status vornix_mesh_get_edge_ridge_property(const vornix_mesh* mesh, int32_t index, int32_t* ridge);

/* ---- Triangles ---- */

VORNIX_API vornix_status vornix_mesh_set_triangle_count(vornix_mesh* mesh, int32_t count);
VORNIX_API vornix_status vornix_mesh_get_triangle_count(const vornix_mesh* mesh, int32_t* count);
VORNIX_API vornix_status vornix_mesh_set_triangle_vertices(vornix_mesh* mesh, int32_t index, const int32_t vertices[3]);
VORNIX_API vornix_status vornix_mesh_get_triangle_vertices(const vornix_mesh* mesh, int32_t index, int32_t vertices[3]);
VORNIX_API vornix_status vornix_mesh_set_triangle_extra_vertices(vornix_mesh* mesh, int32_t index, int32_t kind,
                                                                 const int32_t* vertices);
VORNIX_API vornix_status vornix_mesh_get_triangle_extra_vertices(const vornix_mesh* mesh, int32_t index, int32_t* kind,
                                                                 int32_t* vertices);
VORNIX_API vornix_status vornix_mesh_set_triangle_tag(vornix_mesh* mesh, int32_t index, int32_t tag);
VORNIX_API vornix_status vornix_mesh_get_triangle_tag(const vornix_mesh* mesh, int32_t index, int32_t* tag);
VORNIX_API vornix_status vornix_mesh_set_triangle_periodic_id(vornix_mesh* mesh, int32_t index, int32_t id);
VORNIX_API vornix_status vornix_mesh_get_triangle_periodic_id(const vornix_mesh* mesh, int32_t index, int32_t* id);
VORNIX_API vornix_status vornix_mesh_set_triangle_required_property(vornix_mesh* mesh, int32_t index, int32_t required);
VORNIX_API vornix_status vornix_mesh_get_triangle_required_property(const vornix_mesh* mesh, int32_t index,
                                                                    int32_t* required);
VORNIX_API vornix_status vornix_mesh_set_triangle_required_status(vornix_mesh* mesh, int32_t index, int32_t required);
VORNIX_API vornix_status vornix_mesh_get_triangle_required_status(const vornix_mesh* mesh, int32_t index,
                                                                  int32_t* required);

/* ---- Quadrangles ---- */

VORNIX_API vornix_status vornix_mesh_set_quadrangle_count(vornix_mesh* mesh, int32_t count);
VORNIX_API vornix_status vornix_mesh_get_quadrangle_count(const vornix_mesh* mesh, int32_t* count);
VORNIX_API vornix_status vornix_mesh_set_quadrangle_vertices(vornix_mesh* mesh, int32_t index,
                                                             const int32_t vertices[4]);
VORNIX_API vornix_status vornix_mesh_get_quadrangle_vertices(const vornix_mesh* mesh, int32_t index,
                                                             int32_t vertices[4]);
VORNIX_API vornix_status vornix_mesh_set_quadrangle_extra_vertices(vornix_mesh* mesh, int32_t index, int32_t kind,
                                                                   const int32_t* vertices);
VORNIX_API vornix_status vornix_mesh_get_quadrangle_extra_vertices(const vornix_mesh* mesh, int32_t index,
                                                                   int32_t* kind, int32_t* vertices);
VORNIX_API vornix_status vornix_mesh_set_quadrangle_tag(vornix_mesh* mesh, int32_t index, int32_t tag);
VORNIX_API vornix_status vornix_mesh_get_quadrangle_tag(const vornix_mesh* mesh, int32_t index, int32_t* tag);
VORNIX_API vornix_status vornix_mesh_set_quadrangle_periodic_id(vornix_mesh* mesh, int32_t index, int32_t id);
VORNIX_API vornix_status vornix_mesh_get_quadrangle_periodic_id(const vornix_mesh* mesh, int32_t index, int32_t* id);
VORNIX_API vornix_status vornix_mesh_set_quadrangle_required_property(vornix_mesh* mesh, int32_t index,
                                                                      int32_t required);
VORNIX_API vornix_status vornix_mesh_get_quadrangle_required_property(const vornix_mesh* mesh, int32_t index,
                                                                      int32_t* required);
VORNIX_API vornix_status vornix_mesh_set_quadrangle_required_status(vornix_mesh* mesh, int32_t index, int32_t required);
VORNIX_API vornix_status vornix_mesh_get_quadrangle_required_status(const vornix_mesh* mesh, int32_t index,
                                                                    int32_t* required);

/* ---- Tetrahedra ---- */

VORNIX_API vornix_status vornix_mesh_set_tetrahedron_count(vornix_mesh* mesh, int32_t count);
VORNIX_API vornix_status vornix_mesh_get_tetrahedron_count(const vornix_mesh* mesh, int32_t* count);
VORNIX_API vornix_status vornix_mesh_set_tetrahedron_vertices(vornix_mesh* mesh, int32_t index,
                                                              const int32_t vertices[4]);
VORNIX_API vornix_status vornix_mesh_get_tetrahedron_vertices(const vornix_mesh* mesh, int32_t index,
                                                              int32_t vertices[4]);
VORNIX_API vornix_status vornix_mesh_set_tetrahedron_extra_vertices(vornix_mesh* mesh, int32_t index, int32_t kind,
                                                                    const int32_t* vertices);
VORNIX_API vornix_status vornix_mesh_get_tetrahedron_extra_vertices(const vornix_mesh* mesh, int32_t index,
                                                                    int32_t* kind, int32_t* vertices);
VORNIX_API vornix_status vornix_mesh_set_tetrahedron_tag(vornix_mesh* mesh, int32_t index, int32_t tag);
VORNIX_API vornix_status vornix_mesh_get_tetrahedron_tag(const vornix_mesh* mesh, int32_t index, int32_t* tag);

/* ---- Pyramids ---- */

VORNIX_API vornix_status vornix_mesh_set_pyramid_count(vornix_mesh* mesh, int32_t count);
VORNIX_API vornix_status vornix_mesh_get_pyramid_count(const vornix_mesh* mesh, int32_t* count);
VORNIX_API vornix_status vornix_mesh_set_pyramid_vertices(vornix_mesh* mesh, int32_t index, const int32_t vertices[5]);
VORNIX_API vornix_status vornix_mesh_get_pyramid_vertices(const vornix_mesh* mesh, int32_t index, int32_t vertices[5]);
VORNIX_API vornix_status vornix_mesh_set_pyramid_extra_vertices(vornix_mesh* mesh, int32_t index, int32_t kind,
                                                                const int32_t* vertices);
VORNIX_API vornix_status vornix_mesh_get_pyramid_extra_vertices(const vornix_mesh* mesh, int32_t index, int32_t* kind,
                                                                int32_t* vertices);
VORNIX_API vornix_status vornix_mesh_set_pyramid_tag(vornix_mesh* mesh, int32_t index, int32_t tag);
VORNIX_API vornix_status vornix_mesh_get_pyramid_tag(const vornix_mesh* mesh, int32_t index, int32_t* tag);

/* ---- Prisms ---- */

VORNIX_API vornix_status vornix_mesh_set_prism_count(vornix_mesh* mesh, int32_t count);
VORNIX_API vornix_status vornix_mesh_get_prism_count(const vornix_mesh* mesh, int32_t* count);
VORNIX_API vornix_status vornix_mesh_set_prism_vertices(vornix_mesh* mesh, int32_t index, const int32_t vertices[6]);
VORNIX_API vornix_status vornix_mesh_get_prism_vertices(const vornix_mesh* mesh, int32_t index, int32_t vertices[6]);
VORNIX_API vornix_status vornix_mesh_set_prism_extra_vertices(vornix_mesh* mesh, int32_t index, int32_t kind,
                                                              const int32_t* vertices);
VORNIX_API vornix_status vornix_mesh_get_prism_extra_vertices(const vornix_mesh* mesh, int32_t index, int32_t* kind,
                                                              int32_t* vertices);
VORNIX_API vornix_status vornix_mesh_set_prism_tag(vornix_mesh* mesh, int32_t index, int32_t tag);
VORNIX_API vornix_status vornix_mesh_get_prism_tag(const vornix_mesh* mesh, int32_t index, int32_t* tag);

/* ---- Hexahedra ---- */

VORNIX_API vornix_status vornix_mesh_set_hexahedron_count(vornix_mesh* mesh, int32_t count);
VORNIX_API vornix_status vornix_mesh_get_hexahedron_count(const vornix_mesh* mesh, int32_t* count);
VORNIX_API vornix_status vornix_mesh_set_hexahedron_vertices(vornix_mesh* mesh, int32_t index,
                                                             const int32_t vertices[8]);
VORNIX_API vornix_status vornix_mesh_get_hexahedron_vertices(const vornix_mesh* mesh, int32_t index,
                                                             int32_t vertices[8]);
VORNIX_API vornix_status vornix_mesh_set_hexahedron_extra_vertices(vornix_mesh* mesh, int32_t index, int32_t kind,
                                                                   const int32_t* vertices);
VORNIX_API vornix_status vornix_mesh_get_hexahedron_extra_vertices(const vornix_mesh* mesh, int32_t index,
                                                                   int32_t* kind, int32_t* vertices);
VORNIX_API vornix_status vornix_mesh_set_hexahedron_tag(vornix_mesh* mesh, int32_t index, int32_t tag);
VORNIX_API vornix_status vornix_mesh_get_hexahedron_tag(const vornix_mesh* mesh, int32_t index, int32_t* tag);

/* ---- Subdomains ---- */

VORNIX_API vornix_status vornix_mesh_set_subdomain_count(vornix_mesh* mesh, int32_t count);
VORNIX_API vornix_status vornix_mesh_get_subdomain_count(const vornix_mesh* mesh, int32_t* count);
/* A subdomain is the volume on side `orientation` (+1 or -1) of an element of kind vornix_subdomain_seed. */
VORNIX_API vornix_status vornix_mesh_set_subdomain_description(vornix_mesh* mesh, int32_t index, int32_t tag,
                                                               int32_t seed_kind, int32_t element, int32_t orientation);
VORNIX_API vornix_status vornix_mesh_get_subdomain_description(const vornix_mesh* mesh, int32_t index, int32_t* tag,
                                                               int32_t* seed_kind, int32_t* element,
                                                               int32_t* orientation);

/* ---- Constraints on remeshing ---- */

/* Appends the points, each with an integer and three coordinates, that must discretise the line tagged `reference`. */
VORNIX_API vornix_status vornix_mesh_set_required_discretization_on_reference_line(vornix_mesh* mesh, int32_t reference,
                                                                                   int32_t count, const int32_t* tags,
                                                                                   const double* xyz);
VORNIX_API vornix_status vornix_mesh_get_required_discretization_on_reference_line_count(const vornix_mesh* mesh,
                                                                                         int32_t* count);
VORNIX_API vornix_status vornix_mesh_get_required_discretization_on_reference_line(const vornix_mesh* mesh,
                                                                                   int32_t index, int32_t* reference,
                                                                                   int32_t* count, const int32_t** tags,
                                                                                   const double** xyz);

/* Declares the surfaces tagged `second` to be the image of those tagged `first`. The transformation may be null. */
VORNIX_API vornix_status vornix_mesh_add_face_multiple_periodicity(vornix_mesh* mesh, const int32_t* first,
                                                                   int32_t first_count, const int32_t* second,
                                                                   int32_t second_count,
                                                                   vornix_transformation_fn transformation,
                                                                   void* user_data);
VORNIX_API vornix_status vornix_mesh_get_face_multiple_periodicity_count(const vornix_mesh* mesh, int32_t* count);
/* Fills two buffers made by vornix_mesh_calloc_generic_buffer. */
VORNIX_API vornix_status vornix_mesh_get_face_multiple_periodicity(const vornix_mesh* mesh, int32_t index,
                                                                   int32_t* first, int32_t* first_count,
                                                                   int32_t* second, int32_t* second_count,
                                                                   vornix_transformation_fn* transformation,
                                                                   void** user_data);
/* A zeroed buffer that fits the longest list declared so far; free it with vornix_cad_free_generic_buffer. */
VORNIX_API int32_t* vornix_mesh_calloc_generic_buffer(const vornix_mesh* mesh);

VORNIX_END_DECLS
