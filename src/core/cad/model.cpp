// Models, and the entities that belong to one for good: vertices and polygonal faces.
#include "core/cad/entities.h"

namespace {

// A mesh on the face is not required: one edge with discrete vertices, or one point tied to a
// discrete vertex, is enough.
bool face_has_discrete_definition(const vornix_cad_face& face) {
  return face.discrete_mesh ||
         std::ranges::any_of(face.edges, [](auto& edge) { return !edge->discrete_vertices.empty(); }) ||
         std::ranges::any_of(face.points, [](auto& point) { return point->discrete_vertex != 0; });
}

bool has_discrete_definition(const vornix_cad& cad) {
  return std::ranges::any_of(cad.faces, [](auto& face) { return face_has_discrete_definition(*face); }) ||
         std::ranges::any_of(cad.wires, [](auto& wire) { return wire->discrete_mesh != nullptr; });
}

}  // namespace

vornix_cad* vornix_cad_new(vornix_context* context) {
  return context ? core_construct([&] { return core_new_attached<vornix_cad>(context).release(); }) : nullptr;
}

// Vertices and polygonal faces go with the model, and pointers to them end here. A face loses only
// the hold of the model: it lives on, detached, while something else refers to it.
void vornix_cad_delete(vornix_cad* cad) { vx_delete(cad); }

vornix_status vornix_cad_set_thread_safety(vornix_cad* cad, int32_t thread_safe) {
  return core_set(cad, &vornix_cad::thread_safe, thread_safe);
}

vornix_status vornix_cad_get_thread_safety(const vornix_cad* cad, int32_t* thread_safe) {
  return core_get(cad, &vornix_cad::thread_safe, thread_safe);
}

vornix_status vornix_cad_set_tag_system(vornix_cad* cad, vornix_tag_system* system) {
  return core_take_tag_system(cad, system);
}

vornix_status vornix_cad_get_tag_system(const vornix_cad* cad, vornix_tag_system** system) {
  return core_get(
      cad, [](auto& c) { return c.tag_system.get(); }, system);
}

vornix_status vornix_cad_get_face_count(const vornix_cad* cad, int32_t* count) {
  return core_get_count(cad, &vornix_cad::faces, count);
}

vornix_status vornix_cad_get_face(const vornix_cad* cad, int32_t index, vornix_cad_face** face) {
  return core_get_entry(cad, &vornix_cad::faces, index, face);
}

vornix_status vornix_cad_get_wire_count(const vornix_cad* cad, int32_t* count) {
  return core_get_count(cad, &vornix_cad::wires, count);
}

vornix_status vornix_cad_get_wire(const vornix_cad* cad, int32_t index, vornix_cad_wire** wire) {
  return core_get_entry(cad, &vornix_cad::wires, index, wire);
}

vornix_status vornix_cad_get_polygonal_face_count(const vornix_cad* cad, int32_t* count) {
  return core_get_count(cad, &vornix_cad::polygonal_faces, count);
}

vornix_status vornix_cad_get_polygonal_face(const vornix_cad* cad, int32_t index, vornix_cad_polygonal_face** face) {
  return core_get_entry(cad, &vornix_cad::polygonal_faces, index, face);
}

// An unknown id is not an error: the status is VX_OK and the vertex is null, so callers must test
// the pointer as well.
vornix_status vornix_cad_get_vertex(const vornix_cad* cad, int32_t id, vornix_cad_vertex** vertex) {
  if (!cad) return VX_ERROR;
  const auto found = cad->vertices.find(id);
  core_put(vertex, found == cad->vertices.end() ? nullptr : const_cast<vornix_cad_vertex*>(&found->second));
  return VX_OK;
}

vornix_status vornix_cad_has_discrete_definition(const vornix_cad* cad, int32_t* flag) {
  return core_get(cad, has_discrete_definition, flag);
}

// An id names one vertex for the life of the model. Creating id 7 a second time gives back the
// existing vertex with its first coordinates, and the new ones are ignored.
vornix_cad_vertex* vornix_cad_vertex_new(vornix_cad* cad, int32_t id, const double xyz[3]) {
  if (!cad || !xyz) return nullptr;
  return core_construct([&] {
    return &cad->vertices.try_emplace(id, vornix_cad_vertex{id, id, vec3::load(xyz)}).first->second;
  });
}

vornix_status vornix_cad_vertex_get_coordinates(const vornix_cad_vertex* vertex, double xyz[3]) {
  return core_get(vertex, &vornix_cad_vertex::xyz, xyz);
}

// Vertices have no copies or affine versions, so each is its own original. For a null vertex the
// output is set to null and an error is returned.
vornix_status vornix_cad_vertex_get_original_geometry(const vornix_cad_vertex* vertex, vornix_cad_vertex** original) {
  core_put(original, const_cast<vornix_cad_vertex*>(vertex));
  return vertex ? VX_OK : VX_ERROR;
}

// Only triangles and quadrangles fit the fixed arrays of the record, so any other side count gives
// null. The model owns the face, and the pointer given back is borrowed.
vornix_cad_polygonal_face* vornix_cad_polygonal_face_new(vornix_cad* cad, int32_t id, int32_t side_count,
                                                         const double* xyz) {
  if (!cad || !xyz || side_count < 3 || side_count > vornix_cad_polygonal_face::max_sides) return nullptr;
  return core_construct([&] {
    auto face = vx_make<vornix_cad_polygonal_face>(vornix_cad_polygonal_face{id, side_count});
    // The caller gives three coordinates per side. A triangle fills 9 of the 12 places and the
    // rest stay zero.
    std::copy_n(xyz, 3 * side_count, face->xyz.begin());
    return cad->polygonal_faces.emplace_back(std::move(face)).get();
  });
}

// The pointer leads into the record itself and is valid as long as the model. It carries no
// length: the number of coordinates to read is three times the side count.
vornix_status vornix_cad_polygonal_face_get_points_coordinates(const vornix_cad_polygonal_face* face,
                                                               const double** xyz) {
  return core_get(
      face, [](auto& f) { return f.xyz.data(); }, xyz);
}
