/*
 * Serves the C entry points of a mesh held in memory: its life cycle, its entities and their
 * columns, its subdomains, required lines and face periodicities. Most accessors come from macros,
 * which pass an entity kind and a column, both as member pointers, to a few shared helpers. Those
 * helpers check the handle and the index, counted from 1, then touch the column. An entity must be
 * counted before it can be written, and the dimension should be set before the coordinates. Bad
 * arguments give VX_ERROR, or null where a pointer is returned.
 */
#include "core/mesh.h"

namespace {

using entity_kind = core_entities core_mesh_contents::*;

// The null test has to come first, because the member pointer is applied to the mesh right after
// it. The helpers below rely on this single check for both the handle and the index.
bool has_entity(const vornix_mesh* mesh, entity_kind kind, int index) {
  return mesh && core_has_entry(mesh->*kind, index);
}

// Raising the count allocates nothing: the new entities read as zeros until a column is written.
// Lowering it cuts the columns, so going from 10 to 4 and back to 10 makes entities 5 to 10 read
// as zeros instead of showing their old values.
vx_status set_count(vornix_mesh* mesh, entity_kind kind, int count) {
  if (!mesh || count < 0) return VX_ERROR;
  core_entities& e = mesh->*kind;
  e.count = count;
  // Truncation can only shorten a column, so this needs no vx_guard. Columns that the kind doesn't
  // use are empty and stay so. A column added to core_entities must be listed here too, or old
  // rows would come back when the count grows again.
  const auto truncate = [count](auto&... columns) { (columns.truncate(count), ...); };
  truncate(e.coordinates, e.corners, e.extra_vertices, e.tags, e.periodic_ids, e.required, e.sharp);
  return VX_OK;
}

// Copies as many values as the column is wide, so the row must hold at least that many. The first
// write past the stored part sizes the column for the whole count: with 100 triangles, writing the
// corners of triangle 7 makes room for 300 numbers, and later writes reuse it.
template <class T>
vx_status write_row(vornix_mesh* mesh, entity_kind kind, core_column<T> core_entities::*column, int index,
                    const T* row) {
  if (!has_entity(mesh, kind, index) || !row) return VX_ERROR;
  core_entities& entities = mesh->*kind;
  // The write may allocate, hence the guard. The count goes along so that the column grows once
  // for the kind, not row by row.
  return vx_guard([&] { (entities.*column).write(index, row, entities.count); });
}

// A row that was never written comes out as zeros. With a null row the index is still checked,
// nothing is copied and the result is VX_OK.
template <class T>
vx_status read_row(const vornix_mesh* mesh, entity_kind kind, core_column<T> core_entities::*column, int index,
                   T* row) {
  if (!has_entity(mesh, kind, index)) return VX_ERROR;
  (mesh->*kind.*column).read(index, row);
  return VX_OK;
}

// Columns of bytes hold flags.
template <class T>
vx_status set_value(vornix_mesh* mesh, entity_kind kind, core_column<T> core_entities::*column, int index,
                    int32_t value) {
  // Testing against 0 before the cast keeps flags right for values wider than a byte: 256 is
  // stored as 1, where a plain cast would give 0.
  const T stored = static_cast<T>(std::is_same_v<T, uint8_t> ? value != 0 : value);
  // Setting what already reads back is a success without a write. Clearing a flag or tag on an
  // unwritten column therefore takes no memory. A bad handle or index falls through to write_row,
  // which reports it.
  if (has_entity(mesh, kind, index) && (mesh->*kind.*column).at(index) == stored) return VX_OK;
  return write_row(mesh, kind, column, index, &stored);
}

// Bytes widen to int32_t on the way out, so a flag reads as 0 or 1 whatever nonzero value was set.
template <class T>
vx_status get_value(const vornix_mesh* mesh, entity_kind kind, core_column<T> core_entities::*column, int index,
                    int32_t* value) {
  if (!has_entity(mesh, kind, index)) return VX_ERROR;
  core_put(value, (mesh->*kind.*column).at(index));
  return VX_OK;
}

// Stores or clears the extra vertices of one entity. No separate flag is kept: the first number of
// the row tells whether there are any, so a row that starts with 0 reads back as having none.
vx_status set_extra_vertices(vornix_mesh* mesh, entity_kind kind, int index, int extra_kind, const int32_t* vertices) {
  // As long as a hexahedron row. Since write_row copies a full row of the kind at hand from it, no
  // kind may have a wider one.
  static constexpr int32_t kNoVertices[VORNIX_EXTRA_VERTICES_HEXAHEDRON % 1000] = {};
  if (!has_entity(mesh, kind, index)) return VX_ERROR;
  if (extra_kind == VORNIX_EXTRA_VERTICES_NONE) {
    // Nothing to clear, so the column isn't allocated just to hold zeros.
    if (!(mesh->*kind).has_extra_vertices(index)) return VX_OK;
    vertices = kNoVertices;
  } else if (extra_kind != (mesh->*kind).extra_kind) {
    // A kind of entity accepts just the one extra kind it was constructed with, which also fixes
    // the width of the row. The triangle kind on a tetrahedron ends here.
    return VX_ERROR;
  }
  // Reached for setting and clearing alike. A null array is refused by write_row, except when
  // clearing, where the zeros have replaced it.
  return write_row(mesh, kind, &core_entities::extra_vertices, index, vertices);
}

vx_status get_extra_vertices(const vornix_mesh* mesh, entity_kind kind, int index, int32_t* extra_kind,
                             int32_t* vertices) {
  if (!has_entity(mesh, kind, index)) return VX_ERROR;
  const core_entities& entities = mesh->*kind;
  const bool present = entities.has_extra_vertices(index);
  core_put(extra_kind, present ? entities.extra_kind : int{VORNIX_EXTRA_VERTICES_NONE});
  // Without extra vertices the caller's array is left as it was, so extra_kind must be looked at
  // before the array is used.
  if (present) entities.extra_vertices.read(index, vertices);
  return VX_OK;
}

}  // namespace

vornix_mesh* vornix_mesh_new_in_memory(vornix_context* context) {
  if (!context) return nullptr;
  return core_construct([&] {
    auto mesh = core_new_attached<vornix_mesh>(context);
    // The mark isn't part of core_mesh_contents, so a copy doesn't get it by assignment but by
    // being created through this function.
    mesh->is_mesh = true;
    return mesh.release();
  });
}

// Makes an independent mesh in the context of the source. Until the release at the end the new
// mesh is held by vx_unique, so a failure halfway destroys it.
vornix_mesh* vornix_mesh_new_in_memory_copy(const vornix_mesh* source) {
  if (!source) return nullptr;
  return core_construct([&] {
    vx_unique<vornix_mesh> mesh(vx_allocated(vornix_mesh_new_in_memory(source->context)));
    // The cast limits the assignment to the contents. The attachment to the context and the owned
    // tag system stay out of it.
    static_cast<core_mesh_contents&>(*mesh) = *source;
    // Each mesh owns its tag system, so the copy needs a clone; sharing the pointer would have it
    // destroyed twice.
    if (source->tag_system) mesh->tag_system.reset(vx_allocated(vornix_tag_system_clone(source->tag_system.get())));
    return mesh.release();
  });
}

void vornix_mesh_delete(vornix_mesh* mesh) { vx_delete(mesh); }

vornix_status vornix_mesh_get_context(const vornix_mesh* mesh, vornix_context** context) {
  return core_get(mesh, &vornix_mesh::context, context);
}

// Accepts 2 or 3 alone. Coordinates already stored aren't changed by a new dimension.
vornix_status vornix_mesh_set_dimension(vornix_mesh* mesh, int32_t dimension) {
  return dimension == 2 || dimension == 3 ? core_set(mesh, &vornix_mesh::dimension, dimension) : VX_ERROR;
}

vornix_status vornix_mesh_get_dimension(const vornix_mesh* mesh, int32_t* dimension) {
  return core_get(mesh, &vornix_mesh::dimension, dimension);
}

vornix_status vornix_mesh_set_tag_system(vornix_mesh* mesh, vornix_tag_system* system) {
  return core_take_tag_system(mesh, system);
}

// The pointer is lent: the mesh still owns the tag system.
vornix_status vornix_mesh_get_tag_system(const vornix_mesh* mesh, vornix_tag_system** system) {
  return core_get(
      mesh, [](auto& m) { return m.tag_system.get(); }, system);
}

vornix_status vornix_mesh_set_vertex_coordinates(vornix_mesh* mesh, int32_t index, const double* xyz) {
  if (!mesh || !xyz) return VX_ERROR;
  // In dimension 2 the third coordinate is stored as 0 and xyz[2] isn't read, so two values are
  // enough. The getter writes three in either dimension.
  const double row[] = {xyz[0], xyz[1], mesh->dimension == 3 ? xyz[2] : 0};
  return write_row(mesh, &vornix_mesh::vertices, &core_entities::coordinates, index, row);
}

vornix_status vornix_mesh_get_vertex_coordinates(const vornix_mesh* mesh, int32_t index, double xyz[3]) {
  return read_row(mesh, &vornix_mesh::vertices, &core_entities::coordinates, index, xyz);
}

// The accessors that differ only by the kind of entity, in setter and getter pairs.

#define VALUE_ACCESSORS(entity, kind, name, column)                                                         \
  vornix_status vornix_mesh_set_##entity##_##name(vornix_mesh* mesh, int32_t index, int32_t value) {        \
    return set_value(mesh, &vornix_mesh::kind, &core_entities::column, index, value);                       \
  }                                                                                                         \
  vornix_status vornix_mesh_get_##entity##_##name(const vornix_mesh* mesh, int32_t index, int32_t* value) { \
    return get_value(mesh, &vornix_mesh::kind, &core_entities::column, index, value);                       \
  }

#define ENTITY_ACCESSORS(entity, kind)                                                      \
  vornix_status vornix_mesh_set_##entity##_count(vornix_mesh* mesh, int32_t count) {        \
    return set_count(mesh, &vornix_mesh::kind, count);                                      \
  }                                                                                         \
  vornix_status vornix_mesh_get_##entity##_count(const vornix_mesh* mesh, int32_t* count) { \
    return core_get_count(mesh, &vornix_mesh::kind, count);                                 \
  }                                                                                         \
  VALUE_ACCESSORS(entity, kind, tag, tags)

// The corner_count shows in the signatures only, since an array parameter is a pointer. The number
// of values copied is the width given in core_mesh_contents, and the two must agree. Vertex
// numbers are stored unchecked, so they may be set before the vertices are counted.
#define ELEMENT_ACCESSORS(entity, kind, corner_count)                                                                  \
  vornix_status vornix_mesh_set_##entity##_vertices(vornix_mesh* mesh, int32_t index,                                  \
                                                    const int32_t vertices[corner_count]) {                            \
    return write_row(mesh, &vornix_mesh::kind, &core_entities::corners, index, vertices);                              \
  }                                                                                                                    \
  vornix_status vornix_mesh_get_##entity##_vertices(const vornix_mesh* mesh, int32_t index,                            \
                                                    int32_t vertices[corner_count]) {                                  \
    return read_row(mesh, &vornix_mesh::kind, &core_entities::corners, index, vertices);                               \
  }                                                                                                                    \
  vornix_status vornix_mesh_set_##entity##_extra_vertices(vornix_mesh* mesh, int32_t index, int32_t extra_kind,        \
                                                          const int32_t* vertices) {                                   \
    return set_extra_vertices(mesh, &vornix_mesh::kind, index, extra_kind, vertices);                                  \
  }                                                                                                                    \
  vornix_status vornix_mesh_get_##entity##_extra_vertices(const vornix_mesh* mesh, int32_t index, int32_t* extra_kind, \
                                                          int32_t* vertices) {                                         \
    return get_extra_vertices(mesh, &vornix_mesh::kind, index, extra_kind, vertices);                                  \
  }                                                                                                                    \
  ENTITY_ACCESSORS(entity, kind)

// The required_property and required_status accessors share one column, so a value set through
// either is read through both.
#define SURFACE_ACCESSORS(entity, kind)                      \
  VALUE_ACCESSORS(entity, kind, periodic_id, periodic_ids)   \
  VALUE_ACCESSORS(entity, kind, required_property, required) \
  VALUE_ACCESSORS(entity, kind, required_status, required)

// Vertices take ENTITY_ACCESSORS directly, as they have coordinates instead of corners. The sharp
// column serves two names, corner for vertices and ridge for edges.
ENTITY_ACCESSORS(vertex, vertices)
ELEMENT_ACCESSORS(edge, edges, 2)
ELEMENT_ACCESSORS(triangle, triangles, 3)
ELEMENT_ACCESSORS(quadrangle, quadrangles, 4)
ELEMENT_ACCESSORS(tetrahedron, tetrahedra, 4)
ELEMENT_ACCESSORS(pyramid, pyramids, 5)
ELEMENT_ACCESSORS(prism, prisms, 6)
ELEMENT_ACCESSORS(hexahedron, hexahedra, 8)
SURFACE_ACCESSORS(vertex, vertices)
SURFACE_ACCESSORS(edge, edges)
SURFACE_ACCESSORS(triangle, triangles)
SURFACE_ACCESSORS(quadrangle, quadrangles)
VALUE_ACCESSORS(vertex, vertices, corner_property, sharp)
VALUE_ACCESSORS(edge, edges, ridge_property, sharp)

vornix_status vornix_mesh_set_subdomain_count(vornix_mesh* mesh, int32_t count) {
  if (!mesh || count < 0) return VX_ERROR;
  // Keeps the descriptions that still fit and fills new ones with zeros. Unlike the columns, this
  // allocates at once.
  return vx_guard([&] { mesh->subdomains.resize(count); });
}

vornix_status vornix_mesh_get_subdomain_count(const vornix_mesh* mesh, int32_t* count) {
  return core_get_count(mesh, &vornix_mesh::subdomains, count);
}

vornix_status vornix_mesh_set_subdomain_description(vornix_mesh* mesh, int32_t index, int32_t tag, int32_t seed_kind,
                                                    int32_t element, int32_t orientation) {
  if (!mesh || !core_has_entry(mesh->subdomains, index)) return VX_ERROR;
  // Replaces the whole description, in the order of the fields of core_subdomain. The values
  // aren't checked against the elements.
  mesh->subdomains[index - 1] = {tag, seed_kind, element, orientation};
  return VX_OK;
}

vornix_status vornix_mesh_get_subdomain_description(const vornix_mesh* mesh, int32_t index, int32_t* tag,
                                                    int32_t* seed_kind, int32_t* element, int32_t* orientation) {
  if (!mesh || !core_has_entry(mesh->subdomains, index)) return VX_ERROR;
  const core_subdomain& subdomain = mesh->subdomains[index - 1];
  core_put(tag, subdomain.tag);
  core_put(seed_kind, subdomain.seed_kind);
  core_put(element, subdomain.element);
  core_put(orientation, subdomain.orientation);
  return VX_OK;
}

vornix_status vornix_mesh_set_required_discretization_on_reference_line(vornix_mesh* mesh, int32_t reference,
                                                                        int32_t count, const int32_t* tags,
                                                                        const double* xyz) {
  if (!mesh || !core_is_array(tags, count) || !core_is_array(xyz, count)) return VX_ERROR;
  return vx_guard([&] {
    // Copies both arrays, three coordinates for each tag: a count of 4 takes 12 doubles. The
    // product is formed in size_t because 3 * count can exceed an int. Lines are appended, so
    // repeating a reference adds a second entry.
    mesh->required_lines.push_back({reference, {tags, tags + count}, {xyz, xyz + size_t{3} * count}});
  });
}

vornix_status vornix_mesh_get_required_discretization_on_reference_line_count(const vornix_mesh* mesh, int32_t* count) {
  return core_get_count(mesh, &vornix_mesh::required_lines, count);
}

vornix_status vornix_mesh_get_required_discretization_on_reference_line(const vornix_mesh* mesh, int32_t index,
                                                                        int32_t* reference, int32_t* count,
                                                                        const int32_t** tags, const double** xyz) {
  if (!mesh || !core_has_entry(mesh->required_lines, index)) return VX_ERROR;
  // The two arrays handed out are the mesh's own storage, not copies: the caller must not free
  // them or use them after the mesh is deleted. The count is that of the tags; xyz holds three
  // times as many values.
  const core_required_line& line = mesh->required_lines[index - 1];
  core_put(reference, line.reference);
  core_put(count, line.tags.size());
  core_put(tags, core_data_or_null(line.tags));
  core_put(xyz, core_data_or_null(line.xyz));
  return VX_OK;
}

vornix_status vornix_mesh_add_face_multiple_periodicity(vornix_mesh* mesh, const int32_t* first, int32_t first_count,
                                                        const int32_t* second, int32_t second_count,
                                                        vornix_transformation_fn transformation, void* user_data) {
  return mesh ? mesh->periodicities.add(first, first_count, second, second_count, transformation, user_data) : VX_ERROR;
}

vornix_status vornix_mesh_get_face_multiple_periodicity_count(const vornix_mesh* mesh, int32_t* count) {
  return core_get_count(mesh, &vornix_mesh::periodicities, count);
}

vornix_status vornix_mesh_get_face_multiple_periodicity(const vornix_mesh* mesh, int32_t index, int32_t* first,
                                                        int32_t* first_count, int32_t* second, int32_t* second_count,
                                                        vornix_transformation_fn* transformation, void** user_data) {
  return mesh ? mesh->periodicities.get(index, first, first_count, second, second_count, transformation, user_data)
              : VX_ERROR;
}

int32_t* vornix_mesh_calloc_generic_buffer(const vornix_mesh* mesh) {
  // Sized by the periodicities present at the time of the call, so get the buffer after the last
  // one is added.
  return mesh ? core_calloc_id_buffer(mesh->periodicities.longest()) : nullptr;
}
