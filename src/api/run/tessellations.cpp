// The last resort for faces without a mesh: the host's own tessellation, which does not conform to its neighbours.
#include "api/messages.h"
#include "api/run/run.h"
#include "api/session.h"
#include "process/process.h"
#include "util/mesh_append.h"

namespace {

// An absolute chordal error is used as given. A positive relative one takes the value held in the
// process's params, so the process must exist by then. With neither, as when the relative value is
// 0, the tolerance is 0.001.
double tessellation_tolerance(const kelvra_session& session) {
  constexpr double kDefaultTolerance = 0.001;
  const kelvra_length& given = session.options.chordal_error;
  if (given.is_absolute()) return given.absolute;
  return given.relative > 0 ? session.process->params.chordal_error : kDefaultTolerance;
}

vx_status tessellate(const vornix_cad_face* face, double tolerance, vornix_mesh* mesh) {
  vornix_tessellator_fn tessellator = nullptr;
  void* data = nullptr;
  VX_TRY(vornix_cad_face_get_tessellator(face, &tessellator, &data));
  // A missing tessellator is an error here, whereas append_missing_face asks beforehand and passes
  // over such a face.
  if (!tessellator) return VX_ERROR;
  return tessellator(tolerance, 1.0, 0.0, nullptr, mesh, data);
}

// Names the face to the host by each of its original ids, and leaves the last in `id`.
vx_status warn_of_tessellation(kelvra_session& session, const vornix_cad_face* face, int32_t& id) {
  int32_t count = 0;
  VX_TRY(vornix_cad_face_get_original_id_count(face, &count));
  // The original ids are numbered from 1. With a count of 0 nothing is sent and `id` keeps the
  // caller's value.
  for (int i = 1; i <= count; ++i) {
    VX_TRY(vornix_cad_face_get_original_id(face, i, &id));
    kelvra_message_send(session, kelvra_message_code::tessellation_appended, {&id, 1}, {},
                        "The tessellation of a CAD face will be happened to the surface mesh (non conform result)\n");
  }
  return VX_OK;
}

vx_status append_missing_face(kelvra_session& session, const kelvra_face& face) {
  int32_t has_tessellator = 0;
  VX_TRY(vornix_cad_face_has_tessellator(face.handle, &has_tessellator));
  // The face then stays without triangles in the result, and the run goes on to the next one.
  if (!has_tessellator) return VX_OK;

  // Owned here, so that each early return below frees it; the append reads it through a plain
  // pointer.
  const vx_owned<vornix_mesh> tessellation(vx_allocated(vornix_mesh_new_in_memory(session.context)));
  VX_TRY(tessellate(face.handle, tessellation_tolerance(session), tessellation.get()));
  // Stays 0 for a face without original ids, and then serves only to name the dump.
  int32_t id = 0;
  VX_TRY(warn_of_tessellation(session, face.handle, id));
  if (const char* prefix = session.environment.dump_prefix()) {
    const vx_string path = vx_format("%stessellation.id%07ld.index%07ld.mesh", prefix, id, face.index);
    // The status is not looked at: a dump that cannot be written does not stop the append.
    vornix_mesh_write_mesh(tessellation.get(), path.c_str());
  }

  // The triangles are appended with the tag of their CAD face, unlike those of the removed faces,
  // which get 0.
  int32_t tag = 0;
  VX_TRY(vornix_cad_face_get_tag(face.handle, &tag));
  return vx_mesh_append_triangles(session.result_mesh.get(), tessellation.get(), tag);
}

}  // namespace

vx_status kelvra_run_resilience_tessellations(kelvra_session& session) {
  if (!session.result_mesh) return VX_ERROR;
  // These triangles need the result mesh but not the process, so they go in before the process is
  // checked. An error further on does not take them out again.
  if (const vornix_mesh* removed = session.preprocessed.removed_tessellation.get()) {
    VX_TRY(vx_mesh_append_triangles(session.result_mesh.get(), removed, 0));
  }
  if (!session.process) return VX_ERROR;
  for (const kelvra_face& face : session.process->model.faces) {
    if (face.flags.any(kelvra_face_flag::missing)) VX_TRY(append_missing_face(session, face));
  }
  return VX_OK;
}
