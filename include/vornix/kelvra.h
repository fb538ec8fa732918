/* Vornix Kelvra: conforming surface meshes from CAD models.
 *
 * A host builds a CAD with the core library, opens a session on the same context, sets options and
 * inputs, calls vornix_kelvra_compute_mesh and borrows the result:
 *
 *   vornix_kelvra_session* session = vornix_kelvra_session_new(context);
 *   vornix_kelvra_set_param(session, "global_physical_size", "0.05r");  (the size of the elements)
 *   vornix_kelvra_set_cad(session, cad);
 *   if (vornix_kelvra_compute_mesh(session) >= VORNIX_OK) vornix_kelvra_get_mesh(session, &mesh);
 *
 * Unless a function says otherwise:
 *   - it returns VORNIX_OK, VORNIX_ERROR for a bad argument, a refused value, a call in the wrong state or a
 *     failed step, or VORNIX_NO_MEMORY; a failing host callback is reported by message, and its own status
 *     is not passed up, except a size map's where docs/hosts.md says so; the queries of a result say
 *     below what they answer without one;
 *   - no pointer may be null, except user data: unlike the core library's getters (vornix/core.h), these
 *     functions do not accept null outputs;
 *   - entities and list items are numbered from 1;
 *   - inputs stay the host's, and must outlive the session's use of them.
 *
 * A session is used by one thread at a time. Different sessions are independent.
 */
#pragma once

#include <stdint.h>

#include "vornix/core.h"

VORNIX_BEGIN_DECLS

typedef struct kelvra_session vornix_kelvra_session;

/* The CAD preprocessing engine of a session. */
typedef struct dravel_session vornix_dravel_session;

/* Runs on a worker thread. Its status is ignored. */
typedef vornix_status (*vornix_thread_fn)(void* user_data);

/* Version ------------------------------------------------------------------------------------- */

/* "major.minor.patch", in static storage. */
VORNIX_API const char* vornix_kelvra_get_version_string(void);
VORNIX_API int32_t vornix_kelvra_get_version_major(void);
VORNIX_API int32_t vornix_kelvra_get_version_minor(void);
VORNIX_API int32_t vornix_kelvra_get_version_patch(void);

/* Session ------------------------------------------------------------------------------------- */

/* Opens a session, which starts with the context's callbacks and banner level, and sends the start
 * banner. Deleting the context deletes the session. Null on failure. */
VORNIX_API vornix_kelvra_session* vornix_kelvra_session_new(vornix_context* context);

/* Sends the end banner and deletes the session with all it made, the result mesh included. Accepts
 * null. */
VORNIX_API void vornix_kelvra_session_delete(vornix_kelvra_session* session);

/* A level below 1 silences the end banner. */
VORNIX_API vornix_status vornix_kelvra_session_set_banner(vornix_kelvra_session* session, int32_t level);

/* Callbacks ----------------------------------------------------------------------------------- */

/* Receives progress, warnings and errors, also from worker threads. Plain texts have number 0,
 * and a few failure texts -1 (docs/messages.md lists them); other numbers are 3000000 plus a code,
 * negated for errors. Progress is number 3009001, with the percentage as real data. A null
 * callback restores the context's. */
VORNIX_API vornix_status vornix_kelvra_set_message_callback(vornix_kelvra_session* session, vornix_message_fn callback,
                                                            void* user_data);

/* Polled during a run: setting its flag ends the run with VORNIX_ERROR and no mesh, at whichever
 * stage it is. A null callback restores the context's. */
VORNIX_API vornix_status vornix_kelvra_set_interrupt_callback(vornix_kelvra_session* session,
                                                              vornix_interrupt_fn callback, void* user_data);

/* Run as it starts and as it ends by each worker thread that may call the host. A null callback removes the current
 * one. */
VORNIX_API vornix_status vornix_kelvra_set_start_thread_callback(vornix_kelvra_session* session,
                                                                 vornix_thread_fn callback, void* user_data);
VORNIX_API vornix_status vornix_kelvra_set_stop_thread_callback(vornix_kelvra_session* session,
                                                                vornix_thread_fn callback, void* user_data);

/* Options ------------------------------------------------------------------------------------- */

/* Sets an option by name; docs/options.md lists them. Booleans are "yes", "1", "true" or "no", "0",
 * "false". Numbers use a decimal point in every locale. A length that ends in "r" is relative to
 * the diagonal of the model's bounding box. An unknown name or a bad value gives VORNIX_ERROR. */
VORNIX_API vornix_status vornix_kelvra_set_param(vornix_kelvra_session* session, const char* name, const char* value);

/* Writes the value of an option into a buffer of at least 256 bytes. Only the options in bold in
 * docs/options.md can be read back, under their main names. */
VORNIX_API vornix_status vornix_kelvra_get_param(vornix_kelvra_session* session, const char* name, char* buffer);

/* The same for an option of the preprocessing engine. vornix_kelvra_get_param calls it for the
 * names that are not the mesher's. */
VORNIX_API vornix_status vornix_dravel_get_param(vornix_dravel_session* session, const char* name, char* buffer);

/* A zero-filled buffer of 256 bytes, which fits the value of any option whole with its terminator (the
 * longest is a debug_directory of 255 characters: vornix_kelvra_set_param refuses a longer one), or
 * null on failure. The caller frees it with vornix_kelvra_free_generic_buffer, which accepts null. */
VORNIX_API char* vornix_kelvra_calloc_generic_buffer(vornix_kelvra_session* session);
VORNIX_API void vornix_kelvra_free_generic_buffer(char* buffer);

/* Inputs -------------------------------------------------------------------------------------- */

/* The model to mesh: a CAD, or a DCAD (a CAD with imposed discretisations of its edges and wires).
 * A session takes one of the two, once: a second is refused with message -3001070. */
VORNIX_API vornix_status vornix_kelvra_set_cad(vornix_kelvra_session* session, vornix_cad* cad);
VORNIX_API vornix_status vornix_kelvra_set_dcad(vornix_kelvra_session* session, vornix_dcad* dcad);

/* A surface mesh to re-mesh, used when there is no CAD. It can be set once (a second is refused
 * with message -3001070), and must hold edges, triangles or quadrangles. */
VORNIX_API vornix_status vornix_kelvra_set_mesh(vornix_kelvra_session* session, vornix_mesh* mesh);

/* Adds a size map, which replaces an earlier one of its type. The two types of face approximation,
 * with and without ratio, exclude each other. */
VORNIX_API vornix_status vornix_kelvra_set_sizemap(vornix_kelvra_session* session, vornix_sizemap* sizemap);

/* Isotropic sizes on faces, edges and points as bare callbacks. Each replaces the callback of a size
 * map of the same type, and is replaced by a later one. A null function removes the callback. */
VORNIX_API vornix_status vornix_kelvra_set_sizemap_iso_cad_face(vornix_kelvra_session* session,
                                                                vornix_face_size_fn function, void* user_data);
VORNIX_API vornix_status vornix_kelvra_set_sizemap_iso_cad_edge(vornix_kelvra_session* session,
                                                                vornix_curve_size_fn function, void* user_data);
VORNIX_API vornix_status vornix_kelvra_set_sizemap_iso_cad_point(vornix_kelvra_session* session,
                                                                 vornix_size_fn function, void* user_data);

/* The kind of element of each face, used when the option element_generation is "local". */
VORNIX_API vornix_status vornix_kelvra_set_element_generation_map(vornix_kelvra_session* session,
                                                                  vornix_element_generation_map* map);

/* Meshing ------------------------------------------------------------------------------------- */

/* Repairs the model and meshes it. VORNIX_WARNING means that there is a mesh, but that the messages
 * report a defect, such as a face that could not be meshed. Calling it again deletes the previous
 * result mesh, and starts over from the inputs. */
VORNIX_API vornix_status vornix_kelvra_compute_mesh(vornix_kelvra_session* session);

/* With the option updatable_meshing_mode, after a run made with it: installs sizes or metrics given
 * in space or at the vertices of the last result, and deletes that result. The map stays in use until
 * another of its type replaces it; one on vertices is also dropped by the first call after an update.
 * A run made without the option keeps nothing to mesh again from: -1, and the result stays. Without
 * a run to start from (none was made, or the last run or update failed), -1 with message -3001070.
 * After a run with hyperpatches, sizes at vertices are read only where the result kept the faces' own
 * meshes. */
VORNIX_API vornix_status vornix_kelvra_update_sizemap(vornix_kelvra_session* session, vornix_sizemap* sizemap);

/* With the option updatable_meshing_mode: meshes again from the state that the last run left. Without
 * the option at that run, or without a run, -1 with message -3001070. */
VORNIX_API vornix_status vornix_kelvra_update_mesh(vornix_kelvra_session* session);

/* Result --------------------------------------------------------------------------------------
 *
 * There is no result before the first run, after a run that failed, and after vornix_kelvra_update_sizemap
 * until vornix_kelvra_update_mesh has meshed again. Then the vertex location counts, the two size queries
 * and vornix_kelvra_get_triangle_location_on_face take every vertex and triangle for one beyond the last,
 * and answer as they do for those, with VORNIX_OK: a count of 0, a size of 0 or six zeros, `found` 0.
 * Every other query of a result returns VORNIX_ERROR. */

/* Lends the result mesh, which stays the session's: never delete it. Without a result, the mesh is
 * null and the status VORNIX_ERROR. */
VORNIX_API vornix_status vornix_kelvra_get_mesh(vornix_kelvra_session* session, vornix_mesh** mesh);

/* Ends the loan. The mesh argument is not examined. */
VORNIX_API vornix_status vornix_kelvra_regain_mesh(vornix_kelvra_session* session, vornix_mesh* mesh);

/* A map of the size, or with an anisotropic metric of the metric, wanted at each result vertex. It
 * stays the session's, and lives until the next call of this function. */
VORNIX_API vornix_status vornix_kelvra_get_sizemap(vornix_kelvra_session* session, vornix_sizemap** sizemap);

/* The size wanted at a result vertex (the smallest, in an anisotropic run); 0 beyond the last vertex. */
VORNIX_API vornix_status vornix_kelvra_get_vertex_size_iso(vornix_kelvra_session* session, int32_t vertex,
                                                           double* size);

/* The metric wanted at a result vertex, as m11, m12, m22, m13, m23, m33: this is NOT
 * the order of size maps. Six zeros where there is none. */
VORNIX_API vornix_status vornix_kelvra_get_vertex_size_aniso(vornix_kelvra_session* session, int32_t vertex,
                                                             double metric[6]);

/* The triangles and edges of the result that still cross others. */
VORNIX_API vornix_status vornix_kelvra_get_intersecting_face_count(vornix_kelvra_session* session, int32_t* count);
VORNIX_API vornix_status vornix_kelvra_get_intersecting_face(vornix_kelvra_session* session, int32_t i,
                                                             int32_t* triangle);
VORNIX_API vornix_status vornix_kelvra_get_intersecting_edge_count(vornix_kelvra_session* session, int32_t* count);
VORNIX_API vornix_status vornix_kelvra_get_intersecting_edge(vornix_kelvra_session* session, int32_t i, int32_t* edge);

/* Where result vertices lie ---------------------------------------------------------------------
 *
 * The answers name the host's own CAD entities by their uid, whatever preprocessing did to them. A
 * vertex has a list of locations for each kind of entity, and i picks one. The count of a vertex
 * beyond the last one is 0. A session with an input mesh refuses all these queries. */

/* The values of the status outputs below. */
enum {
  VORNIX_KELVRA_LOCATION_APPROXIMATE = 0, /* the vertex is near the entity at these parameters */
  VORNIX_KELVRA_LOCATION_EXACT = 1,       /* the vertex is on the entity at these parameters */
  VORNIX_KELVRA_LOCATION_LOST = 2         /* the vertex has left the entity: no parameters */
};

VORNIX_API vornix_status vornix_kelvra_get_vertex_location_on_vertex_count(vornix_kelvra_session* session,
                                                                           int32_t vertex, int32_t* count);
VORNIX_API vornix_status vornix_kelvra_get_vertex_location_on_vertex(vornix_kelvra_session* session, int32_t vertex,
                                                                     int32_t i, int32_t* uid, int32_t* status);

VORNIX_API vornix_status vornix_kelvra_get_vertex_location_on_edge_count(vornix_kelvra_session* session, int32_t vertex,
                                                                         int32_t* count);
VORNIX_API vornix_status vornix_kelvra_get_vertex_location_on_edge(vornix_kelvra_session* session, int32_t vertex,
                                                                   int32_t i, int32_t* uid, double* t, int32_t* status);

VORNIX_API vornix_status vornix_kelvra_get_vertex_location_on_wire_count(vornix_kelvra_session* session, int32_t vertex,
                                                                         int32_t* count);
VORNIX_API vornix_status vornix_kelvra_get_vertex_location_on_wire(vornix_kelvra_session* session, int32_t vertex,
                                                                   int32_t i, int32_t* uid, double* t, int32_t* status);

VORNIX_API vornix_status vornix_kelvra_get_vertex_location_on_face_count(vornix_kelvra_session* session, int32_t vertex,
                                                                         int32_t* count);
VORNIX_API vornix_status vornix_kelvra_get_vertex_location_on_face(vornix_kelvra_session* session, int32_t vertex,
                                                                   int32_t i, int32_t* uid, double uv[2],
                                                                   int32_t* status);

/* On an edge or wire with a discrete definition: the two vertices of the definition between which
 * the result vertex lies. */
VORNIX_API vornix_status vornix_kelvra_get_vertex_location_on_discrete_edge_count(vornix_kelvra_session* session,
                                                                                  int32_t vertex, int32_t* count);
VORNIX_API vornix_status vornix_kelvra_get_vertex_location_on_discrete_edge(vornix_kelvra_session* session,
                                                                            int32_t vertex, int32_t i, int32_t* uid,
                                                                            int32_t* first, int32_t* second);
VORNIX_API vornix_status vornix_kelvra_get_vertex_location_on_discrete_wire_count(vornix_kelvra_session* session,
                                                                                  int32_t vertex, int32_t* count);
VORNIX_API vornix_status vornix_kelvra_get_vertex_location_on_discrete_wire(vornix_kelvra_session* session,
                                                                            int32_t vertex, int32_t i, int32_t* uid,
                                                                            int32_t* first, int32_t* second);

/* On a face with a discrete definition: the triangle or quadrilateral of the definition that holds
 * the result vertex. */
VORNIX_API vornix_status vornix_kelvra_get_vertex_location_on_discrete_face_count(vornix_kelvra_session* session,
                                                                                  int32_t vertex, int32_t* count);
VORNIX_API vornix_status vornix_kelvra_get_vertex_location_on_discrete_face(vornix_kelvra_session* session,
                                                                            int32_t vertex, int32_t i, int32_t* uid,
                                                                            int32_t* triangle, int32_t* quadrilateral);

/* Where result edges and elements lie -----------------------------------------------------------
 *
 * `found` is 0, and the other outputs are left alone, for an entity that post-processing merged
 * across CAD entities. Handles are lent. */

VORNIX_API vornix_status vornix_kelvra_get_edge_location_on_edge_count(vornix_kelvra_session* session, int32_t edge,
                                                                       int32_t* count);

/* The i-th CAD edge under a result edge: the host's edge with its uid, the edge that was meshed in
 * its place, the hyperpatch that it lies in (0 for none), and the parameters of both ends on the host's
 * edge. A result edge across host edges that preprocessing merged answers with the one under its
 * middle, and with the part of it that it covers. */
VORNIX_API vornix_status vornix_kelvra_get_edge_location_on_edge_extended(
    vornix_kelvra_session* session, int32_t edge, int32_t i, int32_t* uid, vornix_cad_edge** original_edge,
    vornix_cad_edge** meshed_edge, int32_t* hyperpatch_id, int32_t* found, double* t1, double* t2);

/* The host's face under an element, and the uv of the element's corners on it. */
VORNIX_API vornix_status vornix_kelvra_get_triangle_location_on_face(vornix_kelvra_session* session, int32_t triangle,
                                                                     int32_t* found, int32_t* uid, double uv1[2],
                                                                     double uv2[2], double uv3[2]);
VORNIX_API vornix_status vornix_kelvra_get_quadrilateral_location_on_face(vornix_kelvra_session* session,
                                                                          int32_t quadrilateral, int32_t* found,
                                                                          int32_t* uid, double uv1[2], double uv2[2],
                                                                          double uv3[2], double uv4[2]);

/* The same, with the face itself and its hyperpatch (0 for none). */
VORNIX_API vornix_status vornix_kelvra_get_triangle_location_on_face_extended(
    vornix_kelvra_session* session, int32_t triangle, int32_t* uid, vornix_cad_face** face, int32_t* hyperpatch_id,
    int32_t* found, double uv1[2], double uv2[2], double uv3[2]);
VORNIX_API vornix_status vornix_kelvra_get_quadrilateral_location_on_face_extended(
    vornix_kelvra_session* session, int32_t quadrilateral, int32_t* uid, vornix_cad_face** face, int32_t* hyperpatch_id,
    int32_t* found, double uv1[2], double uv2[2], double uv3[2], double uv4[2]);

/* Other names -----------------------------------------------------------------------------------
 *
 * Each does what the function without "data_" does. */

VORNIX_API vornix_status vornix_kelvra_data_set_cad(vornix_kelvra_session* session, vornix_cad* cad);
VORNIX_API vornix_status vornix_kelvra_data_set_dcad(vornix_kelvra_session* session, vornix_dcad* dcad);
VORNIX_API vornix_status vornix_kelvra_data_set_sizemap(vornix_kelvra_session* session, vornix_sizemap* sizemap);
VORNIX_API vornix_status vornix_kelvra_data_set_sizemap_iso_cad_face(vornix_kelvra_session* session,
                                                                     vornix_face_size_fn function, void* user_data);
VORNIX_API vornix_status vornix_kelvra_data_set_sizemap_iso_cad_edge(vornix_kelvra_session* session,
                                                                     vornix_curve_size_fn function, void* user_data);
VORNIX_API vornix_status vornix_kelvra_data_set_sizemap_iso_cad_point(vornix_kelvra_session* session,
                                                                      vornix_size_fn function, void* user_data);
VORNIX_API vornix_status vornix_kelvra_data_get_mesh(vornix_kelvra_session* session, vornix_mesh** mesh);
VORNIX_API vornix_status vornix_kelvra_data_regain_mesh(vornix_kelvra_session* session, vornix_mesh* mesh);

VORNIX_END_DECLS
