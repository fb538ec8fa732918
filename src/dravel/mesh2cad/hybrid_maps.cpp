// The host's size maps and element-generation map of a hybrid CAD, carried onto the CAD built from it: a request with
// an id of the built CAD asks the host's function with the id of the host's entity that it stands for.
#include "dravel/export/map_transfer.h"
#include "dravel/mesh2cad/hybrid.h"
#include "dravel/mesh2cad/locators.h"
#include "util/cad_access.h"

namespace {

// Used only to size the reservation in fill_edge_ids: a CAD of 10 faces reserves 40 entries.
constexpr int kEdgeBucketsPerFace = 4;

// ---- Translators ----

vx_unique<dravel_id_translator> new_translator(vornix_sizemap_fn function, void* data) {
  auto translator = vx_make<dravel_id_translator>();
  translator->function = function;
  translator->data = data;
  return translator;
}

// A face built from the merged mesh stands for the host's face of its first triangle; a copied face keeps its id.
vx_status fill_face_ids(const dravel_hybrid& hybrid, const vornix_cad* cad, vx_int_map& ids) {
  const int faces = vx_get(vornix_cad_get_face_count, cad);
  // At least two entries are reserved, even for a CAD without faces.
  ids.reserve(std::max(2, faces));
  for (int f = 1; f <= faces; ++f) {
    vornix_cad_face* face = nullptr;
    VX_TRY(vornix_cad_get_face(cad, f, &face));
    const int id = vx_get(vornix_cad_face_get_id, face);
    // Zero marks a copied face. Its id is the host's own, so it is entered as itself and the
    // callbacks need no special case for copies.
    if (vx_get(vornix_cad_face_get_from_tesselation, face) == 0) {
      ids.set(id, id);
      continue;
    }
    // The face's record is found by uid, not by id. A built face without a record, or whose record
    // names no host's face, gets no entry, so its requests are answered with zeros.
    const int uid = vx_get(vornix_cad_face_get_uid, face);
    const dravel_hybrid_face_map* map = hybrid.face_map(uid);
    if (uid != 0 && map && map->original_face) ids.set(id, vx_get(vornix_cad_face_get_id, map->original_face));
  }
  return VX_OK;
}

// The host's id behind a built edge or wire, or 0 when the uid has no record. Uids count from 1,
// so uid 3 reads records[2]. The flag must agree with the table passed, because it selects which
// of the record's two pointers is read.
int original_id(const vx_vector<vx_unique<dravel_hybrid_edge_record>>& records, int uid, bool wire) {
  if (uid < 1 || uid > vx_count(records)) return 0;
  const dravel_hybrid_edge_record& record = *records[uid - 1];
  return wire ? vx_get(vornix_cad_wire_get_id, record.original_wire)
              : vx_get(vornix_cad_edge_get_id, record.original_edge);
}

vx_status fill_edge_ids(const dravel_hybrid& hybrid, const vornix_cad* cad, vx_int_map& ids) {
  const int faces = vx_get(vornix_cad_get_face_count, cad);
  // A CAD without faces, made of wires only, still reserves 2; one face gives 4 and five faces
  // give 20. Wires are not counted in the figure.
  ids.reserve(kEdgeBucketsPerFace * faces < 3 ? 2 : kEdgeBucketsPerFace * faces);
  for (int f = 1; f <= faces; ++f) {
    vornix_cad_face* face = nullptr;
    VX_TRY(vornix_cad_get_face(cad, f, &face));
    const int edges = vx_get(vornix_cad_face_get_edge_count, face);
    for (int e = 1; e <= edges; ++e) {
      vornix_cad_edge* edge = nullptr;
      VX_TRY(vornix_cad_face_get_edge(face, e, &edge));
      const int id = vx_get(vornix_cad_edge_get_id, edge);
      // Same rule as for faces: a copied edge maps to itself, a built one to the host's edge of
      // its record. A host id of 0 counts as none and leaves the edge without entry.
      if (vx_get(vornix_cad_edge_get_from_tesselation, edge) == 0) {
        ids.set(id, id);
      } else if (const int host = original_id(hybrid.edge_associations, vx_get(vornix_cad_edge_get_uid, edge), false)) {
        ids.set(id, host);
      }
    }
  }
  // Wires share the table with the edges, because a curve callback receives a bare id that does
  // not tell which of the two it belongs to.
  const int wires = vx_get(vornix_cad_get_wire_count, cad);
  for (int w = 1; w <= wires; ++w) {
    vornix_cad_wire* wire = nullptr;
    VX_TRY(vornix_cad_get_wire(cad, w, &wire));
    const int id = vx_get(vornix_cad_wire_get_id, wire);
    if (vx_get(vornix_cad_wire_get_from_tesselation, wire) == 0) {
      ids.set(id, id);
    } else if (const int host = original_id(hybrid.wire_associations, vx_get(vornix_cad_wire_get_uid, wire), true)) {
      ids.set(id, host);
    }
  }
  return VX_OK;
}

// The untyped data must be the translator given when the map was made. A point map carries a
// point_function instead, so its callbacks must not come through here.
const dravel_id_translator& translator_of(void* data) { return *static_cast<const dravel_id_translator*>(data); }

// ---- Callbacks: an id without entry is no error and gets zeros ----

vx_status face_size_cb(int32_t id, const double* uv, double* size, void* data) {
  const dravel_id_translator& translator = translator_of(data);
  *size = 0;
  const int* host = translator.tags.find(id);
  if (!host) return VX_OK;
  // A request may come without uv. The host's function is then asked at (0, 0), so it receives a
  // readable pair in either case.
  const double origin[2] = {0, 0};
  double local = 0;
  // A failure of the host's function and a size that is not positive both end as 0 with VX_OK: -1
  // from the host gives 0, and 0.5 gives 0.5.
  if (translator.ask(*host, uv ? uv : origin, &local) == VX_OK && local > 0) *size = local;
  return VX_OK;
}

// Unlike the sizes, a metric that the host's function fails to give is reported as an error to the
// caller, with the six output values left at zero.
vx_status face_metric_cb(int32_t id, const double* uv, double* metric, void* data) {
  const dravel_id_translator& translator = translator_of(data);
  std::fill(metric, metric + 6, 0.0);
  const int* host = translator.tags.find(id);
  if (!host) return VX_OK;
  const double origin[2] = {0, 0};
  // The host writes into a local array, so values from a call that then fails never reach the
  // caller.
  double values[6] = {};
  VX_TRY(translator.ask(*host, uv ? uv : origin, values));
  std::copy(values, values + 6, metric);
  return VX_OK;
}

// Serves the face and the curve approximations alike, since both have this signature; they differ
// only in the id table behind the translator. Each value is raised to zero on its own: (-1, 0.2,
// 0, 5) becomes (0, 0.2, 0, 5).
vx_status values4_cb(int32_t id, double* p1, double* p2, double* p3, double* p4, void* data) {
  const dravel_id_translator& translator = translator_of(data);
  *p1 = *p2 = *p3 = *p4 = 0;
  const int* host = translator.tags.find(id);
  if (!host) return VX_OK;
  double a = 0, b = 0, c = 0, d = 0;
  if (translator.ask(*host, &a, &b, &c, &d) != VX_OK) return VX_OK;
  *p1 = std::max(a, 0.0), *p2 = std::max(b, 0.0), *p3 = std::max(c, 0.0), *p4 = std::max(d, 0.0);
  return VX_OK;
}

// Handles failures and sizes that are not positive as face_size_cb does, with a curve parameter in
// place of uv.
vx_status edge_size_cb(int32_t id, double t, double* size, void* data) {
  const dravel_id_translator& translator = translator_of(data);
  *size = 0;
  const int* host = translator.tags.find(id);
  if (!host) return VX_OK;
  double local = 0;
  if (translator.ask(*host, t, &local) == VX_OK && local > 0) *size = local;
  return VX_OK;
}

// Both values are handed on as the host gives them, negative ones included. They are taken
// together or, after a failure, not at all.
vx_status edge_values2_cb(int32_t id, double* a, double* b, void* data) {
  const dravel_id_translator& translator = translator_of(data);
  *a = *b = 0;
  const int* host = translator.tags.find(id);
  if (!host) return VX_OK;
  double x = 0, y = 0;
  if (translator.ask(*host, &x, &y) == VX_OK) *a = x, *b = y;
  return VX_OK;
}

// The layer count and the three reals change only together and only on success, so a failing host
// function cannot leave a count without its values.
vx_status edge_layers_cb(int32_t id, int32_t* layers, double* r1, double* r2, double* r3, void* data) {
  const dravel_id_translator& translator = translator_of(data);
  *layers = 0, *r1 = *r2 = *r3 = 0;
  const int* host = translator.tags.find(id);
  if (!host) return VX_OK;
  int32_t n = 0;
  double a = 0, b = 0, c = 0;
  if (translator.ask(*host, &n, &a, &b, &c) == VX_OK) *layers = n, *r1 = a, *r2 = b, *r3 = c;
  return VX_OK;
}

vx_status edge_int_cb(int32_t id, int32_t* value, void* data) {
  const dravel_id_translator& translator = translator_of(data);
  *value = 0;
  const int* host = translator.tags.find(id);
  if (!host) return VX_OK;
  // Receives the host's answer first, so that a failed call leaves the result at 0.
  int32_t local = 0;
  if (translator.ask(*host, &local) == VX_OK) *value = local;
  return VX_OK;
}

// Point ids are the same on both CADs.
struct point_function {
  vornix_sizemap_fn function = nullptr;
  void* data = nullptr;

  // The type through which the function is called is deduced from the arguments, so these must
  // match the host's signature exactly. Passing &local with a double calls it as (int32_t,
  // double*, void*); an int there would compile and call through a wrong type.
  template <class... Args>
  vx_status ask(int32_t id, Args... args) const {
    return reinterpret_cast<vx_status (*)(int32_t, Args..., void*)>(function)(id, args..., data);
  }
};

// Gives the record its type back before deletion, in the untyped form that the map's delete
// function has.
void point_function_delete(void* record) { vx_delete(static_cast<point_function*>(record)); }

vx_status point_size_cb(int32_t id, double* size, void* data) {
  *size = 0;
  double local = 0;
  // The id goes to the host's function untranslated, so no lookup can fail here. Failures and
  // values that are not positive give 0.
  if (static_cast<const point_function*>(data)->ask(id, &local) == VX_OK && local > 0) *size = local;
  return VX_OK;
}

vx_status point_values2_cb(int32_t id, double* a, double* b, void* data) {
  *a = *b = 0;
  double x = 0, y = 0;
  if (static_cast<const point_function*>(data)->ask(id, &x, &y) != VX_OK) return VX_OK;
  // Each value is tested on its own: (0.1, -1) from the host gives (0.1, 0).
  if (x > 0) *a = x;
  if (y > 0) *b = y;
  return VX_OK;
}

vx_status element_generation_cb(int32_t id, int32_t* kind, void* data) {
  const dravel_id_translator& translator = translator_of(data);
  *kind = 0;
  const int* host = translator.tags.find(id);
  if (!host) return VX_OK;
  int32_t value = 0;
  // A failure is passed on instead of being turned into a zero answer, and the result then keeps
  // the 0 set above.
  VX_TRY(translator.ask(*host, &value));
  *kind = value;
  return VX_OK;
}

// ---- Transfers ----

enum class wrapper_kind { faces, edges, points };

// The callback and the kind belong together: the kind decides which object make_wrapper builds,
// and the callback casts its data to that object without a check.
struct wrapped_form {
  wrapper_kind kind;
  vornix_sizemap_fn callback;
};

// Erases the signature for storage. The function must be cast back to its real type before it is
// called, and the map's type is what tells that signature.
template <class F>
vornix_sizemap_fn as_function(F function) {
  return reinterpret_cast<vornix_sizemap_fn>(function);
}

// Pairs each map type with the callback of its signature. A new type needs a case here; until then
// it yields nothing and transfer_sizemap refuses the map.
std::optional<wrapped_form> form_of(int type) {
  switch (type) {
    case VORNIX_SIZEMAP_FACE_SIZE:
      return wrapped_form{wrapper_kind::faces, as_function(face_size_cb)};
    case VORNIX_SIZEMAP_FACE_METRIC:
      return wrapped_form{wrapper_kind::faces, as_function(face_metric_cb)};
    case VORNIX_SIZEMAP_FACE_APPROXIMATION:
      return wrapped_form{wrapper_kind::faces, as_function(values4_cb)};
    case VORNIX_SIZEMAP_CURVE_SIZE:
      return wrapped_form{wrapper_kind::edges, as_function(edge_size_cb)};
    case VORNIX_SIZEMAP_CURVE_APPROXIMATION:
      return wrapped_form{wrapper_kind::edges, as_function(values4_cb)};
    case VORNIX_SIZEMAP_CURVE_ANISOTROPY:
      return wrapped_form{wrapper_kind::edges, as_function(edge_values2_cb)};
    case VORNIX_SIZEMAP_BOUNDARY_LAYERS:
      return wrapped_form{wrapper_kind::edges, as_function(edge_layers_cb)};
    case VORNIX_SIZEMAP_CURVE_POINT_COUNT:
      return wrapped_form{wrapper_kind::edges, as_function(edge_int_cb)};
    case VORNIX_SIZEMAP_POINT_SIZE:
      return wrapped_form{wrapper_kind::points, as_function(point_size_cb)};
    case VORNIX_SIZEMAP_POINT_APPROXIMATION:
      return wrapped_form{wrapper_kind::points, as_function(point_values2_cb)};
    default:
      return std::nullopt;
  }
}

// A raw pair without destructor: until a map has accepted the delete function, the holder must
// call release on the data itself.
struct wrapper {
  void* data = nullptr;
  vornix_delete_fn release = nullptr;
};

vx_status make_wrapper(const dravel_hybrid& hybrid, const vornix_cad* cad, wrapper_kind kind,
                       vornix_sizemap_fn function, void* data, wrapper& out) {
  // Point maps need no id table, so the CAD is not walked for them.
  if (kind == wrapper_kind::points) {
    out = {vx_new<point_function>(point_function{function, data}), point_function_delete};
    return VX_OK;
  }
  vx_unique<dravel_id_translator> translator = new_translator(function, data);
  // If filling fails, the translator is freed on return and out stays untouched.
  VX_TRY(kind == wrapper_kind::faces ? fill_face_ids(hybrid, cad, translator->tags)
                                     : fill_edge_ids(hybrid, cad, translator->tags));
  out = {translator.release(), dravel_id_translator_delete};
  return VX_OK;
}

const dravel_hybrid* hybrid_of(const dravel_session& session) {
  // Both the context and the built CAD are required, since the id tables are made by walking that
  // CAD.
  return session.mesh2cad && session.cad ? session.mesh2cad->hybrid : nullptr;
}

// The carried map reads its function and data, so it lasts as long as the context that its CAD is attached to. The
// context calls a deleter of untyped objects, which a deleter of maps is not: calling one through the other's type is
// undefined.
template <auto Destroy, class Map>
void keep(Map* map, vornix_context* context) {
  // The deleter is a template argument, so the lambda captures nothing and can convert to the
  // plain function pointer that the context stores.
  vornix_context_attach_object(context, map, [](void* object) { Destroy(static_cast<Map*>(object)); });
}

// On entry map is the host's; it is replaced only at the very end, so after an error the caller
// still holds the host's map.
vx_status transfer_sizemap(const dravel_session& session, const vornix_sizemap*& map) {
  const dravel_hybrid* hybrid = hybrid_of(session);
  if (!hybrid || !map) return VX_ERROR;
  int32_t type = 0;
  vornix_sizemap_fn function = nullptr;
  void* data = nullptr;
  VX_TRY(vornix_sizemap_get_type(map, &type));
  VX_TRY(vornix_sizemap_get_function(map, &function));
  VX_TRY(vornix_sizemap_get_user_data(map, &data));
  const std::optional<wrapped_form> form = form_of(type);
  if (!form) return VX_ERROR;
  wrapper w;
  VX_TRY(make_wrapper(*hybrid, session.cad, form->kind, function, data, w));
  vornix_sizemap* carried = vornix_sizemap_new(session.cad, type, form->callback, w.data);
  if (!carried) {
    // No map exists to own the data, so it is released by hand.
    w.release(w.data);
    return VX_NO_MEMORY;
  }
  // Up to here the carried map does not own its data. On failure both are therefore freed
  // separately; once the call succeeds, releasing the data here as well would free it twice.
  if (const vx_status status = vornix_sizemap_set_delete_function(carried, w.release); status != VX_OK) {
    w.release(w.data);
    vornix_sizemap_delete(carried);
    return status;
  }
  keep<vornix_sizemap_delete>(carried, session.context);
  map = carried;
  return VX_OK;
}

vx_status transfer_element_generation_map(const dravel_session& session, const vornix_element_generation_map*& map) {
  const dravel_hybrid* hybrid = hybrid_of(session);
  if (!map) return VX_ERROR;
  int32_t type = 0;
  vornix_element_generation_fn function = nullptr;
  void* data = nullptr;
  VX_TRY(vornix_element_generation_map_get_type(map, &type));
  VX_TRY(vornix_element_generation_map_get_function(map, &function));
  VX_TRY(vornix_element_generation_map_get_user_data(map, &data));
  // Only maps that are asked per face can be translated, since the table holds face ids.
  if (type != VORNIX_ELEMENT_GENERATION_PER_FACE || !hybrid) return VX_ERROR;
  vx_unique<dravel_id_translator> translator = new_translator(as_function(function), data);
  VX_TRY(fill_face_ids(*hybrid, session.cad, translator->tags));
  vornix_element_generation_map* carried =
      vornix_element_generation_map_new(session.cad, type, element_generation_cb, translator.get());
  // The translator is still held by the unique pointer, so this return and the one below free it.
  if (!carried) return VX_NO_MEMORY;
  if (const vx_status status = vornix_element_generation_map_set_delete_function(carried, dravel_id_translator_delete);
      status != VX_OK) {
    vornix_element_generation_map_delete(carried);
    return status;
  }
  // Ownership has passed to the map with its delete function. Without this release the translator
  // would be deleted on return and the map would be left with a dangling pointer.
  translator.release();
  keep<vornix_element_generation_map_delete>(carried, session.context);
  map = carried;
  return VX_OK;
}

}  // namespace

vx_status dravel_hybrid_transfer_sizemap(const dravel_session& session, const vornix_sizemap*& map) {
  return vx_guard([&] { return transfer_sizemap(session, map); });
}

vx_status dravel_hybrid_transfer_element_generation_map(const dravel_session& session,
                                                        const vornix_element_generation_map*& map) {
  return vx_guard([&] { return transfer_element_generation_map(session, map); });
}
