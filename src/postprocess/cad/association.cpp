#include "postprocess/cad/association.h"

#include "postprocess/store/messages.h"
#include "util/cad_access.h"

namespace {

// The smallest uv area of a new triangle, as a share of the area of the face's uv box: u and v may each be a length
// or an angle, and a triangle's uv area is their product as that of the box is, so that a face drawn in another unit
// takes the same triangles.
constexpr double kUvTolerance = 1e-8;
// A share of the face's diagonal in space over its uv diagonal.
constexpr double kDerivativeThreshold = 1e-12;
// A vertex snapped to its point or curve asks the CAD for its projection: the host is asked between blocks of them.
constexpr int kSnapsPerPoll = 1 << 14;

vx_status read_element_kind(const vornix_element_generation_map* map, kelvra_mpp_face_info& info) {
  void* data = nullptr;
  vornix_element_generation_fn kind_of = nullptr;
  VX_TRY(vornix_element_generation_map_get_user_data(map, &data));
  VX_TRY(vornix_element_generation_map_get_function(map, &kind_of));
  if (!kind_of) return VX_ERROR;

  int32_t id = 0, kind = VORNIX_ELEMENTS_TRIANGLES;
  VX_TRY(vornix_cad_face_get_id(info.face, &id));
  VX_TRY(kind_of(id, &kind, data));
  if (kind == VORNIX_ELEMENTS_QUADS_ONLY) info.flags.set(kelvra_mpp_face_flag::quads_only);
  return VX_OK;
}

vx_status enclose_edge(const vornix_cad_edge* edge, bool in_space, kelvra_mpp_face_info& info) {
  int32_t count = 0, degenerated = 0;
  const double *uv = nullptr, *xyz = nullptr;
  VX_TRY(vornix_cad_edge_get_support_vertices(edge, &count, nullptr, &uv, &xyz));
  VX_TRY(vornix_cad_edge_get_degenerated(edge, &degenerated));
  if (count == 0 || !uv) return VX_ERROR;

  if (degenerated) info.flags.set(kelvra_mpp_face_flag::has_degenerated_edge);
  for (int i = 0; i < count; ++i) {
    info.uv_box.add(vec2::load(uv + 2 * i));
    if (in_space) info.xyz_box.add(vec3::load(xyz + 3 * i));
  }
  return VX_OK;
}

vx_status measure_face(bool in_space, kelvra_mpp_face_info& info) {
  const int edge_count = vx_get(vornix_cad_face_get_edge_count, info.face);
  for (int k = 1; k <= edge_count; ++k) {
    vornix_cad_edge* edge = nullptr;
    VX_TRY(vornix_cad_face_get_edge(info.face, k, &edge));
    VX_TRY(enclose_edge(edge, in_space, info));
  }
  const double uv_diagonal = info.uv_box.diagonal();
  if (in_space && uv_diagonal > 0) info.xyz_to_uv_scale = kDerivativeThreshold * info.xyz_box.diagonal() / uv_diagonal;
  const vec2 uv_extent = info.uv_box.extent();
  info.uv_tolerance = kUvTolerance * uv_extent.x * uv_extent.y;
  return VX_OK;
}

vx_status complete_face_records(kelvra_mpp& store) {
  for (auto [face, info] : store.face_infos) {
    if (store.has(kelvra_mpp_option::element_generation_map)) {
      VX_TRY(read_element_kind(store.element_generation_map, *info));
    }
    if (info->uv_tolerance < 0) VX_TRY(measure_face(store.element_order == 2, *info));
    info->element_count = 0;
  }
  for (int t = 1; t <= store.element_count(); ++t) {
    if (!store.element(t).is_deleted() && store.face_info(t)) ++store.face_info(t)->element_count;
  }
  return VX_OK;
}

// The first CAD point or 3D curve among the vertex's locations decides.
vx_status snap_to_point_or_curve(const kelvra_mpp& store, kelvra_mpp_vertex& vertex) {
  for (const int id : vertex.locations) {
    const kelvra_mpp_vertex_location& location = store.vertex_locations[id];
    if (location.is_on_point()) return vornix_cad_vertex_get_coordinates(location.point(), vertex.xyz.data());
    if (!location.is_on_edge()) continue;
    int32_t has_curve = 0;
    VX_TRY(vornix_cad_edge_has_curve3d(location.edge(), &has_curve));
    if (has_curve) return vornix_cad_edge_curve3d(location.edge(), location.param.x, vertex.xyz.data());
  }
  return VX_OK;
}

// A smooth cut was made by preprocessing, and follows no curve of the host's.
bool has_original_curve(const vornix_cad_edge* edge) {
  int32_t smooth_cut = 0;
  return vornix_cad_edge_query_property(edge, VORNIX_EDGE_SMOOTH_CUT, &smooth_cut) == VX_OK && !smooth_cut;
}

template <class Entity, class Query>
vx_status store_original(kelvra_mpp_vertex_location& location, Query query) {
  Entity* original = nullptr;
  VX_TRY(query(&original));
  location.original_entity = original;
  return VX_OK;
}

vx_status find_original(kelvra_mpp_vertex_location& at) {
  double* const param = at.original_param.data();
  switch (at.kind) {
    case kelvra_mpp_vertex_location_kind::edge:
      if (at.flags.any(kelvra_mpp_vertex_location_flag::on_original_geometry)) return VX_OK;
      if (!has_original_curve(at.edge())) return VX_OK;
      return store_original<vornix_cad_edge>(at, [&](auto out) {
        return vornix_cad_edge_get_original_geometry(at.edge(), at.param.x, out, param, nullptr, nullptr);
      });
    case kelvra_mpp_vertex_location_kind::face:
      return store_original<vornix_cad_face>(at, [&](auto out) {
        return vornix_cad_face_get_original_geometry(at.face(), at.param.data(), out, param, nullptr);
      });
    case kelvra_mpp_vertex_location_kind::wire:
      return store_original<vornix_cad_wire>(at, [&](auto out) {
        return vornix_cad_wire_get_original_geometry(at.wire(), at.param.x, out, param, nullptr, nullptr);
      });
    case kelvra_mpp_vertex_location_kind::point:
      return store_original<vornix_cad_vertex>(
          at, [&](auto out) { return vornix_cad_vertex_get_original_geometry(at.point(), out); });
    default:
      return VX_OK;
  }
}

void append_original_ids(const vornix_cad_edge* edge, vx_vector<int>& ids) {
  const int count = vx_get(vornix_cad_edge_get_original_id_count, edge);
  for (int i = 1; i <= count; ++i) {
    if (const int id = vx_get(vornix_cad_edge_get_original_id, edge, i)) ids.push_back(id);
  }
}

}  // namespace

vx_status kelvra_mpp_attach_cad_geometry(kelvra_mpp& store, bool move_vertices) {
  VX_TRY(complete_face_records(store));
  VX_TRY(kelvra_mpp_poll(store));
  if (move_vertices) {
    int snapped = 0;
    for (kelvra_mpp_vertex& vertex : store.vertices) {
      if (++snapped % kSnapsPerPoll == 0) VX_TRY(kelvra_mpp_poll(store));
      VX_TRY(snap_to_point_or_curve(store, vertex));
      // An end that one discretisation leaves out must stay when another requires it.
      if (vertex.status == kelvra_mpp_status::required) vertex.flags.clear(kelvra_mpp_vertex_flag::ghost);
    }
  }
  VX_TRY(kelvra_mpp_poll(store));
  return kelvra_mpp_rebuild_topology(store);
}

vx_status kelvra_mpp_cad_attach_original_geometry(kelvra_mpp& store) {
  for (const kelvra_mpp_vertex& vertex : store.vertices) {
    if (vertex.flags.any(kelvra_mpp_vertex_flag::deleted, kelvra_mpp_vertex_flag::on_original_geometry)) continue;
    for (const int id : vertex.locations) VX_TRY(find_original(store.vertex_locations[id]));
  }
  return VX_OK;
}

vx_vector<int> kelvra_mpp_cad_check_required_discretization(const kelvra_mpp& store) {
  vx_vector<int> ids;
  for (int v = 1; v <= store.vertex_count(); ++v) {
    if (store.vertex(v).is_deleted() || store.vertex(v).flags.none(kelvra_mpp_vertex_flag::ghost)) continue;
    for (const int e : store.edges_at(v)) {
      if (store.edge(e).status != kelvra_mpp_status::required) continue;
      for (const int id : store.edge(e).locations) {
        if (store.edge_locations[id].is_on_edge()) append_original_ids(store.edge_locations[id].cad_edge(), ids);
      }
    }
  }
  return ids;
}
