// The host's size maps on the input mesh, carried onto the CAD built from it: sizes and metrics at the input's
// vertices are interpolated on the faces, values by tag are asked with the tag of each face, edge or wire. The map
// made on the built CAD is then carried to the exported CAD like a map on any CAD.
#include "dravel/export/map_transfer.h"
#include "dravel/mesh2cad/hybrid.h"
#include "dravel/mesh2cad/locators.h"
#include "util/cad_access.h"
#include "vornix/sizemap.h"

namespace {

using class_type = dravel_mesh2cad_class_type;
using face_flag = dravel_mesh2cad_face_flag;

// A planar face has the negative of its number as id.
int face_number_of(int id) { return id < 0 ? -id : id; }

// On the hybrid road a built face's id lies above the host's ids.
int face_number_of(int id, const void* locators) {
  return face_number_of(id) - static_cast<const dravel_face_locators*>(locators)->face_id_offset;
}

// ---- Sizes and metrics at the input's vertices ----

// On the hybrid road the faces copied from the host keep their ids, at or below the offset, and have no values at
// vertices: they get no size of their own.
bool is_copied_face(int number, const void* locators) {
  return number < 1 && static_cast<const dravel_face_locators*>(locators)->face_id_offset > 0;
}

vx_status iso_size(int32_t id, const double* uv, double* size, void* locators) {
  const int number = face_number_of(id, locators);
  if (size && is_copied_face(number, locators)) return *size = 0, VX_OK;
  return dravel_mesh2cad_iso_size_at_uv(number, uv, size, locators);
}

vx_status aniso_metric(int32_t id, const double* uv, double* metric, void* locators) {
  const int number = face_number_of(id, locators);
  if (metric && is_copied_face(number, locators)) return std::fill(metric, metric + 6, 0.0), VX_OK;
  return dravel_mesh2cad_aniso_metric_at_uv(number, uv, metric, locators);
}

// Every face that is not a given element gets a locator with the host's values at its vertices.
vx_status vertex_value_locators(const dravel_mesh2cad& context, const vornix_sizemap* map,
                                vx_unique<dravel_face_locators>& locators) {
  const dravel_mesh2cad_mesh& mesh = *context.structure;
  locators = vx_make<dravel_face_locators>();
  locators->slots.resize(std::max(context.cad_face_counter, 0));
  if (context.hybrid) locators->face_id_offset = context.hybrid->face_id_offset;
  for (const dravel_mesh2cad_face& face : mesh.faces) {
    if (!face.owner_class || !face.owns_class() || face.flags.any(face_flag::required)) continue;
    const dravel_mesh2cad_class& cls = *face.owner_class;
    vx_unique<dravel_face_locator> locator;
    if (cls.is(class_type::plane)) {
      VX_TRY(dravel_face_locator_new_plane(context, cls, map, locator));
    } else if (cls.is(class_type::flat)) {
      VX_TRY(dravel_face_locator_new_flat(context, cls, map, locator));
    } else {
      continue;
    }
    const int slot = static_cast<int>(cls.face_number) - 1;
    if (slot >= 0 && slot < vx_count(locators->slots)) locators->slots[slot] = std::move(locator);
  }
  return VX_OK;
}

// ---- Values by tag ----

vx_status dravel_mesh2cad_face_tag_size_cb(int32_t id, const double*, double* size, void* data) {
  const auto& translator = *static_cast<const dravel_id_translator*>(data);
  translator.ask(translator.tags.get(face_number_of(id)), size);
  return VX_OK;
}

vx_status dravel_mesh2cad_face_tag_values_cb(int32_t id, double* a, double* b, double* c, double* d, void* data) {
  const auto& translator = *static_cast<const dravel_id_translator*>(data);
  translator.ask(translator.tags.get(face_number_of(id)), a, b, c, d);
  return VX_OK;
}

// An edge without tag has no size of its own.
vx_status dravel_mesh2cad_edge_tag_size_cb(int32_t id, double, double* size, void* data) {
  if (id < 1 || !size || !data) return VX_ERROR;
  const auto& translator = *static_cast<const dravel_id_translator*>(data);
  const int* tag = translator.tags.find(id);
  if (!tag) {
    *size = -1.0;
    return VX_OK;
  }
  translator.ask(*tag, size);
  return VX_OK;
}

vx_status dravel_mesh2cad_edge_tag_values_cb(int32_t id, double* a, double* b, double* c, double* d, void* data) {
  if (id < 1 || !a || !b || !c || !d || !data) return VX_ERROR;
  const auto& translator = *static_cast<const dravel_id_translator*>(data);
  const int* tag = translator.tags.find(id);
  if (!tag) return VX_ERROR;
  translator.ask(*tag, a, b, c, d);
  return VX_OK;
}

// The faces of a CAD that was not built from a mesh carry their tags themselves.
void map_face_tags(const vornix_cad* cad, vx_int_map& tags) {
  const int faces = vx_get(vornix_cad_get_face_count, cad);
  tags.reserve(std::max(2, faces));
  for (int f = 1; f <= faces; ++f) {
    vornix_cad_face* face = nullptr;
    vornix_cad_get_face(cad, f, &face);
    tags.insert(vx_get(vornix_cad_face_get_id, face), vx_get(vornix_cad_face_get_tag, face));
  }
}

void map_face_tags(const dravel_mesh2cad& context, vx_int_map& tags) {
  tags.reserve(std::max(10, context.plane_faces));
  for (const dravel_mesh2cad_face& face : context.structure->faces) {
    if (face.owner_class && face.owns_class()) tags.insert(static_cast<int>(face.owner_class->face_number), face.tag);
  }
}

void enter_tag(vx_int_map& tags, int id, int tag) {
  if (id != 0 && tag != 0) tags.insert(id, tag);
}

vx_status dravel_mesh2cad_edge_tag_map_new(const vornix_cad* cad, vx_int_map& tags) {
  if (!cad) return VX_ERROR;
  const int faces = vx_get(vornix_cad_get_face_count, cad), wires = vx_get(vornix_cad_get_wire_count, cad);
  tags.reserve(std::max(2, faces + wires));
  for (int f = 1; f <= faces; ++f) {
    vornix_cad_face* face = nullptr;
    vornix_cad_get_face(cad, f, &face);
    const int edges = vx_get(vornix_cad_face_get_edge_count, face);
    for (int e = 1; e <= edges; ++e) {
      vornix_cad_edge* edge = nullptr;
      vornix_cad_face_get_edge(face, e, &edge);
      enter_tag(tags, vx_get(vornix_cad_edge_get_id, edge), vx_get(vornix_cad_edge_get_tag, edge));
    }
  }
  for (int w = 1; w <= wires; ++w) {
    vornix_cad_wire* wire = nullptr;
    vornix_cad_get_wire(cad, w, &wire);
    enter_tag(tags, vx_get(vornix_cad_wire_get_id, wire), vx_get(vornix_cad_wire_get_tag, wire));
  }
  return VX_OK;
}

// ---- The map on the built CAD ----

struct carried_form {
  int type;
  vornix_sizemap_fn function;
};

template <class F>
vornix_sizemap_fn as_size_function(F function) {
  return reinterpret_cast<vornix_sizemap_fn>(function);
}

vx_status make_map(vornix_cad* cad, carried_form form, void* data, vornix_delete_fn release,
                   vx_owned<vornix_sizemap>& out) {
  vx_owned<vornix_sizemap> map(vornix_sizemap_new(cad, form.type, form.function, data));
  if (!map) {
    release(data);
    return VX_NO_MEMORY;
  }
  // Until the map holds its delete function, the data is still ours to free.
  if (const vx_status status = vornix_sizemap_set_delete_function(map.get(), release); status != VX_OK) {
    release(data);
    return status;
  }
  out = std::move(map);
  return VX_OK;
}

bool is_on_vertices(int type) { return type == VORNIX_SIZEMAP_VERTEX_SIZE || type == VORNIX_SIZEMAP_VERTEX_METRIC; }

// Without a context, the CAD is the host's own, repaired: its faces, edges and wires have the host's tags.
vx_status carry_onto_built_cad(const dravel_mesh2cad* context, const vornix_sizemap* host_map, vornix_cad* cad,
                               vx_owned<vornix_sizemap>& out) {
  int32_t type = 0;
  VX_TRY(vornix_sizemap_get_type(host_map, &type));
  if (is_on_vertices(type)) {
    if (!context) return VX_ERROR;
    vx_unique<dravel_face_locators> locators;
    VX_TRY(vertex_value_locators(*context, host_map, locators));
    const carried_form form = type == VORNIX_SIZEMAP_VERTEX_SIZE
                                  ? carried_form{VORNIX_SIZEMAP_FACE_SIZE, as_size_function(iso_size)}
                                  : carried_form{VORNIX_SIZEMAP_FACE_METRIC, as_size_function(aniso_metric)};
    return make_map(cad, form, locators.release(), dravel_mesh2cad_face_locators_delete, out);
  }
  std::optional<carried_form> form;
  auto translator = vx_make<dravel_id_translator>();
  switch (type) {
    case VORNIX_SIZEMAP_SURFACE_TAG_SIZE:
      form = {VORNIX_SIZEMAP_FACE_SIZE, as_size_function(dravel_mesh2cad_face_tag_size_cb)};
      break;
    case VORNIX_SIZEMAP_SURFACE_TAG_APPROXIMATION:
      form = {VORNIX_SIZEMAP_FACE_APPROXIMATION, as_size_function(dravel_mesh2cad_face_tag_values_cb)};
      break;
    case VORNIX_SIZEMAP_LINE_TAG_SIZE:
      form = {VORNIX_SIZEMAP_CURVE_SIZE, as_size_function(dravel_mesh2cad_edge_tag_size_cb)};
      break;
    case VORNIX_SIZEMAP_LINE_TAG_APPROXIMATION:
      form = {VORNIX_SIZEMAP_CURVE_APPROXIMATION, as_size_function(dravel_mesh2cad_edge_tag_values_cb)};
      break;
    default:
      return VX_ERROR;
  }
  if (form->type == VORNIX_SIZEMAP_FACE_SIZE || form->type == VORNIX_SIZEMAP_FACE_APPROXIMATION) {
    // The faces of a hybrid CAD, copied or built, carry the host's tags themselves.
    context && !context->hybrid ? map_face_tags(*context, translator->tags) : map_face_tags(cad, translator->tags);
  } else {
    VX_TRY(dravel_mesh2cad_edge_tag_map_new(cad, translator->tags));
  }
  VX_TRY(vornix_sizemap_get_function(host_map, &translator->function));
  VX_TRY(vornix_sizemap_get_user_data(host_map, &translator->data));
  return make_map(cad, *form, translator.release(), dravel_id_translator_delete, out);
}

}  // namespace

void dravel_id_translator_delete(void* translator) { vx_delete(static_cast<dravel_id_translator*>(translator)); }

vx_status dravel_mesh2cad_transfer_sizemap(const dravel_session& session, const vornix_sizemap* host_map,
                                           vx_owned<vornix_sizemap>& result) {
  if (!host_map || !session.output_cad) return VX_ERROR;
  const dravel_mesh2cad* context = session.mesh2cad.get();
  if (context && !context->structure) context = nullptr;
  if (!context) {
    if (is_on_vertices(vx_get(vornix_sizemap_get_type, host_map))) {
      return dravel_error(session, "Error : size maps on mesh vertices need an input mesh\n");
    }
    // A map by tag of a CAD input asks the output CAD's own tags.
    return vx_guard([&] { return carry_onto_built_cad(nullptr, host_map, session.output_cad, result); });
  }
  if (!session.cad || !session.model) return VX_ERROR;
  vx_owned<vornix_sizemap> on_built_cad;
  VX_TRY(vx_guard([&] { return carry_onto_built_cad(context, host_map, session.cad, on_built_cad); }));
  VX_TRY(dravel_remap_sizemap(*session.model, on_built_cad.get(), session.output_cad, result));
  // The carried map asks the built one's function with its data, which must last as long: the context that the
  // built CAD is attached to frees it.
  on_built_cad.release();
  return VX_OK;
}
