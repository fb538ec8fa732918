/*
 * Records in the session what the host wants meshed and which local sizes it asks for. The CAD and
 * the input mesh are each accepted once, whereas size maps and the element-generation map can be
 * replaced. A size map may go to two places: its function into the callbacks that the mesher
 * calls, and the map itself into an array indexed by type, from which preprocessing carries it
 * over. Functions given without a map fill the callback alone. Null sessions and null objects are
 * refused before anything is stored.
 */
#include "api/inputs.h"

#include "api/messages.h"
#include "api/session.h"
#include "vornix/kelvra.h"

namespace {

// Both reads come before the assignment, so a failing one leaves the previous callback whole
// rather than pairing a new function with old data. The cast cannot be checked: the caller must
// pass the slot whose function type belongs to the type of the map.
template <class Callback>
vx_status install(Callback& callback, const vornix_sizemap* map) {
  vornix_sizemap_fn function = nullptr;
  void* data = nullptr;
  VX_TRY(vornix_sizemap_get_user_data(map, &data));
  VX_TRY(vornix_sizemap_get_function(map, &function));
  callback = {reinterpret_cast<typename Callback::function_type>(function), data};
  return VX_OK;
}

// These maps are keyed by mesh vertex or by tag, not by CAD entity, so the mesher cannot call them
// yet; they are only kept for preprocessing.
bool is_on_mesh_or_tags(int type) {
  return type == VORNIX_SIZEMAP_VERTEX_SIZE || type == VORNIX_SIZEMAP_VERTEX_METRIC ||
         type == VORNIX_SIZEMAP_SURFACE_TAG_SIZE || type == VORNIX_SIZEMAP_SURFACE_TAG_APPROXIMATION ||
         type == VORNIX_SIZEMAP_LINE_TAG_SIZE || type == VORNIX_SIZEMAP_LINE_TAG_APPROXIMATION;
}

// Keyed by coordinates, which stay valid when the CAD is repaired.
bool is_in_space(int type) { return type == VORNIX_SIZEMAP_SPACE_SIZE || type == VORNIX_SIZEMAP_SPACE_METRIC; }

// Types 5 and 20 both describe the approximation of faces, so whichever is set first shuts out the
// other: 20 after 5 is refused, but 5 after 5 passes and replaces the earlier map.
bool is_excluded(int type, const kelvra_size_callbacks& present) {
  return (type == VORNIX_SIZEMAP_FACE_APPROXIMATION && present.face_geometry_with_ratio) ||
         (type == VORNIX_SIZEMAP_FACE_APPROXIMATION_RATIO && present.face_geometry);
}

// The map that the callback replaces must not come back through preprocessing.
template <class Callback>
vx_status set_bare_callback(kelvra_session* session, int type, Callback kelvra_size_callbacks::*slot,
                            typename Callback::function_type function, void* data) {
  if (!session) return VX_ERROR;
  // The function type is taken from the slot, so the compiler checks the match here, with no cast
  // as for maps. A null function is stored as given.
  session->host.size_callbacks.*slot = {function, data};
  session->host.size_maps[type] = nullptr;
  return VX_OK;
}

// A session meshes one model: its input is set once.
vx_status refuse_second_input(kelvra_session& session, const char* kind) {
  const vx_string text = vx_format(
      "Error : the session has %s already, and takes its input once: mesh another model in a session of its "
      "own\n",
      kind);
  // The status of the host's callback is ignored: the call is refused whatever the host answers to
  // the message.
  kelvra_message_send(session, kelvra_message_code::refused_call, {}, {}, text.c_str());
  return VX_ERROR;
}

}  // namespace

// Each case must pair a type with the slot of the function type listed for it in
// vornix_sizemap_type, since install casts without a check. Surface-tag approximations and both
// line-tag types have no slot and end in the default, as do unknown numbers.
vx_status kelvra_install_size_callback(kelvra_size_callbacks& callbacks, int type, const vornix_sizemap* map) {
  // clang-format off
  switch (type) {
    case VORNIX_SIZEMAP_POINT_SIZE:               return install(callbacks.point_size, map);
    case VORNIX_SIZEMAP_CURVE_SIZE:               return install(callbacks.curve_size, map);
    case VORNIX_SIZEMAP_FACE_SIZE:                return install(callbacks.face_size, map);
    case VORNIX_SIZEMAP_VERTEX_SIZE:              return install(callbacks.vertex_size, map);
    case VORNIX_SIZEMAP_FACE_APPROXIMATION:       return install(callbacks.face_geometry, map);
    case VORNIX_SIZEMAP_CURVE_APPROXIMATION:      return install(callbacks.curve_geometry, map);
    case VORNIX_SIZEMAP_SPACE_SIZE:               return install(callbacks.space_size, map);
    case VORNIX_SIZEMAP_VERTEX_METRIC:            return install(callbacks.vertex_metric, map);
    case VORNIX_SIZEMAP_SPACE_METRIC:             return install(callbacks.space_metric, map);
    case VORNIX_SIZEMAP_CURVE_POINT_COUNT:        return install(callbacks.curve_point_count, map);
    case VORNIX_SIZEMAP_CURVE_ANISOTROPY:         return install(callbacks.curve_anisotropy, map);
    case VORNIX_SIZEMAP_POINT_APPROXIMATION:      return install(callbacks.point_geometry, map);
    case VORNIX_SIZEMAP_SURFACE_TAG_SIZE:         return install(callbacks.face_tag_size, map);
    case VORNIX_SIZEMAP_BOUNDARY_LAYERS:          return install(callbacks.boundary_layers, map);
    case VORNIX_SIZEMAP_FACE_METRIC:              return install(callbacks.face_metric, map);
    case VORNIX_SIZEMAP_FACE_APPROXIMATION_RATIO: return install(callbacks.face_geometry_with_ratio, map);
    default:                                      return VX_ERROR;
  }
  // clang-format on
}

vornix_status vornix_kelvra_set_cad(kelvra_session* session, vornix_cad* cad) {
  if (!session || !cad) return VX_ERROR;
  if (session->host.cad) return refuse_second_input(*session, "a CAD");
  session->host.cad = cad;
  // Starts at 0 so that the flag below is false if the query fails without writing an answer.
  int32_t discrete = 0;
  const vx_status status = vornix_cad_has_discrete_definition(cad, &discrete);
  session->has_discrete_definition = discrete != 0;
  return status;
}

vornix_status vornix_kelvra_set_dcad(kelvra_session* session, vornix_dcad* dcad) {
  if (!session || !dcad) return VX_ERROR;
  // Testing the CAD is enough to detect an earlier DCAD too, because a DCAD also fills that field.
  if (session->host.cad) return refuse_second_input(*session, "a CAD");
  vornix_cad* cad = nullptr;
  VX_TRY(vornix_dcad_get_cad(dcad, &cad));
  if (!cad) return VX_ERROR;
  session->host.dcad = dcad;
  // The CAD is known to be non-null and the field to be free, so only the query for a discrete
  // definition can still fail here.
  return vornix_kelvra_set_cad(session, cad);
}

vornix_status vornix_kelvra_set_mesh(kelvra_session* session, vornix_mesh* mesh) {
  if (!session || !mesh) return VX_ERROR;
  if (session->input_mesh) return refuse_second_input(*session, "an input mesh");
  int32_t edges = 0, triangles = 0, quadrangles = 0;
  VX_TRY(vornix_mesh_get_edge_count(mesh, &edges));
  VX_TRY(vornix_mesh_get_triangle_count(mesh, &triangles));
  VX_TRY(vornix_mesh_get_quadrangle_count(mesh, &quadrangles));
  // Vertices alone do not count: a mesh needs at least one edge, triangle or quadrangle. The
  // refusal comes before the mesh is stored, so the host may still set another one in the same
  // session.
  if (edges == 0 && triangles == 0 && quadrangles == 0) {
    kelvra_message_send(*session, kelvra_message_code::empty_input_mesh, {}, {},
                        "Invalid input mesh : empty mesh (no edges or surface elements)\n");
    return VX_ERROR;
  }
  session->input_mesh = mesh;
  return VX_OK;
}

vornix_status vornix_kelvra_set_sizemap(kelvra_session* session, vornix_sizemap* sizemap) {
  if (!session || !sizemap) return VX_ERROR;
  kelvra_inputs& inputs = session->host;
  int32_t type = 0;
  VX_TRY(vornix_sizemap_get_type(sizemap, &type));
  // Tested before anything is written, so a refused map leaves the earlier wishes as they were.
  if (is_excluded(type, inputs.size_callbacks)) return VX_ERROR;
  // Also guards the array index below: a type without a callback returns here, and the types that
  // skip this step are all within the array. Type 3 gets a callback and is kept, type 4 is only
  // kept, and type 7 only gets a callback.
  if (!is_on_mesh_or_tags(type)) VX_TRY(kelvra_install_size_callback(inputs.size_callbacks, type, sizemap));
  if (!is_in_space(type)) inputs.size_maps[type] = sizemap;
  return VX_OK;
}

vornix_status vornix_kelvra_set_sizemap_iso_cad_face(kelvra_session* session, vornix_face_size_fn function,
                                                     void* user_data) {
  return set_bare_callback(session, VORNIX_SIZEMAP_FACE_SIZE, &kelvra_size_callbacks::face_size, function, user_data);
}

vornix_status vornix_kelvra_set_sizemap_iso_cad_edge(kelvra_session* session, vornix_curve_size_fn function,
                                                     void* user_data) {
  return set_bare_callback(session, VORNIX_SIZEMAP_CURVE_SIZE, &kelvra_size_callbacks::curve_size, function, user_data);
}

vornix_status vornix_kelvra_set_sizemap_iso_cad_point(kelvra_session* session, vornix_size_fn function,
                                                      void* user_data) {
  return set_bare_callback(session, VORNIX_SIZEMAP_POINT_SIZE, &kelvra_size_callbacks::point_size, function, user_data);
}

vornix_status vornix_kelvra_set_element_generation_map(kelvra_session* session, vornix_element_generation_map* map) {
  if (!session || !map) return VX_ERROR;
  int32_t type = 0;
  VX_TRY(vornix_element_generation_map_get_type(map, &type));
  // Other types are refused here, so whoever reads the stored map can rely on answers per face.
  if (type != VORNIX_ELEMENT_GENERATION_PER_FACE) return VX_ERROR;
  session->host.element_generation_map = map;
  return VX_OK;
}
