// The road of one face through the face mesher: boundary assembly, hand-over, and storage of the result.
// All of it runs on the thread of the generation loop.
#pragma once

#include "mesh2d/face_mesher.h"
#include "process/background/island.h"
#include "process/process.h"
#include "util/cad_access.h"

// Replaces the face's mesh by the vertices of its edges and points, and numbers each edge's vertices in it.
vx_status kelvra_patch_assemble_boundary(kelvra_face& face);

// The island to mesh in place of the whole face, when the last gradation changed little of it.
std::optional<kelvra_island> kelvra_patch_choose_island(const kelvra_face& face);

// Gives a new session the face's surface, sizes, options and boundary. `island` is null for the whole face.
vx_status kelvra_patch_configure_mesher(kelvra_face& face, const kelvra_island* island, kelvra_face_mesher& session);

// Append the face mesher's vertices and elements to the face's mesh and to the vertex table. Around an island, the
// background's triangles are kept.
void kelvra_patch_store_result(kelvra_face& face, const kelvra_face_mesher_result& result);
void kelvra_patch_store_result_island(kelvra_face& face, kelvra_island& island,
                                      const kelvra_face_mesher_result& result);

// Makes a face whose geometry is imposed one triangle or quadrilateral. Fails unless its boundary is one.
vx_status kelvra_patch_store_imposed(kelvra_face& face);

// Puts the inner vertices of a meshed face on its surface, and gives them the sizes wanted there.
vx_status kelvra_patch_add_vertices(const kelvra_face& face);

// Only the sizes.
vx_status kelvra_patch_update_vertex_sizes(const kelvra_face& face);

// Puts the points of a face on its surface.
vx_status kelvra_patch_place_points(const kelvra_face& face);

// Write "<prefix>.uv.<face id>.mesh", and for the mesh also "<prefix>.xyz.<face id>.mesh".
vx_status kelvra_patch_dump_boundary(const kelvra_face& face, const vx_string& prefix);
vx_status kelvra_patch_dump_face_mesh(const kelvra_face& face, const vx_string& prefix);

// Tells the host that the face's edges do not make a boundary, and fails.
inline vx_status kelvra_patch_wrong_boundary(const kelvra_face& face) {
  return kelvra_say_on_failure(*face.model->process, VX_ERROR, "Wrong CAD specifications for face %ld\n", face.id);
}

enum class kelvra_face_message : int {
  full_quad_impossible = 5322,
  not_meshed = 8001,
};

// Sends a message about each of the host's faces that this one stands for. The host's id is the message's data and
// the first argument of its format.
template <class... Args>
void kelvra_patch_report(const kelvra_face& face, kelvra_face_message code, const char* format, const Args&... args) {
  const int count = vx_get(vornix_cad_face_get_original_id_count, face.handle);
  for (int i = 1; i <= count; ++i) {
    const int32_t id = vx_get(vornix_cad_face_get_original_id, face.handle, i);
    kelvra_report(*face.model->process, static_cast<int>(code), {&id, 1}, {}, format, id, args...);
  }
}
