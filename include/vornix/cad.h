/* CAD models: the geometry to mesh, described through evaluation callbacks.
 *
 * - A face is a parametric surface bounded by edges.
 * - An edge is one use of a curve by one face, with its own parameter t and uv curve. Two uses are the same curve when
 *   their ids and their extremity ids are equal; a seam is two uses by the same face.
 * - A wire is a free 3D curve, a point an isolated uv position on a face, a vertex the optional 3D position of an
 *   extremity id, and a polygonal face a ready triangle or quadrangle.
 *
 * Identifiers:
 * - id: the positive topological key, passed to size maps. Edges and wires share one range; extremities, points,
 *   vertices and polygon corners share another.
 * - uid: what location queries report. Starts as the id.
 * - tag: the label copied to mesh entities; 0, the default, is none.
 * - sid: the id of the input curve of which this one is a fragment. lsid: groups the fragments of one edge use.
 * - original ids: the host's ids, quoted in messages. Starts as the id alone.
 *
 * Faces, edges and wires count references. A constructor given a parent hands the reference to that parent; with a null
 * parent the entity is the caller's, to attach or to delete.
 */
#pragma once

#include <stdint.h>

#include "vornix/base.h"
#include "vornix/context.h"
#include "vornix/mesh.h"
#include "vornix/tag_system.h"

VORNIX_BEGIN_DECLS

typedef struct vornix_cad vornix_cad;
typedef struct vornix_cad_face vornix_cad_face;
typedef struct vornix_cad_edge vornix_cad_edge;
typedef struct vornix_cad_wire vornix_cad_wire;
typedef struct vornix_cad_point vornix_cad_point;
typedef struct vornix_cad_vertex vornix_cad_vertex;
typedef struct vornix_cad_polygonal_face vornix_cad_polygonal_face;

enum vornix_orientation {
  VORNIX_ORIENTATION_REVERSED = -1,
  VORNIX_ORIENTATION_UNKNOWN = 0,
  VORNIX_ORIENTATION_FORWARD = 1
};

enum vornix_face_property {
  VORNIX_FACE_PLANAR = 1,
  VORNIX_FACE_SLIVER = 2,       /* declared too thin to mesh */
  VORNIX_FACE_REFINE_RIDGES = 4 /* ridges between two such faces are refined */
};

enum vornix_edge_property {
  VORNIX_EDGE_INTERNAL = 1,        /* lies inside the face and bounds nothing */
  VORNIX_EDGE_REQUIRED = 2,        /* protected from repair */
  VORNIX_EDGE_RESERVED = 4,        /* only copied and printed */
  VORNIX_EDGE_LEADING_USE = 8,     /* the master among the uses of its id */
  VORNIX_EDGE_CLOSED_IN_UV = 16,   /* its two ends are merged */
  VORNIX_EDGE_SMOOTH_CUT = 32,     /* no ridge, no local size, no projection */
  VORNIX_EDGE_RIDGE = 64,          /* a ridge of the result mesh */
  VORNIX_EDGE_NOT_FROM_INPUT = 128 /* absent from the input mesh; no projection */
};

/* Which curve of an edge is trusted when they disagree. */
enum vornix_edge_wdef { VORNIX_WDEF_CURVE3D = 0, VORNIX_WDEF_UV_CURVE = 1 };

/* Evaluates a surface: the point, its first and its second derivatives, three doubles each. Outputs that are not wanted
 * are null. It should also answer somewhat outside the face, where projections search. */
typedef vornix_status (*vornix_surface_fn)(const double uv[2], double* xyz, double* su, double* sv, double* suu,
                                           double* suv, double* svv, void* user_data);
/* Evaluates the uv curve of an edge (two doubles per output) or a wire (three). Outputs that are not wanted are null.
 */
typedef vornix_status (*vornix_curve_fn)(double t, double* point, double* first_derivative, double* second_derivative,
                                         void* user_data);
/* Evaluates the 3D curve of an edge, at the parameter of its uv curve. */
typedef vornix_status (*vornix_curve3d_fn)(double t, double xyz[3], void* user_data);
/* Fills an empty mesh with triangles within `chordal_error` of a face. The mesher passes 1, 0 and null for the three
 * reserved arguments. */
typedef vornix_status (*vornix_tessellator_fn)(double chordal_error, double reserved1, double reserved2,
                                               void* reserved3, vornix_mesh* mesh, void* user_data);
/* Finds the face and uv that a point of a derived face stands for. The outputs are never null and arrive set to the
 * face itself; the last argument is the user data of its surface. */
typedef vornix_status (*vornix_translator_fn)(const double uv[2], vornix_cad_face** original, double original_uv[2],
                                              int32_t* extra, void* surface_data);

/* ---- Models ---- */

/* An empty model, attached to the context. */
VORNIX_API vornix_cad* vornix_cad_new(vornix_context* context);
/* Deletes the model. Faces, edges and wires that are referenced from elsewhere can still be evaluated. */
VORNIX_API void vornix_cad_delete(vornix_cad* cad);

/* Whether the callbacks may be called from several threads at once. By default they are not. */
VORNIX_API vornix_status vornix_cad_set_thread_safety(vornix_cad* cad, int32_t thread_safe);
VORNIX_API vornix_status vornix_cad_get_thread_safety(const vornix_cad* cad, int32_t* thread_safe);
/* The model takes the tag system over, and deletes the one it held; null leaves it none. The getter lends it, or
 * answers null. */
VORNIX_API vornix_status vornix_cad_set_tag_system(vornix_cad* cad, vornix_tag_system* system);
VORNIX_API vornix_status vornix_cad_get_tag_system(const vornix_cad* cad, vornix_tag_system** system);

/* The entities, in the order in which they were attached. */
VORNIX_API vornix_status vornix_cad_get_face_count(const vornix_cad* cad, int32_t* count);
VORNIX_API vornix_status vornix_cad_get_face(const vornix_cad* cad, int32_t index, vornix_cad_face** face);
VORNIX_API vornix_status vornix_cad_get_wire_count(const vornix_cad* cad, int32_t* count);
VORNIX_API vornix_status vornix_cad_get_wire(const vornix_cad* cad, int32_t index, vornix_cad_wire** wire);
VORNIX_API vornix_status vornix_cad_get_polygonal_face_count(const vornix_cad* cad, int32_t* count);
VORNIX_API vornix_status vornix_cad_get_polygonal_face(const vornix_cad* cad, int32_t index,
                                                       vornix_cad_polygonal_face** face);
/* The vertex of a point id; null, with VORNIX_OK, when it has none. */
VORNIX_API vornix_status vornix_cad_get_vertex(const vornix_cad* cad, int32_t id, vornix_cad_vertex** vertex);

/* Whether any face, edge, wire or point has a discrete definition. */
VORNIX_API vornix_status vornix_cad_has_discrete_definition(const vornix_cad* cad, int32_t* flag);
/* Completes a model that is meshed without preprocessing: samples the edges that have no support vertices, and numbers
 * the uv extremities left at 0 (the same point id at the same uv gives the same number). The mesher calls it. */
VORNIX_API vornix_status vornix_cad_prepare_for_meshing(vornix_cad* cad);

/* ---- Faces ---- */

/* A face on the given surface, which must not be null. The user data stays the caller's unless a delete function is
 * set. */
VORNIX_API vornix_cad_face* vornix_cad_face_new(vornix_cad* cad, int32_t id, vornix_surface_fn surface,
                                                void* user_data);
/* A detached face with the geometry and attributes of `source`, but no edges or points. */
VORNIX_API vornix_cad_face* vornix_cad_face_new_copy(const vornix_cad_face* source);
/* The same, reparametrised by new uv = scale * old uv + shift. */
VORNIX_API vornix_cad_face* vornix_cad_face_new_pafftrans(const vornix_cad_face* source, int32_t id,
                                                          const double scale[2], const double shift[2]);
/* The same handle, with one more reference. */
VORNIX_API vornix_cad_face* vornix_cad_face_clone(vornix_cad_face* face);
/* Appends a detached face to the model, which takes the caller's reference on success. */
VORNIX_API vornix_status vornix_cad_face_attach(vornix_cad_face* face, vornix_cad* cad);
/* Drops one reference. */
VORNIX_API void vornix_cad_face_delete(vornix_cad_face* face);
/* Has the face release its user data when its last reference goes; null cancels that. */
VORNIX_API vornix_status vornix_cad_face_set_delete_function(vornix_cad_face* face, vornix_delete_fn function);
/* Has copies own a clone of the user data instead of borrowing it. */
VORNIX_API vornix_status vornix_cad_face_set_clone_function(vornix_cad_face* face, vornix_clone_fn function);

/* Identifiers: see the top of this file. */
VORNIX_API vornix_status vornix_cad_face_set_id(vornix_cad_face* face, int32_t id);
VORNIX_API vornix_status vornix_cad_face_get_id(const vornix_cad_face* face, int32_t* id);
VORNIX_API vornix_status vornix_cad_face_set_uid(vornix_cad_face* face, int32_t uid);
VORNIX_API vornix_status vornix_cad_face_get_uid(const vornix_cad_face* face, int32_t* uid);
VORNIX_API vornix_status vornix_cad_face_set_tag(vornix_cad_face* face, int32_t tag);
VORNIX_API vornix_status vornix_cad_face_get_tag(const vornix_cad_face* face, int32_t* tag);
VORNIX_API vornix_status vornix_cad_face_reset_original_id(vornix_cad_face* face);
VORNIX_API vornix_status vornix_cad_face_add_original_id(vornix_cad_face* face, int32_t id);
VORNIX_API vornix_status vornix_cad_face_get_original_id_count(const vornix_cad_face* face, int32_t* count);
VORNIX_API vornix_status vornix_cad_face_get_original_id(const vornix_cad_face* face, int32_t index, int32_t* id);
/* Whether the face was rebuilt from a mesh rather than from exact geometry. */
VORNIX_API vornix_status vornix_cad_face_set_from_tesselation(vornix_cad_face* face, int32_t flag);
VORNIX_API vornix_status vornix_cad_face_get_from_tesselation(const vornix_cad_face* face, int32_t* flag);
/* Bits of vornix_face_property. A query answers whether any of the given bits is set. */
VORNIX_API vornix_status vornix_cad_face_set_property(vornix_cad_face* face, int32_t property);
VORNIX_API vornix_status vornix_cad_face_unset_property(vornix_cad_face* face, int32_t property);
VORNIX_API vornix_status vornix_cad_face_query_property(const vornix_cad_face* face, int32_t property, int32_t* flag);
/* Forward (the default): elements turn around Su x Sv. Reversed: the other way. */
VORNIX_API vornix_status vornix_cad_face_set_orientation(vornix_cad_face* face, int32_t orientation);
VORNIX_API vornix_status vornix_cad_face_get_orientation(const vornix_cad_face* face, int32_t* orientation);
/* The subdomains on side +1 and on side -1 of the face; they count when positive. */
VORNIX_API vornix_status vornix_cad_face_set_sd_info(vornix_cad_face* face, int32_t first, int32_t second);
VORNIX_API vornix_status vornix_cad_face_get_sd_info(const vornix_cad_face* face, int32_t* first, int32_t* second);

/* The edges and points, in the order in which they were attached. */
VORNIX_API vornix_status vornix_cad_face_get_edge_count(const vornix_cad_face* face, int32_t* count);
VORNIX_API vornix_status vornix_cad_face_get_edge(const vornix_cad_face* face, int32_t index, vornix_cad_edge** edge);
VORNIX_API vornix_status vornix_cad_face_get_point_count(const vornix_cad_face* face, int32_t* count);
VORNIX_API vornix_status vornix_cad_face_get_point(const vornix_cad_face* face, int32_t index,
                                                   vornix_cad_point** point);

/* Evaluates the surface, also outside its parametric range. */
VORNIX_API vornix_status vornix_cad_face_surface(const vornix_cad_face* face, const double uv[2], double* xyz,
                                                 double* su, double* sv, double* suu, double* suv, double* svv);
/* The evaluator and its user data, valid as long as the face. */
VORNIX_API vornix_status vornix_cad_face_get_surf(const vornix_cad_face* face, vornix_surface_fn* surface,
                                                  void** user_data);

/* The domain of the surface, as {min, max} per direction; infinite by default. Null bounds reset a direction. A pole
 * must lie on a side of the range. */
VORNIX_API vornix_status vornix_cad_face_set_surface_parametric_range(vornix_cad_face* face, const double* u_range,
                                                                      const double* v_range);
VORNIX_API vornix_status vornix_cad_face_get_surface_parametric_range(const vornix_cad_face* face, double u_range[2],
                                                                      double v_range[2]);
VORNIX_API vornix_status vornix_cad_face_has_surface_parametric_range(const vornix_cad_face* face, int32_t* flag);
/* Clamps uv into the range, in place, and tells whether that moved it. */
VORNIX_API vornix_status vornix_cad_face_check_point_parametric_range(const vornix_cad_face* face, double uv[2],
                                                                      int32_t* moved);
/* Whether uv lies outside the boundary by more than the tolerance. Tests the range when the edges have no supports. */
VORNIX_API vornix_status vornix_cad_face_check_uv(const vornix_cad_face* face, const double uv[2], double tolerance,
                                                  int32_t* outside);

/* Whether the surface repeats in each direction, and with what period. */
VORNIX_API vornix_status vornix_cad_face_set_surface_periodicity(vornix_cad_face* face, int32_t u_periodic,
                                                                 int32_t v_periodic, double u_period, double v_period);
VORNIX_API vornix_status vornix_cad_face_get_surface_periodicity(const vornix_cad_face* face, int32_t* u_periodic,
                                                                 int32_t* v_periodic, double* u_period,
                                                                 double* v_period);
/* Whether the periodicity was declared, even as "periodic in neither direction". */
VORNIX_API vornix_status vornix_cad_face_has_surface_periodicity(const vornix_cad_face* face, int32_t* flag);

/* Follows copies, reparametrisations and translators back to the host's face, which is lent. `extra` is the
 * translator's, else 0. */
VORNIX_API vornix_status vornix_cad_face_get_original_geometry(const vornix_cad_face* face, const double uv[2],
                                                               vornix_cad_face** original, double original_uv[2],
                                                               int32_t* extra);
/* A null translator removes it. */
VORNIX_API vornix_status vornix_cad_face_set_original_geometry_translator(vornix_cad_face* face,
                                                                          vornix_translator_fn translator);

/* The host's own triangulation of the face, a last resort where the face is removed or cannot be meshed. A null
 * tessellator removes it. */
VORNIX_API vornix_status vornix_cad_face_set_tessellator(vornix_cad_face* face, vornix_tessellator_fn tessellator,
                                                         void* user_data);
VORNIX_API vornix_status vornix_cad_face_get_tessellator(const vornix_cad_face* face,
                                                         vornix_tessellator_fn* tessellator, void** user_data);
VORNIX_API vornix_status vornix_cad_face_has_tessellator(const vornix_cad_face* face, int32_t* flag);

/* Defines the face by a mesh, with an optional twin in uv. Both stay the caller's and must outlive their use. A null
 * mesh removes the definition, and then the twin must be null too. */
VORNIX_API vornix_status vornix_cad_face_set_discrete_definition(vornix_cad_face* face, vornix_mesh* uv_mesh,
                                                                 vornix_mesh* mesh);
VORNIX_API vornix_status vornix_cad_face_get_discrete_definition(const vornix_cad_face* face, vornix_mesh** uv_mesh,
                                                                 vornix_mesh** mesh);
VORNIX_API vornix_status vornix_cad_face_has_discrete_definition(const vornix_cad_face* face, int32_t* flag);
/* The numbers by which the host knows each vertex and triangle of that mesh; either array may be null. */
VORNIX_API vornix_status vornix_cad_face_discrete_set_geometry_mapping(vornix_cad_face* face, const int32_t* vertices,
                                                                       const int32_t* triangles);
VORNIX_API vornix_status vornix_cad_face_discrete_get_geometry_mapping(const vornix_cad_face* face,
                                                                       const int32_t** vertices,
                                                                       const int32_t** triangles);
/* An imposed face goes into the result as it is, without being meshed. */
VORNIX_API vornix_status vornix_cad_face_impose_discrete_geometry(vornix_cad_face* face);
VORNIX_API vornix_status vornix_cad_face_geometry_is_imposed(const vornix_cad_face* face, int32_t* flag);

/* ---- Edges ---- */

/* An edge along a uv curve, which must not be null, over a finite range. The user data stays the caller's. */
VORNIX_API vornix_cad_edge* vornix_cad_edge_new(vornix_cad_face* face, int32_t id, double tmin, double tmax,
                                                vornix_curve_fn curve, void* user_data);
/* A polyline through at least two points, parametrised by its uv length from 0. The points are its support vertices,
 * and its 3D curve interpolates `xyz`. */
VORNIX_API vornix_cad_edge* vornix_cad_edge_new_newton1(vornix_cad_face* face, int32_t id, int32_t count,
                                                        const double* uv, const double* xyz);
/* The same, with the edge (or null) on which each point lies and its parameter there, for original geometry. The new
 * edge holds a reference to each source; the caller keeps its own. */
VORNIX_API vornix_cad_edge* vornix_cad_edge_new_newton1_with_ea(vornix_cad_face* face, int32_t id, int32_t count,
                                                                const double* uv, const double* xyz,
                                                                vornix_cad_edge* const* sources,
                                                                const double* source_parameters);
/* A straight uv segment, parametrised by its length from 0, without 3D curve or support vertices. */
VORNIX_API vornix_cad_edge* vornix_cad_edge_new_segment(vornix_cad_face* face, int32_t id, const double first_uv[2],
                                                        const double last_uv[2]);
/* A detached edge with the geometry and attributes of `source`. */
VORNIX_API vornix_cad_edge* vornix_cad_edge_new_copy(const vornix_cad_edge* source);
/* The same for a face made by vornix_cad_face_new_pafftrans, with the same t. It lies on `face` but is not attached to
 * it: the result is the caller's. */
VORNIX_API vornix_cad_edge* vornix_cad_edge_new_afftrans(vornix_cad_face* face, const vornix_cad_edge* source,
                                                         int32_t id, const double scale[2], const double shift[2]);
/* The same handle, with one more reference. */
VORNIX_API vornix_cad_edge* vornix_cad_edge_clone(vornix_cad_edge* edge);
/* Appends a detached edge to the face, which takes the caller's reference on success. */
VORNIX_API vornix_status vornix_cad_edge_attach(vornix_cad_edge* edge, vornix_cad_face* face);
/* Drops one reference. */
VORNIX_API void vornix_cad_edge_delete(vornix_cad_edge* edge);
/* The face on which the edge lies, or null. */
VORNIX_API vornix_status vornix_cad_edge_get_face(const vornix_cad_edge* edge, vornix_cad_face** face);

/* Identifiers: see the top of this file. */
VORNIX_API vornix_status vornix_cad_edge_set_id(vornix_cad_edge* edge, int32_t id);
VORNIX_API vornix_status vornix_cad_edge_get_id(const vornix_cad_edge* edge, int32_t* id);
VORNIX_API vornix_status vornix_cad_edge_set_uid(vornix_cad_edge* edge, int32_t uid);
VORNIX_API vornix_status vornix_cad_edge_get_uid(const vornix_cad_edge* edge, int32_t* uid);
VORNIX_API vornix_status vornix_cad_edge_set_tag(vornix_cad_edge* edge, int32_t tag);
VORNIX_API vornix_status vornix_cad_edge_get_tag(const vornix_cad_edge* edge, int32_t* tag);
VORNIX_API vornix_status vornix_cad_edge_set_sid(vornix_cad_edge* edge, int32_t sid);
VORNIX_API vornix_status vornix_cad_edge_get_sid(const vornix_cad_edge* edge, int32_t* sid);
VORNIX_API vornix_status vornix_cad_edge_set_lsid(vornix_cad_edge* edge, int32_t lsid);
VORNIX_API vornix_status vornix_cad_edge_get_lsid(const vornix_cad_edge* edge, int32_t* lsid);
VORNIX_API vornix_status vornix_cad_edge_reset_original_id(vornix_cad_edge* edge);
VORNIX_API vornix_status vornix_cad_edge_add_original_id(vornix_cad_edge* edge, int32_t id);
VORNIX_API vornix_status vornix_cad_edge_get_original_id_count(const vornix_cad_edge* edge, int32_t* count);
VORNIX_API vornix_status vornix_cad_edge_get_original_id(const vornix_cad_edge* edge, int32_t index, int32_t* id);
/* Whether the edge was rebuilt from a mesh rather than from exact geometry. */
VORNIX_API vornix_status vornix_cad_edge_set_from_tesselation(vornix_cad_edge* edge, int32_t flag);
VORNIX_API vornix_status vornix_cad_edge_get_from_tesselation(const vornix_cad_edge* edge, int32_t* flag);
/* Bits of vornix_edge_property. A query answers whether any of the given bits is set. */
VORNIX_API vornix_status vornix_cad_edge_set_property(vornix_cad_edge* edge, int32_t property);
VORNIX_API vornix_status vornix_cad_edge_unset_property(vornix_cad_edge* edge, int32_t property);
VORNIX_API vornix_status vornix_cad_edge_query_property(const vornix_cad_edge* edge, int32_t property, int32_t* flag);

/* The point ids at the lowest and at the highest t. */
VORNIX_API vornix_status vornix_cad_edge_set_extremities(vornix_cad_edge* edge, int32_t first, int32_t last);
VORNIX_API vornix_status vornix_cad_edge_get_extremities(const vornix_cad_edge* edge, int32_t* first, int32_t* last);
/* The tags of the mesh vertices made at the two ends. */
VORNIX_API vornix_status vornix_cad_edge_set_extremities_tag(vornix_cad_edge* edge, int32_t first, int32_t last);
VORNIX_API vornix_status vornix_cad_edge_get_extremities_tag(const vornix_cad_edge* edge, int32_t* first,
                                                             int32_t* last);
/* Whether each end must stay in the mesh. */
VORNIX_API vornix_status vornix_cad_edge_set_extremities_required_property(vornix_cad_edge* edge, int32_t first,
                                                                           int32_t last);
VORNIX_API vornix_status vornix_cad_edge_get_extremities_required_property(const vornix_cad_edge* edge, int32_t* first,
                                                                           int32_t* last);
/* Whether each end is a corner of the mesh. */
VORNIX_API vornix_status vornix_cad_edge_set_extremities_corner_property(vornix_cad_edge* edge, int32_t first,
                                                                         int32_t last);
VORNIX_API vornix_status vornix_cad_edge_get_extremities_corner_property(const vornix_cad_edge* edge, int32_t* first,
                                                                         int32_t* last);
/* Whether each end comes from cutting a curve rather than from the model. */
VORNIX_API vornix_status vornix_cad_edge_set_extremities_artificial_property(vornix_cad_edge* edge, int32_t first,
                                                                             int32_t last);
VORNIX_API vornix_status vornix_cad_edge_get_extremities_artificial_property(const vornix_cad_edge* edge,
                                                                             int32_t* first, int32_t* last);
/* The corner ids within the face: loops close through equal ones, and they differ across a seam and along a pole. */
VORNIX_API vornix_status vornix_cad_edge_set_uv_extremities(vornix_cad_edge* edge, int32_t first, int32_t last);
VORNIX_API vornix_status vornix_cad_edge_get_uv_extremities(const vornix_cad_edge* edge, int32_t* first, int32_t* last);

/* Forward when the face lies on the left of increasing t in uv; unknown (0) by default. Other values are refused. */
VORNIX_API vornix_status vornix_cad_edge_set_orientation(vornix_cad_edge* edge, int32_t orientation);
VORNIX_API vornix_status vornix_cad_edge_get_orientation(const vornix_cad_edge* edge, int32_t* orientation);
/* Uses of one id with equal values run the same way in 3D. When unset, it is derived from extremities or tangents. */
VORNIX_API vornix_status vornix_cad_edge_set_coorientation(vornix_cad_edge* edge, int32_t coorientation);
VORNIX_API vornix_status vornix_cad_edge_get_coorientation(const vornix_cad_edge* edge, int32_t* coorientation);
/* Whether the edge is a pole: a single point in 3D. */
VORNIX_API vornix_status vornix_cad_edge_set_degenerated(vornix_cad_edge* edge, int32_t flag);
VORNIX_API vornix_status vornix_cad_edge_get_degenerated(const vornix_cad_edge* edge, int32_t* flag);
/* A vornix_edge_wdef; by default the uv curve is trusted. */
VORNIX_API vornix_status vornix_cad_edge_set_wdef(vornix_cad_edge* edge, int32_t wdef);
VORNIX_API vornix_status vornix_cad_edge_get_wdef(const vornix_cad_edge* edge, int32_t* wdef);

/* Evaluates the uv curve and its derivatives. Polylines clamp t to their ends. */
VORNIX_API vornix_status vornix_cad_edge_curve(const vornix_cad_edge* edge, double t, double* uv,
                                               double* first_derivative, double* second_derivative);
/* The range of t. Setting it leaves the support vertices alone. */
VORNIX_API vornix_status vornix_cad_edge_set_range(vornix_cad_edge* edge, double tmin, double tmax);
VORNIX_API vornix_status vornix_cad_edge_get_range(const vornix_cad_edge* edge, double* tmin, double* tmax);

/* The optional 3D curve, which gives all the uses of an id the same points. A null function means none; evaluating an
 * absent curve fails. */
VORNIX_API vornix_status vornix_cad_edge_set_curve3d(vornix_cad_edge* edge, vornix_curve3d_fn curve, void* user_data);
VORNIX_API vornix_status vornix_cad_edge_get_curve3d(const vornix_cad_edge* edge, vornix_curve3d_fn* curve,
                                                     void** user_data);
VORNIX_API vornix_status vornix_cad_edge_has_curve3d(const vornix_cad_edge* edge, int32_t* flag);
VORNIX_API vornix_status vornix_cad_edge_curve3d(const vornix_cad_edge* edge, double t, double xyz[3]);

/* The polyline on which the edge is measured and its vertices placed: t, which never decreases, uv pairs and xyz
 * triples, all finite. A count of 0 means none. The points of a polyline edge cannot be replaced. */
VORNIX_API vornix_status vornix_cad_edge_set_support_vertices(vornix_cad_edge* edge, int32_t count, const double* t,
                                                              const double* uv, const double* xyz);
VORNIX_API vornix_status vornix_cad_edge_get_support_vertices(const vornix_cad_edge* edge, int32_t* count,
                                                              const double** t, const double** uv, const double** xyz);

/* Follows copies, reparametrisations and polyline sources back to the host's edge, and gives that edge's parameter and
 * range. The original is null where a polyline has no source. */
VORNIX_API vornix_status vornix_cad_edge_get_original_geometry(const vornix_cad_edge* edge, double t,
                                                               vornix_cad_edge** original, double* original_t,
                                                               double* original_tmin, double* original_tmax);

/* Defines the edge by vertex numbers in the mesh that defines its face. */
VORNIX_API vornix_status vornix_cad_edge_set_discrete_definition(vornix_cad_edge* edge, int32_t count,
                                                                 const int32_t* vertices);
VORNIX_API vornix_status vornix_cad_edge_get_discrete_definition(const vornix_cad_edge* edge, int32_t* count,
                                                                 const int32_t** vertices);
VORNIX_API vornix_status vornix_cad_edge_has_discrete_definition(const vornix_cad_edge* edge, int32_t* flag);

/* ---- Wires ---- */

/* A wire along a 3D curve, which is sampled at once: null if that fails. The user data stays the caller's. */
VORNIX_API vornix_cad_wire* vornix_cad_wire_new(vornix_cad* cad, int32_t id, double tmin, double tmax,
                                                vornix_curve_fn curve, void* user_data);
/* A polyline through at least two points, parametrised by its length from 0. */
VORNIX_API vornix_cad_wire* vornix_cad_wire_new_newton1(vornix_cad* cad, int32_t id, int32_t count, const double* xyz);
/* A detached wire with the geometry and attributes of `source`. */
VORNIX_API vornix_cad_wire* vornix_cad_wire_new_copy(const vornix_cad_wire* source);
/* The same handle, with one more reference. */
VORNIX_API vornix_cad_wire* vornix_cad_wire_clone(vornix_cad_wire* wire);
/* Appends a detached wire to the model, which takes the caller's reference on success. */
VORNIX_API vornix_status vornix_cad_wire_attach(vornix_cad_wire* wire, vornix_cad* cad);
/* Drops one reference. */
VORNIX_API void vornix_cad_wire_delete(vornix_cad_wire* wire);

/* Identifiers: see the top of this file. */
VORNIX_API vornix_status vornix_cad_wire_set_id(vornix_cad_wire* wire, int32_t id);
VORNIX_API vornix_status vornix_cad_wire_get_id(const vornix_cad_wire* wire, int32_t* id);
VORNIX_API vornix_status vornix_cad_wire_set_uid(vornix_cad_wire* wire, int32_t uid);
VORNIX_API vornix_status vornix_cad_wire_get_uid(const vornix_cad_wire* wire, int32_t* uid);
VORNIX_API vornix_status vornix_cad_wire_set_tag(vornix_cad_wire* wire, int32_t tag);
VORNIX_API vornix_status vornix_cad_wire_get_tag(const vornix_cad_wire* wire, int32_t* tag);
VORNIX_API vornix_status vornix_cad_wire_set_sid(vornix_cad_wire* wire, int32_t sid);
VORNIX_API vornix_status vornix_cad_wire_get_sid(const vornix_cad_wire* wire, int32_t* sid);
VORNIX_API vornix_status vornix_cad_wire_reset_original_id(vornix_cad_wire* wire);
VORNIX_API vornix_status vornix_cad_wire_add_original_id(vornix_cad_wire* wire, int32_t id);
VORNIX_API vornix_status vornix_cad_wire_get_original_id_count(const vornix_cad_wire* wire, int32_t* count);
VORNIX_API vornix_status vornix_cad_wire_get_original_id(const vornix_cad_wire* wire, int32_t index, int32_t* id);
/* Whether the wire was rebuilt from a mesh rather than from exact geometry. */
VORNIX_API vornix_status vornix_cad_wire_set_from_tesselation(vornix_cad_wire* wire, int32_t flag);
VORNIX_API vornix_status vornix_cad_wire_get_from_tesselation(const vornix_cad_wire* wire, int32_t* flag);

/* The point ids at the lowest and at the highest t. */
VORNIX_API vornix_status vornix_cad_wire_set_extremities(vornix_cad_wire* wire, int32_t first, int32_t last);
VORNIX_API vornix_status vornix_cad_wire_get_extremities(const vornix_cad_wire* wire, int32_t* first, int32_t* last);
/* The tags of the mesh vertices made at the two ends. */
VORNIX_API vornix_status vornix_cad_wire_set_extremities_tag(vornix_cad_wire* wire, int32_t first, int32_t last);
VORNIX_API vornix_status vornix_cad_wire_get_extremities_tag(const vornix_cad_wire* wire, int32_t* first,
                                                             int32_t* last);
/* Whether each end must stay in the mesh. */
VORNIX_API vornix_status vornix_cad_wire_set_extremities_required_property(vornix_cad_wire* wire, int32_t first,
                                                                           int32_t last);
VORNIX_API vornix_status vornix_cad_wire_get_extremities_required_property(const vornix_cad_wire* wire, int32_t* first,
                                                                           int32_t* last);
/* Whether each end is a corner of the mesh. */
VORNIX_API vornix_status vornix_cad_wire_set_extremities_corner_property(vornix_cad_wire* wire, int32_t first,
                                                                         int32_t last);
VORNIX_API vornix_status vornix_cad_wire_get_extremities_corner_property(const vornix_cad_wire* wire, int32_t* first,
                                                                         int32_t* last);
/* Whether each end comes from cutting a curve rather than from the model. */
VORNIX_API vornix_status vornix_cad_wire_set_extremities_artificial_property(vornix_cad_wire* wire, int32_t first,
                                                                             int32_t last);
VORNIX_API vornix_status vornix_cad_wire_get_extremities_artificial_property(const vornix_cad_wire* wire,
                                                                             int32_t* first, int32_t* last);

/* Evaluates the curve and its derivatives. Polylines clamp t to their ends. */
VORNIX_API vornix_status vornix_cad_wire_curve(const vornix_cad_wire* wire, double t, double* xyz,
                                               double* first_derivative, double* second_derivative);
VORNIX_API vornix_status vornix_cad_wire_get_range(const vornix_cad_wire* wire, double* tmin, double* tmax);
/* The polyline on which the wire is measured and its vertices placed: t, which never decreases, and xyz triples. */
VORNIX_API vornix_status vornix_cad_wire_get_support_vertices(const vornix_cad_wire* wire, int32_t* count,
                                                              const double** t, const double** xyz);
/* Follows copies back to the host's wire, and gives that wire's parameter and range. */
VORNIX_API vornix_status vornix_cad_wire_get_original_geometry(const vornix_cad_wire* wire, double t,
                                                               vornix_cad_wire** original, double* original_t,
                                                               double* original_tmin, double* original_tmax);

/* Defines the wire by a mesh whose edges are in order. It stays the caller's and must outlive its use. */
VORNIX_API vornix_status vornix_cad_wire_set_discrete_definition(vornix_cad_wire* wire, vornix_mesh* mesh);
VORNIX_API vornix_status vornix_cad_wire_get_discrete_definition(const vornix_cad_wire* wire, vornix_mesh** mesh);
VORNIX_API vornix_status vornix_cad_wire_has_discrete_definition(const vornix_cad_wire* wire, int32_t* flag);

/* ---- Points ---- */

/* A position where the mesh of the face must have a vertex. It belongs to the face. */
VORNIX_API vornix_cad_point* vornix_cad_point_new(vornix_cad_face* face, int32_t id, const double uv[2]);
VORNIX_API vornix_status vornix_cad_point_get_uv(const vornix_cad_point* point, double uv[2]);
VORNIX_API vornix_status vornix_cad_point_set_id(vornix_cad_point* point, int32_t id);
VORNIX_API vornix_status vornix_cad_point_get_id(const vornix_cad_point* point, int32_t* id);
VORNIX_API vornix_status vornix_cad_point_set_tag(vornix_cad_point* point, int32_t tag);
VORNIX_API vornix_status vornix_cad_point_get_tag(const vornix_cad_point* point, int32_t* tag);
/* Whether the point is a corner of the mesh. */
VORNIX_API vornix_status vornix_cad_point_set_corner_property(vornix_cad_point* point, int32_t corner);
VORNIX_API vornix_status vornix_cad_point_get_corner_property(const vornix_cad_point* point, int32_t* corner);
/* The point's vertex number in the mesh that defines its face, 0 for none. */
VORNIX_API vornix_status vornix_cad_point_set_discrete_definition(vornix_cad_point* point, int32_t vertex);
VORNIX_API vornix_status vornix_cad_point_get_discrete_definition(const vornix_cad_point* point, int32_t* vertex);

/* ---- Vertices ---- */

/* The 3D position of a point id. It belongs to the model; a known id returns its existing vertex unchanged. */
VORNIX_API vornix_cad_vertex* vornix_cad_vertex_new(vornix_cad* cad, int32_t id, const double xyz[3]);
VORNIX_API vornix_status vornix_cad_vertex_get_id(const vornix_cad_vertex* vertex, int32_t* id);
VORNIX_API vornix_status vornix_cad_vertex_get_coordinates(const vornix_cad_vertex* vertex, double xyz[3]);
VORNIX_API vornix_status vornix_cad_vertex_set_uid(vornix_cad_vertex* vertex, int32_t uid);
VORNIX_API vornix_status vornix_cad_vertex_get_uid(const vornix_cad_vertex* vertex, int32_t* uid);
/* A vertex is its own original. */
VORNIX_API vornix_status vornix_cad_vertex_get_original_geometry(const vornix_cad_vertex* vertex,
                                                                 vornix_cad_vertex** original);

/* ---- Polygonal faces ---- */

/* A triangle or quadrangle that goes into the result as it is. It belongs to the model. Its corners meet the rest of
 * the model by their point ids, which must therefore differ: the mesher refuses a face with two corners on one id. */
VORNIX_API vornix_cad_polygonal_face* vornix_cad_polygonal_face_new(vornix_cad* cad, int32_t id, int32_t side_count,
                                                                    const double* xyz);
VORNIX_API vornix_status vornix_cad_polygonal_face_get_id(const vornix_cad_polygonal_face* face, int32_t* id);
VORNIX_API vornix_status vornix_cad_polygonal_face_get_side_count(const vornix_cad_polygonal_face* face,
                                                                  int32_t* count);
VORNIX_API vornix_status vornix_cad_polygonal_face_get_points_coordinates(const vornix_cad_polygonal_face* face,
                                                                          const double** xyz);
VORNIX_API vornix_status vornix_cad_polygonal_face_set_tag(vornix_cad_polygonal_face* face, int32_t tag);
VORNIX_API vornix_status vornix_cad_polygonal_face_get_tag(const vornix_cad_polygonal_face* face, int32_t* tag);
/* One value per corner or per side, 0 by default. Side k runs from corner k to the next. */
VORNIX_API vornix_status vornix_cad_polygonal_face_set_points_ids(vornix_cad_polygonal_face* face,
                                                                  const int32_t* values);
VORNIX_API vornix_status vornix_cad_polygonal_face_get_points_ids(const vornix_cad_polygonal_face* face,
                                                                  const int32_t** values);
VORNIX_API vornix_status vornix_cad_polygonal_face_set_points_tags(vornix_cad_polygonal_face* face,
                                                                   const int32_t* values);
VORNIX_API vornix_status vornix_cad_polygonal_face_get_points_tags(const vornix_cad_polygonal_face* face,
                                                                   const int32_t** values);
VORNIX_API vornix_status vornix_cad_polygonal_face_set_points_required_properties(vornix_cad_polygonal_face* face,
                                                                                  const int32_t* values);
VORNIX_API vornix_status vornix_cad_polygonal_face_get_points_required_properties(const vornix_cad_polygonal_face* face,
                                                                                  const int32_t** values);
VORNIX_API vornix_status vornix_cad_polygonal_face_set_points_corner_properties(vornix_cad_polygonal_face* face,
                                                                                const int32_t* values);
VORNIX_API vornix_status vornix_cad_polygonal_face_get_points_corner_properties(const vornix_cad_polygonal_face* face,
                                                                                const int32_t** values);
VORNIX_API vornix_status vornix_cad_polygonal_face_set_edges_ids(vornix_cad_polygonal_face* face,
                                                                 const int32_t* values);
VORNIX_API vornix_status vornix_cad_polygonal_face_get_edges_ids(const vornix_cad_polygonal_face* face,
                                                                 const int32_t** values);
VORNIX_API vornix_status vornix_cad_polygonal_face_set_edges_tags(vornix_cad_polygonal_face* face,
                                                                  const int32_t* values);
VORNIX_API vornix_status vornix_cad_polygonal_face_get_edges_tags(const vornix_cad_polygonal_face* face,
                                                                  const int32_t** values);
VORNIX_API vornix_status vornix_cad_polygonal_face_set_edges_required_properties(vornix_cad_polygonal_face* face,
                                                                                 const int32_t* values);
VORNIX_API vornix_status vornix_cad_polygonal_face_get_edges_required_properties(const vornix_cad_polygonal_face* face,
                                                                                 const int32_t** values);

/* ---- Periodic pairs: read by the mesher, dropped by preprocessing ---- */

/* Each pair is added once, by ids, and is then visible from both of its sides. */
VORNIX_API vornix_status vornix_cad_add_face_periodicity(vornix_cad* cad, int32_t face_a, int32_t face_b);
VORNIX_API vornix_status vornix_cad_add_edge_periodicity(vornix_cad* cad, int32_t face_a, int32_t edge_a,
                                                         int32_t face_b, int32_t edge_b, int32_t orientation);
VORNIX_API vornix_status vornix_cad_add_point_periodicity(vornix_cad* cad, int32_t edge_a, int32_t point_a,
                                                          int32_t edge_b, int32_t point_b);
/* The pairs in which the entity `id` takes part; none for an unknown id. */
VORNIX_API vornix_status vornix_cad_get_face_id_periodicity_count(const vornix_cad* cad, int32_t id, int32_t* count);
VORNIX_API vornix_status vornix_cad_get_face_id_periodicity(const vornix_cad* cad, int32_t id, int32_t index,
                                                            int32_t* other_face);
VORNIX_API vornix_status vornix_cad_get_edge_id_periodicity_count(const vornix_cad* cad, int32_t id, int32_t* count);
VORNIX_API vornix_status vornix_cad_get_edge_id_periodicity(const vornix_cad* cad, int32_t id, int32_t index,
                                                            int32_t* own_face, int32_t* other_face, int32_t* other_edge,
                                                            int32_t* orientation);
VORNIX_API vornix_status vornix_cad_get_point_id_periodicity_count(const vornix_cad* cad, int32_t id, int32_t* count);
VORNIX_API vornix_status vornix_cad_get_point_id_periodicity(const vornix_cad* cad, int32_t id, int32_t index,
                                                             int32_t* own_edge, int32_t* other_edge,
                                                             int32_t* other_point);

/* ---- Periodicity declarations: read by preprocessing, which turns them into pairs ---- */

/* The entities with the ids `second` are the image of those with the ids `first`. The transformation may be null. The
 * getters fill two buffers made by vornix_cad_calloc_generic_buffer. */
VORNIX_API vornix_status vornix_cad_add_face_multiple_periodicity_with_transformation_function(
    vornix_cad* cad, const int32_t* first, int32_t first_count, const int32_t* second, int32_t second_count,
    vornix_transformation_fn transformation, void* user_data);
VORNIX_API vornix_status vornix_cad_get_face_multiple_periodicity_count(const vornix_cad* cad, int32_t* count);
VORNIX_API vornix_status vornix_cad_get_face_multiple_periodicity(const vornix_cad* cad, int32_t index, int32_t* first,
                                                                  int32_t* first_count, int32_t* second,
                                                                  int32_t* second_count,
                                                                  vornix_transformation_fn* transformation,
                                                                  void** user_data);
VORNIX_API vornix_status vornix_cad_add_edge_multiple_periodicity_with_transformation_function(
    vornix_cad* cad, const int32_t* first, int32_t first_count, const int32_t* second, int32_t second_count,
    vornix_transformation_fn transformation, void* user_data);
VORNIX_API vornix_status vornix_cad_get_edge_multiple_periodicity_count(const vornix_cad* cad, int32_t* count);
VORNIX_API vornix_status vornix_cad_get_edge_multiple_periodicity(const vornix_cad* cad, int32_t index, int32_t* first,
                                                                  int32_t* first_count, int32_t* second,
                                                                  int32_t* second_count,
                                                                  vornix_transformation_fn* transformation,
                                                                  void** user_data);
/* A zeroed buffer that fits the longest list declared so far, and its release. */
VORNIX_API int32_t* vornix_cad_calloc_generic_buffer(const vornix_cad* cad);
VORNIX_API void vornix_cad_free_generic_buffer(void* buffer);

VORNIX_END_DECLS
