/* Vornix Morvane: meshes one parametric patch from a mesh of its boundary, whose edges it keeps.
 *
 *   vornix_morvane_session* session = vornix_morvane_session_new(context);
 *   vornix_morvane_set_parameterisation(session, surface, data);
 *   vornix_morvane_set_boundary_mesh(session, boundary);
 *   if (vornix_morvane_compute_mesh(session) == VORNIX_OK) vornix_morvane_get_mesh(session, &mesh);
 *
 * Statuses, pointers, options and messages are those of the surface mesher (vornix/kelvra.h).
 */
#pragma once

#include <stdint.h>

#include "vornix/core.h"

VORNIX_BEGIN_DECLS

typedef struct morvane_session vornix_morvane_session;

/* Opens a session, which starts with the context's callbacks. By default the sizes grow from the
 * boundary with a gradation of 1.2. Deleting the context deletes the session. Null on failure. */
VORNIX_API vornix_morvane_session* vornix_morvane_session_new(vornix_context* context);

/* Deletes the session with all it made, the result mesh included. Accepts null. */
VORNIX_API void vornix_morvane_session_delete(vornix_morvane_session* session);

/* As vornix_kelvra_set_param and vornix_kelvra_get_param. */
VORNIX_API vornix_status vornix_morvane_set_param(vornix_morvane_session* session, const char* name, const char* value);
VORNIX_API vornix_status vornix_morvane_get_param(vornix_morvane_session* session, const char* name, char* buffer);

/* A zero-filled buffer that fits the value of any option, or null on failure. The caller frees it
 * with vornix_morvane_free_generic_buffer, which accepts null. */
VORNIX_API char* vornix_morvane_calloc_generic_buffer(vornix_morvane_session* session);
VORNIX_API void vornix_morvane_free_generic_buffer(char* buffer);

/* A null callback restores the context's. */
VORNIX_API vornix_status vornix_morvane_set_message_callback(vornix_morvane_session* session,
                                                             vornix_message_fn callback, void* user_data);
VORNIX_API vornix_status vornix_morvane_set_interrupt_callback(vornix_morvane_session* session,
                                                               vornix_interrupt_fn callback, void* user_data);

/* The surface of the patch, in place of the plane z = 0. Set it before the boundary, which is
 * evaluated at once. The user data stays the caller's, and must outlive the computation. */
VORNIX_API vornix_status vornix_morvane_set_parameterisation(vornix_morvane_session* session, vornix_surface_fn surface,
                                                             void* user_data);

/* The boundary: the edges of a mesh, in any order and direction, whose vertices have u and v as
 * their x and y. The mesh is copied. A session takes one boundary; a refused one does not count. */
VORNIX_API vornix_status vornix_morvane_set_boundary_mesh(vornix_morvane_session* session, vornix_mesh* mesh);

/* Declares that an edge of the boundary mesh, counted from 1, lies inside the patch and bounds
 * nothing. Declare every edge of such a line. */
VORNIX_API vornix_status vornix_morvane_boundary_edge_is_internal(vornix_morvane_session* session, int32_t edge);

/* Meshes the patch. A session does so once, whatever the result. */
VORNIX_API vornix_status vornix_morvane_compute_mesh(vornix_morvane_session* session);

/* Lends the result mesh, which stays the session's: never delete it. Without a result, the mesh is
 * null and the status VORNIX_ERROR. */
VORNIX_API vornix_status vornix_morvane_get_mesh(vornix_morvane_session* session, vornix_mesh** mesh);

/* Ends the loan. */
VORNIX_API vornix_status vornix_morvane_regain_mesh(vornix_morvane_session* session);

VORNIX_END_DECLS
