/*
 * Makes and reads size maps and element generation maps, which pair a type with a callback and its
 * user data. A size map can also hold its values in memory; its callback is then `read_stored` and
 * its user data the map itself, so both kinds are read through the same call. Setting a value
 * works on maps in memory alone. Each map is attached to its owner's context, which deletes it
 * unless it is deleted earlier.
 */
#include "core/maps.h"

#include "core/mesh.h"

namespace {

// The owner is untyped, and the cast relies on `core_owner` being the first base of its record.
// Ownership by the context starts here, before the fields are filled in.
template <class Map, class Function>
vx_unique<Map> new_map(void* owner, int type, Function function, void* user_data) {
  auto map = core_new_attached<Map>(static_cast<core_owner*>(owner)->context);
  map->type = type;
  map->function = function;
  map->user_data = user_data;
  return map;
}

// The flag is tested before the cast to a mesh; any other owner counts as having no vertices.
int vertex_count_of(void* owner) {
  return static_cast<core_owner*>(owner)->is_mesh ? static_cast<vornix_mesh*>(owner)->vertices.count : 0;
}

int values_per_vertex(int type) { return type == VORNIX_SIZEMAP_VERTEX_METRIC ? core_metric_width : 1; }

// Null for an unknown vertex, and for a map that is not in memory.
double* stored_values(vornix_sizemap& map, int vertex) {
  if (map.values.empty() || vertex < 1 || vertex > map.vertex_count) return nullptr;
  // Vertices count from 1 and their values lie side by side. With 6 values per vertex, vertex 3
  // starts at (3 - 1) * 6 = 12. The `size_t` in the subtraction makes the product wide enough not
  // to overflow an int.
  return &map.values[(vertex - size_t{1}) * values_per_vertex(map.type)];
}

// The function of a map in memory.
vx_status read_stored(int32_t vertex, double* values, void* user_data) {
  vornix_sizemap& map = *static_cast<vornix_sizemap*>(user_data);
  const double* stored = stored_values(map, vertex);
  if (!stored) return VX_ERROR;
  std::copy_n(stored, values_per_vertex(map.type), values);
  return VX_OK;
}

vx_status write_vertex(vornix_sizemap* map, int type, int vertex, const double* values) {
  // The type must match, or a single size could be written into a map of metrics, or a metric run
  // past the slot of a size. A map with a callback of the user has no slot and is refused as well.
  double* stored = map && map->type == type ? stored_values(*map, vertex) : nullptr;
  if (!stored || !values) return VX_ERROR;
  std::copy_n(values, values_per_vertex(type), stored);
  return VX_OK;
}

vx_status read_vertex(const vornix_sizemap* map, int type, int vertex, double* values) {
  // One cast below serves sizes and metrics, which holds only while both callback types are the
  // same.
  static_assert(std::is_same_v<vornix_size_fn, vornix_vertex_metric_fn>);
  if (!map || map->type != type) return VX_ERROR;
  // The callback writes here first, so a failure leaves the caller's values untouched and a null
  // `values` is allowed. Entries that the callback does not fill read as zero.
  double answer[core_metric_width] = {};
  // The map stores a general function type, so it is cast back before the call. The vertex is not
  // checked here: `read_stored` refuses one out of range, and a user's callback judges for itself.
  VX_TRY(reinterpret_cast<vornix_size_fn>(map->function)(vertex, answer, map->user_data));
  if (values) std::copy_n(answer, values_per_vertex(type), values);
  return VX_OK;
}

}  // namespace

vornix_sizemap* vornix_sizemap_new(void* owner, int32_t type, vornix_sizemap_fn function, void* user_data) {
  if (!owner || !function) return nullptr;
  return core_construct([&] {
    auto map = new_map<vornix_sizemap>(owner, type, function, user_data);
    map->vertex_count = vertex_count_of(owner);
    return map.release();
  });
}

vornix_sizemap* vornix_sizemap_new_in_memory(vornix_mesh* mesh, int32_t type) {
  // Only these two types have values stored by vertex, which `values_per_vertex` relies on.
  if (!mesh || (type != VORNIX_SIZEMAP_VERTEX_SIZE && type != VORNIX_SIZEMAP_VERTEX_METRIC)) return nullptr;
  return core_construct([&] {
    auto map = new_map<vornix_sizemap>(mesh, type, reinterpret_cast<vornix_sizemap_fn>(read_stored), nullptr);
    // The map's address is known only once it is made, so the user data starts as null and is set
    // here.
    map->user_data = map.get();
    map->vertex_count = mesh->vertices.count;
    // Sized by the vertices that the mesh has now; vertices added later have no slot, and reading
    // or writing them fails.
    map->values.resize(static_cast<size_t>(map->vertex_count) * values_per_vertex(type));
    return map.release();
  });
}

// The map's base detaches it from the context as it dies, so the context does not delete it a
// second time.
void vornix_sizemap_delete(vornix_sizemap* map) { vx_delete(map); }

vornix_status vornix_sizemap_set_delete_function(vornix_sizemap* map, vornix_delete_fn function) {
  return core_set(map, &vornix_sizemap::delete_user_data, function);
}

vornix_status vornix_sizemap_get_type(const vornix_sizemap* map, int32_t* type) {
  return core_get(map, &vornix_sizemap::type, type);
}

vornix_status vornix_sizemap_get_function(const vornix_sizemap* map, vornix_sizemap_fn* function) {
  return core_get(map, &vornix_sizemap::function, function);
}

vornix_status vornix_sizemap_get_user_data(const vornix_sizemap* map, void** user_data) {
  return core_get(map, &vornix_sizemap::user_data, user_data);
}

vornix_status vornix_sizemap_iso_mesh_vertex_set_size(vornix_sizemap* map, int32_t vertex, double size) {
  // The address of the parameter lets one size pass as an array of one value.
  return write_vertex(map, VORNIX_SIZEMAP_VERTEX_SIZE, vertex, &size);
}

vornix_status vornix_sizemap_iso_mesh_vertex_get_size(const vornix_sizemap* map, int32_t vertex, double* size) {
  return read_vertex(map, VORNIX_SIZEMAP_VERTEX_SIZE, vertex, size);
}

vornix_status vornix_sizemap_aniso_mesh_vertex_set_metric(vornix_sizemap* map, int32_t vertex, const double metric[6]) {
  return write_vertex(map, VORNIX_SIZEMAP_VERTEX_METRIC, vertex, metric);
}

vornix_status vornix_sizemap_aniso_mesh_vertex_get_metric(const vornix_sizemap* map, int32_t vertex, double metric[6]) {
  return read_vertex(map, VORNIX_SIZEMAP_VERTEX_METRIC, vertex, metric);
}

vornix_element_generation_map* vornix_element_generation_map_new(void* owner, int32_t type,
                                                                 vornix_element_generation_fn function,
                                                                 void* user_data) {
  if (!owner || !function) return nullptr;
  // Goes the same way as a size map, attachment to the context included, but keeps no vertex count
  // or values.
  return core_construct(
      [&] { return new_map<vornix_element_generation_map>(owner, type, function, user_data).release(); });
}

void vornix_element_generation_map_delete(vornix_element_generation_map* map) { vx_delete(map); }

vornix_status vornix_element_generation_map_set_delete_function(vornix_element_generation_map* map,
                                                                vornix_delete_fn function) {
  return core_set(map, &vornix_element_generation_map::delete_user_data, function);
}

vornix_status vornix_element_generation_map_get_type(const vornix_element_generation_map* map, int32_t* type) {
  return core_get(map, &vornix_element_generation_map::type, type);
}

vornix_status vornix_element_generation_map_get_function(const vornix_element_generation_map* map,
                                                         vornix_element_generation_fn* function) {
  return core_get(map, &vornix_element_generation_map::function, function);
}

vornix_status vornix_element_generation_map_get_user_data(const vornix_element_generation_map* map, void** user_data) {
  return core_get(map, &vornix_element_generation_map::user_data, user_data);
}
