// The plain attributes of the entities of a CAD, which differ only by their names.
#include "core/cad/entities.h"

namespace {

// Shared by the getters that PAIR generates. The type of the field is deduced from the pointer to
// member, so one body serves pairs of ints and pairs of bools alike; a bool widens to 0 or 1 on
// its way to the int32_t outputs. A null entity is refused before either output is touched.
template <class Entity, class Field>
vx_status get_pair(const Entity* entity, Field field, int32_t* first, int32_t* last) {
  if (!entity) return VX_ERROR;
  core_put(first, (entity->*field)[0]);
  core_put(last, (entity->*field)[1]);
  return VX_OK;
}

// Takes the core_identity base, so the faces, edges and wires that IDENTITY covers share this one
// body through the implicit conversion of their pointers.
vx_status get_original_id(const core_identity* entity, int index, int32_t* id) {
  // Indices count from 1 in the public functions, so this test has to come before the subtraction
  // below: with three ids stored, index 3 reads original_ids[2], while index 0 would reach before
  // the start.
  if (!entity || !core_has_entry(entity->original_ids, index)) return VX_ERROR;
  core_put(id, entity->original_ids[index - 1]);
  return VX_OK;
}

// The arrays of a polygonal face have one common type whatever they hold, so the field cannot tell
// flags from numbers. `Stored` makes the difference and must be named at the call: with bool an
// incoming 7 is stored as 1, with int it stays 7.
template <class Stored>
vx_status set_polygon_values(vornix_cad_polygonal_face* face,
                             vornix_cad_polygonal_face::values vornix_cad_polygonal_face::*field,
                             const int32_t* values) {
  if (!face || !values) return VX_ERROR;
  // The side count of the face decides how much is read, as no length is passed: a face with 3
  // sides reads values[0] to values[2], so the caller's array must hold at least that many.
  // Entries past the side count keep what they had.
  for (int k = 0; k < face->side_count; ++k) (face->*field)[k] = static_cast<Stored>(values[k]);
  return VX_OK;
}

}  // namespace

// Used alone where the setter needs more than a plain store. The id and the orientation of an edge
// are set in edge.cpp, where a new id also drops the index of reference uses and an orientation is
// checked first; VALUE would define those setters a second time.
#define GETTER(kind, name, field)                                                                 \
  vornix_status vornix_cad_##kind##_get_##name(const vornix_cad_##kind* entity, int32_t* value) { \
    return core_get(entity, &vornix_cad_##kind::field, value);                                    \
  }

// `name` goes into the public function names and `field` is the member behind them, and the two
// may differ: VALUE(point, corner_property, corner) defines vornix_cad_point_set_corner_property,
// which writes `corner`. The value is handed on without a range check here.
#define VALUE(kind, name, field)                                                           \
  vornix_status vornix_cad_##kind##_set_##name(vornix_cad_##kind* entity, int32_t value) { \
    return core_set(entity, &vornix_cad_##kind::field, value);                             \
  }                                                                                        \
  GETTER(kind, name, field)

// `Stored` is bool for flags, which then read back as 0 or 1.
#define PAIR(kind, name, field, Stored)                                                                          \
  vornix_status vornix_cad_##kind##_set_##name(vornix_cad_##kind* entity, int32_t first, int32_t last) {         \
    return core_set(entity, &vornix_cad_##kind::field, core_ends{Stored(first), Stored(last)});                  \
  }                                                                                                              \
  vornix_status vornix_cad_##kind##_get_##name(const vornix_cad_##kind* entity, int32_t* first, int32_t* last) { \
    return get_pair(entity, &vornix_cad_##kind::field, first, last);                                             \
  }

// The getter gives out a pointer into the face itself rather than a copy. The setter writes the
// same storage in place, so a pointer obtained earlier shows the new values, and it must not be
// used once the face is gone. The caller needs the side count to know how many entries count.
#define POLYGON_VALUES(name, field, Stored)                                                                           \
  vornix_status vornix_cad_polygonal_face_set_##name(vornix_cad_polygonal_face* face, const int32_t* values) {        \
    return set_polygon_values<Stored>(face, &vornix_cad_polygonal_face::field, values);                               \
  }                                                                                                                   \
  vornix_status vornix_cad_polygonal_face_get_##name(const vornix_cad_polygonal_face* face, const int32_t** values) { \
    return core_get(                                                                                                  \
        face, [](auto& f) { return f.field.data(); }, values);                                                        \
  }

// The original ids form a list in the order of adding, and duplicates are kept: adding 5 twice
// gives a count of 2, with 5 at index 1 and at index 2. Entity is tested before vx_guard runs the
// lambda, because the lambda dereferences it; push_back is inside the guard because it may have to
// allocate.
#define IDENTITY(kind)                                                                                             \
  vornix_status vornix_cad_##kind##_reset_original_id(vornix_cad_##kind* entity) {                                 \
    return entity ? vx_guard([&] { entity->original_ids.clear(); }) : VX_ERROR;                                    \
  }                                                                                                                \
  vornix_status vornix_cad_##kind##_add_original_id(vornix_cad_##kind* entity, int32_t id) {                       \
    return entity ? vx_guard([&] { entity->original_ids.push_back(id); }) : VX_ERROR;                              \
  }                                                                                                                \
  vornix_status vornix_cad_##kind##_get_original_id_count(const vornix_cad_##kind* entity, int32_t* count) {       \
    return core_get_count(entity, &core_identity::original_ids, count);                                            \
  }                                                                                                                \
  vornix_status vornix_cad_##kind##_get_original_id(const vornix_cad_##kind* entity, int32_t index, int32_t* id) { \
    return get_original_id(entity, index, id);                                                                     \
  }                                                                                                                \
  VALUE(kind, uid, uid)                                                                                            \
  VALUE(kind, tag, tag)                                                                                            \
  VALUE(kind, from_tesselation, from_tesselation)

// Properties are bits of one integer, so setting or unsetting some leaves the others alone: from
// 5, setting 2 gives 7, and unsetting 4 then gives 3. A query with several bits answers 1 if at
// least one of them is set, so asking 3 for 6 gives 1. The setters test the entity themselves
// because the argument of core_set already reads entity->properties.
#define PROPERTIES(kind)                                                                                               \
  vornix_status vornix_cad_##kind##_set_property(vornix_cad_##kind* entity, int32_t property) {                        \
    return entity ? core_set(entity, &vornix_cad_##kind::properties, entity->properties | property) : VX_ERROR;        \
  }                                                                                                                    \
  vornix_status vornix_cad_##kind##_unset_property(vornix_cad_##kind* entity, int32_t property) {                      \
    return entity ? core_set(entity, &vornix_cad_##kind::properties, entity->properties & ~property) : VX_ERROR;       \
  }                                                                                                                    \
  vornix_status vornix_cad_##kind##_query_property(const vornix_cad_##kind* entity, int32_t property, int32_t* flag) { \
    return core_get(                                                                                                   \
        entity, [&](auto& e) { return (e.properties & property) != 0; }, flag);                                        \
  }

// What edges and wires have in common as curves. The range has just a getter here; for an edge it
// is written by vornix_cad_edge_set_range, which checks both bounds together. The two tags and the
// two ids of the ends are stored as numbers, the three properties as flags, so setting a required
// pair to 2 and 0 reads back as 1 and 0.
#define CURVE(kind)                                                                                          \
  vornix_status vornix_cad_##kind##_get_range(const vornix_cad_##kind* entity, double* tmin, double* tmax) { \
    VX_TRY(core_get(entity, &core_curve_attributes::tmin, tmin));                                            \
    return core_get(entity, &core_curve_attributes::tmax, tmax);                                             \
  }                                                                                                          \
  VALUE(kind, sid, sid)                                                                                      \
  PAIR(kind, extremities, extremities, int)                                                                  \
  PAIR(kind, extremities_tag, end_tags, int)                                                                 \
  PAIR(kind, extremities_required_property, required_ends, bool)                                             \
  PAIR(kind, extremities_corner_property, corner_ends, bool)                                                 \
  PAIR(kind, extremities_artificial_property, artificial_ends, bool)

// Each use below expands to function definitions, so a public name may come from one line only.
// IDENTITY already brings uid, tag and from_tesselation, which is why faces, edges and wires do
// not list them again, while points and vertices, which have no list of original ids here, name
// their uid or tag themselves.
IDENTITY(face)
PROPERTIES(face)
VALUE(face, id, id)
GETTER(face, orientation, orientation)
PAIR(face, sd_info, subdomains, int)

IDENTITY(edge)
PROPERTIES(edge)
CURVE(edge)
GETTER(edge, id, id)
VALUE(edge, lsid, lsid)
GETTER(edge, orientation, orientation)
VALUE(edge, degenerated, degenerated)
VALUE(edge, wdef, wdef)
PAIR(edge, uv_extremities, uv_extremities, int)

IDENTITY(wire)
CURVE(wire)
VALUE(wire, id, id)

VALUE(point, id, id)
VALUE(point, tag, tag)
VALUE(point, corner_property, corner)
VALUE(point, discrete_definition, discrete_vertex)

GETTER(vertex, id, id)
VALUE(vertex, uid, uid)

GETTER(polygonal_face, id, id)
GETTER(polygonal_face, side_count, side_count)
VALUE(polygonal_face, tag, tag)
POLYGON_VALUES(points_ids, point_ids, int)
POLYGON_VALUES(points_tags, point_tags, int)
POLYGON_VALUES(points_required_properties, required_points, bool)
POLYGON_VALUES(points_corner_properties, corner_points, bool)
POLYGON_VALUES(edges_ids, edge_ids, int)
POLYGON_VALUES(edges_tags, edge_tags, int)
POLYGON_VALUES(edges_required_properties, required_edges, bool)
