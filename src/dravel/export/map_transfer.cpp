/*
 * Makes maps for the exported CAD whose callbacks put their questions to the host's function. A
 * remapping lists the host ids behind each exported id in a dravel_id_map, which becomes the user
 * data of the new map and is deleted with it. When the mesher calls, the callback walks that row,
 * converts t or uv where the map is asked at a position, and merges the answers. The transfer
 * functions choose the way: from the input mesh, through a translated hybrid CAD, or straight from
 * the host's map. carrier_of ties a map's type to its entities and its callback.
 */
#include "dravel/export/map_transfer.h"

#include <atomic>
#include <tuple>

#include "dravel/export/host_positions.h"
#include "dravel/periodicity/periodicity.h"

namespace {

// ---- From exported ids to the host's ----

// The user data of a carried map.
struct dravel_id_map {
  vornix_sizemap_fn function = nullptr;  // the host's
  void* data = nullptr;
  vx_hash2_int_int ids{1};
  // Filled only for the maps that are asked at a position.
  dravel_face_positions on_faces;
  dravel_curve_positions on_curves;
  // Whether `function` is the host's own, and not a translation of its map that answers for it; the calls of the host's
  // that failed and were left out are counted only then, from any thread, until the run takes the count.
  bool asks_the_host = false;
  // Mutable because the callbacks see the id map as const.
  mutable std::atomic<int64_t> failures{0};

  template <class... Args>
  vx_status ask(int32_t host_id, Args... args) const {
    // The stored pointer has lost its type. The real one is rebuilt from the arguments, which must
    // therefore match the host's signature exactly: curve_size passes a double and a pointer to
    // double, between the id and the user data.
    return reinterpret_cast<vx_status (*)(int32_t, Args..., void*)>(function)(host_id, args..., data);
  }
};

void dravel_id_map_delete(void* map) { vx_delete(static_cast<dravel_id_map*>(map)); }

// Periodic entities are meshed alike, so each answers for its whole class.
void share_within_classes(vx_hash2_int_int& ids, const vx_vector<vx_int_array>& classes) {
  // The union is complete before any row changes: members 3 and 7 with the hosts {3} and {7} both
  // end with {3, 7}. The rows must have been filled before.
  for (const vx_int_array& members : classes) {
    vx_int_set shared;
    for (const int member : members) {
      for (const int host_id : ids.row(member)) shared.insert(host_id);
    }
    for (const int member : members) {
      for (const int host_id : shared) ids.insert(member, host_id);
    }
  }
}

void list_faces(const dravel_model& model, vx_hash2_int_int& ids) {
  const auto host_id = [&](int number) { return vx_get(vornix_cad_face_get_id, model.face(number).cad_face.get()); };
  for (const dravel_face& face : model.live_faces()) {
    ids.insert(face.number, host_id(face.number));
    for (const int merged : face.merged_faces) ids.insert(face.number, host_id(merged));
  }
  if (model.periodicity) share_within_classes(ids, model.periodicity->face_classes);
}

void list_edges(const dravel_model& model, vx_hash2_int_int& ids) {
  for (int slot = 1; slot <= model.global_curves.size(); ++slot) {
    const dravel_curve* curve = model.live_curve_of(slot);
    if (!curve) continue;
    for (const dravel_curve_piece& piece : curve->pieces) {
      // The segments that a repair inserted have id 0: the host knows nothing of them.
      const int host_id = vx_get(vornix_cad_edge_get_id, piece.edge.get());
      if (host_id != 0) ids.insert(model.global_curves.id(slot), host_id);
    }
  }
  for (const dravel_wire& wire : model.all_wires()) {
    ids.insert(dravel_global_curve_of(wire).id, vx_get(vornix_cad_wire_get_id, wire.cad_wire.get()));
  }
  if (model.periodicity) share_within_classes(ids, model.periodicity->edge_classes);
}

void list_points(const dravel_model& model, vx_hash2_int_int& ids) {
  for (int slot = 1; slot <= model.global_points.size(); ++slot) {
    // A point without a vertex id gets no host id here, so there is nobody to ask about it.
    if (const int* host_id = model.point_vertex_ids.find(slot)) ids.insert(model.global_points.id(slot), *host_id);
  }
}

// ---- Combining the host's answers ----

struct smallest_positive {
  // Answers of 0 or less count as none, and an output of 0 means that there is no answer yet: 5,
  // 0, 3 gives 3. Outputs are merged one by one, so two of them may come from different entities.
  static void take(double& output, double answer) {
    if (answer > 0 && !(output > 0 && output < answer)) output = answer;
  }
};

// Every output is overwritten by each successful call, so the final values all come from one
// entity and are not mixed.
struct last_answer {
  static void take(auto& output, auto answer) { output = answer; }
};

double as_argument(double t) { return t; }
// The pointer leads into the caller's vec2, a temporary that lives until the host's function has
// returned.
const double* as_argument(const vec2& uv) { return uv.data(); }

// Skips the entities for which the host fails, and counts them. `place` gives the position on one of them, for the maps
// that have one.
template <class Rule, class... Outputs>
vx_status combine(void* data, int32_t id, std::tuple<Outputs*...> outputs, auto... place) {
  const auto combine_into = [&](Outputs*... output) {
    if (!data || (!output || ...)) return VX_ERROR;
    ((*output = 0), ...);
    const dravel_id_map& map = *static_cast<const dravel_id_map*>(data);
    for (const int host_id : map.ids.row(id)) {
      // Each call gets fresh zeros, so that an output which the host leaves unset does not repeat
      // an earlier answer.
      [&](Outputs... answer) {
        if (map.ask(host_id, as_argument(place(map, host_id))..., &answer...) == VX_OK) {
          (Rule::take(*output, answer), ...);
        } else if (map.asks_the_host) {
          map.failures.fetch_add(1, std::memory_order_relaxed);
        }
      }(Outputs{}...);
    }
    // This holds even when every call failed; the outputs are then 0.
    return VX_OK;
  };
  return std::apply(combine_into, outputs);
}

// For maps without a position. The output types fix the signature: two doubles give a callback
// that takes the id, two pointers to double and the user data.
template <class Rule, class... Outputs>
struct whole_entity {
  static vx_status callback(int32_t id, Outputs*... outputs, void* data) {
    return combine<Rule>(data, id, std::tuple{outputs...});
  }
};

vx_status curve_size(int32_t id, double t, double* size, void* data) {
  return combine<smallest_positive>(data, id, std::tuple{size}, [&](const dravel_id_map& map, int host_id) {
    return map.on_curves.on_host(id, host_id, t);
  });
}

vx_status face_size(int32_t id, const double* uv, double* size, void* data) {
  return combine<smallest_positive>(data, id, std::tuple{size}, [&](const dravel_id_map& map, int host_id) {
    return uv ? map.on_faces.on_host(id, host_id, vec2::load(uv)) : vec2{};
  });
}

// Keeps the last answer whole, since the smallest of each coefficient would mix the metrics of
// several entities. Unlike combine, it stops at the first failure and returns its status. A null
// uv reaches the host as null.
vx_status face_metric(int32_t id, const double* uv, double* metric, void* data) {
  using tensor = std::array<double, 6>;
  if (!metric || !data) return VX_ERROR;
  std::ranges::copy(tensor{}, metric);
  const dravel_id_map& map = *static_cast<const dravel_id_map*>(data);
  for (const int host_id : map.ids.row(id)) {
    tensor answer{};
    VX_TRY(
        map.ask(host_id, uv ? as_argument(map.on_faces.on_host(id, host_id, vec2::load(uv))) : nullptr, answer.data()));
    std::ranges::copy(answer, metric);
  }
  return VX_OK;
}

vx_status dravel_element_generation_cb(int32_t id, int32_t* kind, void* data) {
  if (!kind || !data) return VX_ERROR;
  *kind = 0;
  const dravel_id_map& map = *static_cast<const dravel_id_map*>(data);
  vx_status status = VX_OK;
  for (const int host_id : map.ids.row(id)) {
    int32_t answer = 0;
    status = map.ask(host_id, &answer);
    // A failed call leaves the kind from an earlier entity in place.
    if (status == VX_OK) *kind = answer;
  }
  return status;
}

// ---- The maps by type ----

struct carrier {
  void (*list_entities)(const dravel_model&, vx_hash2_int_int&);
  vornix_sizemap_fn callback;

  carrier(decltype(list_entities) list, auto* function)
      : list_entities(list), callback(reinterpret_cast<vornix_sizemap_fn>(function)) {}
};

// Nothing for a map that is not given on CAD entities.
std::optional<carrier> carrier_of(int type) {
  using smallest = smallest_positive;
  using real = double;
  // clang-format off
  switch (type) {
    // The types after the rule must match, in number and order, what the host's function for that
    // map type writes, because ask casts to them. The casts hide a mismatch from the compiler.
    case VORNIX_SIZEMAP_POINT_SIZE:               return carrier{list_points, whole_entity<smallest, real>::callback};
    case VORNIX_SIZEMAP_POINT_APPROXIMATION:      return carrier{list_points, whole_entity<smallest, real, real>::callback};
    case VORNIX_SIZEMAP_CURVE_SIZE:               return carrier{list_edges, curve_size};
    case VORNIX_SIZEMAP_CURVE_APPROXIMATION:      return carrier{list_edges, whole_entity<smallest, real, real, real, real>::callback};
    case VORNIX_SIZEMAP_CURVE_POINT_COUNT:        return carrier{list_edges, whole_entity<last_answer, int32_t>::callback};
    case VORNIX_SIZEMAP_CURVE_ANISOTROPY:         return carrier{list_edges, whole_entity<last_answer, real, real>::callback};
    case VORNIX_SIZEMAP_BOUNDARY_LAYERS:          return carrier{list_edges, whole_entity<last_answer, int32_t, real, real, real>::callback};
    case VORNIX_SIZEMAP_FACE_SIZE:                return carrier{list_faces, face_size};
    case VORNIX_SIZEMAP_FACE_METRIC:              return carrier{list_faces, face_metric};
    case VORNIX_SIZEMAP_FACE_APPROXIMATION:       return carrier{list_faces, whole_entity<smallest, real, real, real, real>::callback};
    case VORNIX_SIZEMAP_FACE_APPROXIMATION_RATIO: return carrier{list_faces, whole_entity<smallest, real, real, real, real, real>::callback};
    default:                                      return std::nullopt;
  }
  // clang-format on
}

// Without respect_tags the tag maps are not carried: carrier_of has no case for them either, so
// the transfer returns VX_ERROR.
bool is_carried_from_mesh(int type, const dravel_options& options) {
  constexpr int kOnVertices[] = {VORNIX_SIZEMAP_VERTEX_SIZE, VORNIX_SIZEMAP_VERTEX_METRIC};
  constexpr int kOnTags[] = {VORNIX_SIZEMAP_SURFACE_TAG_SIZE, VORNIX_SIZEMAP_SURFACE_TAG_APPROXIMATION,
                             VORNIX_SIZEMAP_LINE_TAG_SIZE, VORNIX_SIZEMAP_LINE_TAG_APPROXIMATION};
  return vx_contains(kOnVertices, type) ||
         (vx_contains(kOnTags, type) && options.has(dravel_entity_option::respect_tags));
}

}  // namespace

vx_status dravel_remap_sizemap(const dravel_model& model, const vornix_sizemap* host_map, vornix_cad* cad,
                               vx_owned<vornix_sizemap>& result) {
  const int type = vx_get(vornix_sizemap_get_type, host_map);
  const std::optional<carrier> way = carrier_of(type);
  if (!way) return VX_ERROR;
  auto id_map = vx_make<dravel_id_map>();
  VX_TRY(vornix_sizemap_get_function(host_map, &id_map->function));
  VX_TRY(vornix_sizemap_get_user_data(host_map, &id_map->data));
  way->list_entities(model, id_map->ids);
  if (type == VORNIX_SIZEMAP_CURVE_SIZE) id_map->on_curves.fill(model);
  if (type == VORNIX_SIZEMAP_FACE_SIZE || type == VORNIX_SIZEMAP_FACE_METRIC) id_map->on_faces.fill(model);

  // The new map only borrows the user data until its delete function is set. If a step before the
  // release fails, id_map is still the one owner and frees it.
  vx_owned<vornix_sizemap> map(vx_allocated(vornix_sizemap_new(cad, type, way->callback, id_map.get())));
  VX_TRY(vornix_sizemap_set_delete_function(map.get(), dravel_id_map_delete));
  id_map.release();
  result = std::move(map);
  return VX_OK;
}

namespace {

// Null for a map that was not made by the remapping.
dravel_id_map* id_map_of(const vornix_sizemap* map) {
  const std::optional<carrier> way = carrier_of(vx_get(vornix_sizemap_get_type, map));
  // The callback is the mark of a map made here. Only when it matches may the user data be read as
  // a dravel_id_map.
  if (!way || vx_get(vornix_sizemap_get_function, map) != way->callback) return nullptr;
  return static_cast<dravel_id_map*>(vx_get(vornix_sizemap_get_user_data, map));
}

}  // namespace

int64_t dravel_take_carried_map_failures(const vornix_sizemap* map) {
  const dravel_id_map* id_map = id_map_of(map);
  // Reads and clears in one step, so that a failure counted by another thread in between is not
  // lost.
  return id_map ? id_map->failures.exchange(0, std::memory_order_relaxed) : 0;
}

vx_status dravel_remap_element_generation_map(const dravel_model& model, const vornix_element_generation_map* host_map,
                                              vornix_cad* cad, vx_owned<vornix_element_generation_map>& result) {
  const int type = vx_get(vornix_element_generation_map_get_type, host_map);
  if (type != VORNIX_ELEMENT_GENERATION_PER_FACE) return VX_ERROR;
  auto id_map = vx_make<dravel_id_map>();
  // The size map's function type serves only for storage; ask casts back to the signature with an
  // int32_t output before it calls.
  id_map->function = reinterpret_cast<vornix_sizemap_fn>(vx_get(vornix_element_generation_map_get_function, host_map));
  VX_TRY(vornix_element_generation_map_get_user_data(host_map, &id_map->data));
  list_faces(model, id_map->ids);

  vx_owned<vornix_element_generation_map> map(
      vx_allocated(vornix_element_generation_map_new(cad, type, dravel_element_generation_cb, id_map.get())));
  VX_TRY(vornix_element_generation_map_set_delete_function(map.get(), dravel_id_map_delete));
  id_map.release();
  result = std::move(map);
  return VX_OK;
}

vx_status dravel_transfer_sizemap(const dravel_session& session, const vornix_sizemap* host_map,
                                  vx_owned<vornix_sizemap>& map) {
  if (!session.output_cad) return VX_ERROR;
  const int type = vx_get(vornix_sizemap_get_type, host_map);
  // This test comes first, since carrier_of does not know the vertex and tag types and would
  // refuse them.
  if (is_carried_from_mesh(type, session)) return dravel_mesh2cad_transfer_sizemap(session, host_map, map);
  if (!carrier_of(type)) return VX_ERROR;
  if (session.hybrid_input_cad) {
    // Points host_map at the translated map, which the remapping then reads. The function asked is
    // no longer the host's own, so asks_the_host stays false.
    VX_TRY(dravel_hybrid_transfer_sizemap(session, host_map));
    return dravel_remap_sizemap(*session.model, host_map, session.output_cad, map);
  }
  VX_TRY(dravel_remap_sizemap(*session.model, host_map, session.output_cad, map));
  // Set before the map is handed out, so that no callback can run while it changes. The remapping
  // has just installed the callback by which id_map_of knows the map.
  id_map_of(map.get())->asks_the_host = true;
  return VX_OK;
}

vx_status dravel_transfer_element_generation_map(const dravel_session& session,
                                                 const vornix_element_generation_map* host_map,
                                                 vx_owned<vornix_element_generation_map>& map) {
  if (!session.output_cad) return VX_ERROR;
  // With a hybrid input, host_map leads to the translated map from here on; otherwise it is still
  // the host's.
  if (session.hybrid_input_cad) VX_TRY(dravel_hybrid_transfer_element_generation_map(session, host_map));
  return dravel_remap_element_generation_map(*session.model, host_map, session.output_cad, map);
}
