// The result mesh, the sizes at its vertices and the intersections left in it.
#include <algorithm>

#include "api/session.h"
#include "postprocess/queries.h"
#include "process/process.h"
#include "util/metric.h"
#include "vornix/kelvra.h"

namespace {

// The wanted size at a result vertex as a metric, whichever kind of run made it. All its sizes are 0 at the vertices
// that came with a tessellation, and beyond.
vx_status vertex_metric(const kelvra_session& session, int vertex, kelvra_metric& metric) {
  // Cleared before the range test, so a vertex beyond the result's count succeeds with this empty
  // metric and needs no store.
  metric = {};
  if (vertex > session.result_vertex_count) return VX_OK;
  // 0 covers both a session without a store and a number that the store does not know.
  const int v = session.store ? kelvra_mpp_vertex_of_output(*session.store, vertex) : 0;
  if (v == 0) return VX_ERROR;
  const kelvra_metric& stored = session.store->vertex_size(v);
  // An isotropic run uses just the single stored size, widened to a metric so that callers handle
  // both kinds alike.
  metric = session.store->has(kelvra_mpp_option::anisotropic) ? stored : kelvra_metric::isotropic(stored.iso());
  return VX_OK;
}

// A metric that has no tensor gives six zeros rather than an error, so one such vertex does not
// make a whole size map fail.
std::array<double, 6> tensor_or_zeros(const kelvra_metric& metric) {
  std::array<double, 6> wide = {};
  if (kelvra_tensor tensor; kelvra_metric_to_tensor(metric, tensor) == VX_OK) std::ranges::copy(tensor, wide.begin());
  return wide;
}

// The count comes from the mesh, not from result_vertex_count, so appended vertices get an entry
// too, with size 0.
vx_status fill_size_map(const kelvra_session& session, vornix_sizemap* map) {
  int32_t count = 0;
  VX_TRY(vornix_mesh_get_vertex_count(session.result_mesh.get(), &count));
  for (int v = 1; v <= count; ++v) {
    kelvra_metric metric;
    VX_TRY(vertex_metric(session, v, metric));
    // The setter must suit the type with which the map was created; both follow the same option.
    VX_TRY(session.options.anisotropic
               ? vornix_sizemap_aniso_mesh_vertex_set_metric(map, v, tensor_or_zeros(metric).data())
               : vornix_sizemap_iso_mesh_vertex_set_size(map, v, metric.min_size()));
  }
  return VX_OK;
}

// The host may have handed the map that is about to go back for an update.
void uninstall_result_size_map(kelvra_session& session) {
  // The map's user data identifies it: callbacks of the process that carry the same pointer read
  // from this map. They are cleared so that none refers to it once it is destroyed.
  void* data = nullptr;
  if (!session.process || vornix_sizemap_get_user_data(session.result_size_map.get(), &data) != VX_OK) return;
  kelvra_size_callbacks& callbacks = session.process->params.callbacks;
  if (callbacks.vertex_size.data == data) callbacks.vertex_size = {};
  if (callbacks.vertex_metric.data == data) callbacks.vertex_metric = {};
}

using id_list = vx_vector<int> kelvra_mpp::*;

// The member pointer chooses the list, which lets faces and edges share the code.
vx_status intersecting_count(const kelvra_session* session, id_list entities, int32_t* count) {
  if (!session || !session->store || !count) return VX_ERROR;
  *count = vx_count(*session->store.*entities);
  return VX_OK;
}

vx_status intersecting_entity(const kelvra_session* session, id_list entities, id_list numbering, int i,
                              int32_t* number) {
  int32_t count = 0;
  // This also checks the session and the store, which the next line dereferences.
  VX_TRY(intersecting_count(session, entities, &count));
  const kelvra_mpp& store = *session->store;
  // i counts from 1. With entities {7, 12}, i = 2 picks 12, and the answer is numbering[12], the
  // number in the result mesh. An empty numbering has no such number to give.
  if (!number || i < 1 || i > count || (store.*numbering).empty()) return VX_ERROR;
  *number = (store.*numbering)[(store.*entities)[i - 1]];
  return VX_OK;
}

}  // namespace

vornix_status vornix_kelvra_get_mesh(kelvra_session* session, vornix_mesh** mesh) {
  if (!session || !mesh) return VX_ERROR;
  *mesh = session->result_mesh.get();
  if (!*mesh) return VX_ERROR;
  // The session keeps ownership; the state merely records the loan. Asking again while it is lent
  // returns the same mesh.
  session->mesh_state = kelvra_mesh_state::lent;
  return VX_OK;
}

vornix_status vornix_kelvra_regain_mesh(kelvra_session* session, vornix_mesh*) {
  // Regaining needs a preceding loan, so a second call in a row fails. The mesh argument is
  // ignored.
  if (!session || session->mesh_state != kelvra_mesh_state::lent) return VX_ERROR;
  session->mesh_state = kelvra_mesh_state::regained;
  return VX_OK;
}

vornix_status vornix_kelvra_get_sizemap(kelvra_session* session, vornix_sizemap** sizemap) {
  if (!session || !sizemap || !session->result_mesh) return VX_ERROR;
  const int type = session->options.anisotropic ? VORNIX_SIZEMAP_VERTEX_METRIC : VORNIX_SIZEMAP_VERTEX_SIZE;
  vx_owned<vornix_sizemap> map(vornix_sizemap_new_in_memory(session->result_mesh.get(), type));
  if (!map) return VX_NO_MEMORY;
  // The session will own the map through result_size_map, so it is taken out of the context's
  // objects.
  vornix_context_detach_object(session->context, map.get());
  // Filled before the old map is touched: on failure the new map is freed and the former one stays
  // in place.
  VX_TRY(fill_size_map(*session, map.get()));

  // This must precede the assignment, which destroys the old map. A pointer from an earlier call
  // is invalid afterwards.
  if (session->result_size_map) uninstall_result_size_map(*session);
  session->result_size_map = std::move(map);
  *sizemap = session->result_size_map.get();
  return VX_OK;
}

vornix_status vornix_kelvra_get_vertex_size_iso(kelvra_session* session, int32_t vertex, double* size) {
  if (!session || !size) return VX_ERROR;
  kelvra_metric metric;
  // For an anisotropic metric the host gets the smallest of the directional sizes.
  VX_TRY(vertex_metric(*session, vertex, metric));
  *size = metric.min_size();
  return VX_OK;
}

vornix_status vornix_kelvra_get_vertex_size_aniso(kelvra_session* session, int32_t vertex, double metric[6]) {
  if (!session || !metric) return VX_ERROR;
  kelvra_metric found;
  VX_TRY(vertex_metric(*session, vertex, found));
  // The tensor runs along the rows of the upper triangle, whereas the host's array runs down its
  // columns, so m13 and m22 change places: {1, 2, 3, 4, 5, 6} becomes {1, 2, 4, 3, 5, 6}.
  const auto [m11, m12, m13, m22, m23, m33] = tensor_or_zeros(found);
  std::ranges::copy(std::array{m11, m12, m22, m13, m23, m33}, metric);
  return VX_OK;
}

vornix_status vornix_kelvra_get_intersecting_face_count(kelvra_session* session, int32_t* count) {
  return intersecting_count(session, &kelvra_mpp::intersecting_elements, count);
}

vornix_status vornix_kelvra_get_intersecting_edge_count(kelvra_session* session, int32_t* count) {
  return intersecting_count(session, &kelvra_mpp::intersecting_edges, count);
}

vornix_status vornix_kelvra_get_intersecting_face(kelvra_session* session, int32_t i, int32_t* triangle) {
  // The list holds the store's element numbers, which are translated to result triangles.
  return intersecting_entity(session, &kelvra_mpp::intersecting_elements, &kelvra_mpp::element_to_output_triangle, i,
                             triangle);
}

vornix_status vornix_kelvra_get_intersecting_edge(kelvra_session* session, int32_t i, int32_t* edge) {
  return intersecting_entity(session, &kelvra_mpp::intersecting_edges, &kelvra_mpp::edge_to_output, i, edge);
}
