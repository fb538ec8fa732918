/*
 * Finds the CAD faces behind the tags of each face periodicity of a mesh and declares the same
 * periodicity between those faces. An index from tag to face ids is built once from the CAD, so
 * the faces must already exist and carry their tags. Each periodicity is then read into two tag
 * lists, and both must translate completely before it is added. One that does not translate is
 * reported and passed over, while a failing library call ends the whole run.
 */
#include "dravel/mesh2cad/face_periodicity.h"

#include "dravel/mesh2cad/mesh2cad.h"

#include "util/handles.h"
#include "util/hash2.h"

namespace {

constexpr int kUnusablePeriodicityCode = 8005;
constexpr int kMinTagRows = 10;
constexpr int kFacesPerTag = 3;

using tag_faces = vx_hash2_int_int;  // a face tag -> the ids of the CAD faces that carry it

// A tag carried by several faces keeps all their ids, which lets map_tags tell an ambiguous tag
// from a usable one.
vx_status index_faces(const vornix_cad* cad, tag_faces& faces) {
  int32_t count = 0;
  VX_TRY(vornix_cad_get_face_count(cad, &count));
  for (int i = 1; i <= count; ++i) {
    vornix_cad_face* face = nullptr;
    int32_t tag = 0, id = 0;
    VX_TRY(vornix_cad_get_face(cad, i, &face));
    VX_TRY(vornix_cad_face_get_tag(face, &tag));
    VX_TRY(vornix_cad_face_get_id(face, &id));
    faces.insert(tag, id);
  }
  return VX_OK;
}

// The face of each tag, as long as each tag names exactly one.
bool map_tags(const tag_faces& faces, const int32_t* tags, int count, vx_int_array& ids) {
  ids.clear();
  for (int i = 0; i < count; ++i) {
    const auto row = faces.row(tags[i]);
    // Zero faces and several faces are refused alike. `ids` may then be partly filled, so it is of
    // use only after a true answer.
    if (row.size() != 1) return false;
    ids.push_back(row.front());
  }
  return true;
}

// The periodicity's number, then each tag list preceded by its length.
void report_unusable(const dravel_session& session, int number, const int32_t* first, int first_count,
                     const int32_t* second, int second_count) {
  if (session.verbosity < 0) return;
  // Periodicity 2 between the tags {5} and {7, 9} gives 2, 1, 5, 2, 7, 9.
  vx_int_array data{number, first_count};
  data.insert(data.end(), first, first + first_count);
  data.push_back(second_count);
  data.insert(data.end(), second, second + second_count);
  dravel_report(session, kUnusablePeriodicityCode, data, {},
                "Face periodicity #%ld cannot be respected. Issue when processing input mesh\n", number);
}

vx_status carry(const vornix_mesh* mesh, vornix_cad* cad, const dravel_session& session, int expected_tags) {
  int32_t count = 0;
  VX_TRY(vornix_mesh_get_face_multiple_periodicity_count(mesh, &count));
  if (count == 0) return VX_OK;
  // With 4 expected tags the index asks for 10 rows and room for 30 entries, with 50 tags for 50
  // and 150.
  tag_faces faces(kFacesPerTag, std::max(kMinTagRows, expected_tags),
                  kFacesPerTag * std::max(kMinTagRows, expected_tags));
  VX_TRY(index_faces(cad, faces));

  vx_int_array first_ids, second_ids;
  for (int p = 1; p <= count; ++p) {
    const vx_id_buffer first(vx_allocated(vornix_mesh_calloc_generic_buffer(mesh)));
    const vx_id_buffer second(vx_allocated(vornix_mesh_calloc_generic_buffer(mesh)));
    int32_t first_count = 0, second_count = 0;
    vornix_transformation_fn transformation = nullptr;
    void* data = nullptr;
    VX_TRY(vornix_mesh_get_face_multiple_periodicity(mesh, p, first.get(), &first_count, second.get(), &second_count,
                                                     &transformation, &data));
    // The report takes the raw tags, not the ids, because mapping may have stopped halfway.
    if (map_tags(faces, first.get(), first_count, first_ids) &&
        map_tags(faces, second.get(), second_count, second_ids)) {
      VX_TRY(vornix_cad_add_face_multiple_periodicity_with_transformation_function(
          cad, first_ids.data(), first_count, second_ids.data(), second_count, transformation, data));
    } else {
      report_unusable(session, p, first.get(), first_count, second.get(), second_count);
    }
  }
  return VX_OK;
}

}  // namespace

vx_status dravel_mesh2cad_carry_face_periodicities(const vornix_mesh* mesh, vornix_cad* cad,
                                                   const dravel_session& session, int expected_tags) {
  if (!mesh || !cad) return VX_ERROR;
  return vx_guard([&] { return carry(mesh, cad, session, expected_tags); });
}

vx_status dravel_mesh2cad_import_face_periodicity(dravel_mesh2cad& context, vornix_cad* cad) {
  // The session is tested here because it is dereferenced in the call; a null mesh or CAD is
  // caught there.
  if (!context.session) return VX_ERROR;
  return dravel_mesh2cad_carry_face_periodicities(context.mesh, cad, *context.session, context.plane_faces);
}
