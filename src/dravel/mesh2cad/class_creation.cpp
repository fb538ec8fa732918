// Gives every face of the imported mesh a class, and reports what was made.
#include "dravel/mesh2cad/mesh2cad.h"

namespace {

using face_flag = dravel_mesh2cad_face_flag;
using class_type = dravel_mesh2cad_class_type;

constexpr int kStepVerbosity = 20;
constexpr int kSummaryVerbosity = 10;
// Only a request: dravel_mesh2cad_class_new_flat raises 3 to its own minimum of 11.
constexpr int kSingleFaceRoom = 3;

// Asked twice in a run, before the plane pass and again for the leftovers, so both agree: where
// the plane pass is skipped, a leftover face becomes a flat class instead of a plane.
bool is_first_order_top_run(const dravel_mesh2cad& context) {
  return context.quadratic_input == 0 && !dravel_mesh2cad_is_nested(context);
}

// The pointer alone makes a face a member; the flag marks the face through which summarise and the
// class dump count or write the class.
void own(dravel_mesh2cad_face& face, dravel_mesh2cad_class* cls) {
  face.owner_class = cls;
  face.flags.set(face_flag::class_owner);
}

// An unfit seed is attached to its face like a plane, and the run goes on with VX_OK; only a null
// class stops it.
vx_status classify_as_plane(dravel_mesh2cad& context, int f) {
  dravel_mesh2cad_mesh& mesh = *context.structure;
  dravel_mesh2cad_class* cls = dravel_mesh2cad_class_new_plane(context, f);
  if (!cls) return VX_NO_MEMORY;
  own(mesh.face(f), cls);
  if (cls->is(class_type::unfit_seed) && context.session->verbosity >= 0) {
    const auto& v = mesh.face(f).vertices;
    dravel_say(*context.session, " Unable to classify face %ld (%ld %ld %ld)\n", f, v[0], v[1], v[2]);
  }
  return VX_OK;
}

// A face that cannot be laid flat alone stays without class.
vx_status classify_as_flat(dravel_mesh2cad& context, int f) {
  dravel_mesh2cad_mesh& mesh = *context.structure;
  vx_unique<dravel_mesh2cad_class> cls(dravel_mesh2cad_class_new_flat(kSingleFaceRoom));
  // Set while the face is being placed and taken back on refusal, since cls then deletes the class
  // on return and the pointer would dangle.
  mesh.face(f).owner_class = cls.get();
  int outcome = 0;
  const vx_status status = dravel_mesh2cad_flat_add_face(mesh, *cls, f, outcome);
  // A refused face, such as outcome 0 with VX_OK, returns VX_OK, so the loop over the leftovers
  // carries on; a failed status ends it.
  if (status != VX_OK || outcome != 1) {
    mesh.face(f).owner_class = nullptr;
    return status;
  }
  own(mesh.face(f), cls.release());
  return VX_OK;
}

vx_status classify_leftovers(dravel_mesh2cad& context) {
  dravel_mesh2cad_mesh& mesh = *context.structure;
  const bool as_planes = is_first_order_top_run(context);
  for (int f = 1; f <= mesh.face_count(); ++f) {
    if (mesh.face(f).owner_class) continue;
    VX_TRY(as_planes ? classify_as_plane(context, f) : classify_as_flat(context, f));
  }
  return VX_OK;
}

struct class_tally {
  int entities = 0, faces = 0;
};

struct class_summary {
  class_tally plane, flat, single_plane;
  int unclassified = 0;
};

class_summary summarise(const dravel_mesh2cad_mesh& mesh) {
  class_summary summary;
  for (const dravel_mesh2cad_face& face : mesh.faces) {
    const dravel_mesh2cad_class* cls = face.owner_class;
    if (!cls) {
      ++summary.unclassified;
      continue;
    }
    // Unfit seeds and other types get a null tally: they appear in no line of the report, not even
    // as unclassified, so its face counts may add up to less than the mesh has.
    class_tally* tally = cls->is(class_type::flat)     ? &summary.flat
                         : !cls->is(class_type::plane) ? nullptr
                         : cls->faces.size() >= 2      ? &summary.plane
                                                       : &summary.single_plane;
    if (!tally) continue;
    ++tally->faces;
    // A plane of four faces with one owner adds 4 to the faces and 1 to the entities.
    if (face.owns_class()) ++tally->entities;
  }
  return summary;
}

void report_summary(const dravel_session& session, const class_summary& s) {
  dravel_info(session, kSummaryVerbosity, " Mesh2CAD summary : \n");
  dravel_info(session, kSummaryVerbosity, "   plane        : %ld entities made of %ld faces \n", s.plane.entities,
              s.plane.faces);
  dravel_info(session, kSummaryVerbosity, "   flat         : %ld entities made of %ld faces \n", s.flat.entities,
              s.flat.faces);
  dravel_info(session, kSummaryVerbosity, "   single plane : %ld entities made of %ld faces \n",
              s.single_plane.entities, s.single_plane.faces);
  dravel_info(session, kSummaryVerbosity, "   unclassified : %ld faces \n", s.unclassified);
}

void dump_classes(const dravel_mesh2cad& context) {
  if (!context.session->has(dravel_run_flag::debug)) return;
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  const auto plane = static_cast<uint32_t>(class_type::plane), flat = static_cast<uint32_t>(class_type::flat);
  const dravel_session& session = *context.session;
  dravel_mesh2cad_mesh_dump_class(mesh, plane, dravel_debug_path(session, "t/m0_plane.mesh").c_str());
  dravel_mesh2cad_mesh_dump_class(mesh, flat, dravel_debug_path(session, "t/m0_flat.mesh").c_str());
  dravel_mesh2cad_mesh_dump_class(mesh, flat, dravel_debug_path(session, "ridge_dump2.mesh").c_str());
}

}  // namespace

void dravel_mesh2cad_release_classes(dravel_mesh2cad_mesh& mesh) {
  // Several faces share a class, and a face may hold one that it does not own.
  vx_index_hash<const void*> released;
  for (dravel_mesh2cad_face& face : mesh.faces) {
    // A class held by three faces is deleted at the first and skipped at the other two; the set
    // keeps bare addresses and never looks into a deleted class.
    if (face.owner_class && released.add(face.owner_class)) dravel_mesh2cad_class_delete(face.owner_class);
    face.owner_class = nullptr;
    face.flags.clear(face_flag::class_owner);
  }
}

vx_status dravel_mesh2cad_create_classes(dravel_mesh2cad& context) {
  if (!context.structure) return VX_ERROR;
  dravel_mesh2cad_mesh& mesh = *context.structure;
  const dravel_session& session = *context.session;
  // Comes first because classify_leftovers passes over faces that hold a class, and would keep
  // those of an earlier run.
  dravel_mesh2cad_release_classes(mesh);
  // A run again must see every face as a seed once more.
  for (dravel_mesh2cad_face& face : mesh.faces) face.stamp = 0;
  context.stamp_counter = 0;
  dravel_info(session, kStepVerbosity, "Creating classes\n");
  if (mesh.required_face_count > 0) VX_TRY(dravel_mesh2cad_classify_required_faces(context));
  if (is_first_order_top_run(context)) VX_TRY(dravel_mesh2cad_classify_planes(context));
  VX_TRY(dravel_poll(session));
  VX_TRY(dravel_mesh2cad_run_jobs(context));
  // Runs after the steps that group faces, because it gives a class of its own to each face still
  // without one.
  VX_TRY(classify_leftovers(context));
  VX_TRY(dravel_poll(session));
  if (mesh.free_edge_count > 0) VX_TRY(dravel_mesh2cad_build_free_lines(context));
  VX_TRY(dravel_poll(session));
  dravel_info(session, kStepVerbosity, "Analysing patches boundaries\n");
  VX_TRY(dravel_mesh2cad_analyse_boundaries(context));
  VX_TRY(dravel_poll(session));
  report_summary(session, summarise(mesh));
  dump_classes(context);
  return VX_OK;
}
