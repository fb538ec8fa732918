// Finding the hyperpatches of the result mesh, cutting out their sub-meshes, and meshing each in a nested session.
#include "api/run/hyperpatch.h"

#include "dravel/mesh2cad/enclosing.h"

#include <algorithm>
#include <span>

#include "api/messages.h"
#include "api/session.h"
#include "postprocess/queries.h"
#include "postprocess/store.h"
#include "util/format.h"
#include "util/thread_pool.h"
#include "vornix/kelvra.h"

namespace {

using vertex_flag = kelvra_hyperpatch_vertex_flag;

// Room in the small set of hyperpatch ids met along one edge.
constexpr int kEdgeIdRoom = 5;
constexpr int kGroupNumberRoom = 111;
constexpr int kParamBufferSize = 111;

// Triangles and quadrangles are cut out alike.
struct element_kind {
  int corner_count;
  vornix_status (*count)(const vornix_mesh*, int32_t*);
  vornix_status (*set_count)(vornix_mesh*, int32_t);
  vornix_status (*vertices)(const vornix_mesh*, int32_t, int32_t*);
  vornix_status (*set_vertices)(vornix_mesh*, int32_t, const int32_t*);
  vornix_status (*tag)(const vornix_mesh*, int32_t, int32_t*);
  vornix_status (*set_tag)(vornix_mesh*, int32_t, int32_t);
  vornix_status (*required)(const vornix_mesh*, int32_t, int32_t*);
  vornix_status (*set_required)(vornix_mesh*, int32_t, int32_t);
  vx_status (*locate)(const kelvra_mpp&, int, kelvra_mpp_element_answer&);
  vx_int_array kelvra_hyperpatch_group::*list;
  vx_vector<int> kelvra_mpp::*output_to_element;
};

const element_kind kTriangles = {3,
                                 vornix_mesh_get_triangle_count,
                                 vornix_mesh_set_triangle_count,
                                 vornix_mesh_get_triangle_vertices,
                                 vornix_mesh_set_triangle_vertices,
                                 vornix_mesh_get_triangle_tag,
                                 vornix_mesh_set_triangle_tag,
                                 vornix_mesh_get_triangle_required_property,
                                 vornix_mesh_set_triangle_required_property,
                                 kelvra_mpp_cad_triangle_location_on_face,
                                 &kelvra_hyperpatch_group::triangles,
                                 &kelvra_mpp::output_triangle_to_element};
const element_kind kQuadrangles = {4,
                                   vornix_mesh_get_quadrangle_count,
                                   vornix_mesh_set_quadrangle_count,
                                   vornix_mesh_get_quadrangle_vertices,
                                   vornix_mesh_set_quadrangle_vertices,
                                   vornix_mesh_get_quadrangle_tag,
                                   vornix_mesh_set_quadrangle_tag,
                                   vornix_mesh_get_quadrangle_required_property,
                                   vornix_mesh_set_quadrangle_required_property,
                                   kelvra_mpp_cad_quadrilateral_location_on_face,
                                   &kelvra_hyperpatch_group::quadrangles,
                                   &kelvra_mpp::output_quad_to_element};
const element_kind* const kElementKinds[] = {&kTriangles, &kQuadrangles};

bool is_anisotropic(const kelvra_session& session) { return session.options.anisotropic; }

// ---- Detection ----

// The id comes from the face record of the element, which the sewing also reads: the query leaves it unwritten for an
// element that it does not find on a single face.
vx_status hyperpatch_id_of(const kelvra_mpp& store, const element_kind& kind, int element, int& id) {
  kelvra_mpp_element_answer answer;
  if (kind.locate(store, element, answer) != VX_OK) return VX_ERROR;
  const vx_vector<int>& output_to_element = store.*(kind.output_to_element);
  if (element >= vx_count(output_to_element) || output_to_element[element] == 0) return VX_ERROR;
  const kelvra_mpp_face_info* info = store.face_info(output_to_element[element]);
  id = info ? info->hyperpatch_id : 0;
  return VX_OK;
}

// Numbers the hyperpatches in order of first appearance and lists the elements of each.
vx_status group_elements(kelvra_hyperpatch_state& state, vx_int_map& group_of_id) {
  const kelvra_mpp& store = *state.session->store;
  for (const element_kind* kind : kElementKinds) {
    int32_t count = 0;
    VX_TRY(kind->count(state.result_mesh, &count));
    for (int element = 1; element <= count; ++element) {
      int id = 0;
      VX_TRY(hyperpatch_id_of(store, *kind, element, id));
      if (id == 0) continue;
      const int group = group_of_id.value(group_of_id.insert(id, state.group_count() + 1));
      if (group > state.group_count()) state.groups.push_back(vx_make<kelvra_hyperpatch_group>());
      (state.group(group).*(kind->list)).push_back(element);
    }
  }
  return VX_OK;
}

vx_status make_contexts(kelvra_hyperpatch_state& state) {
  for (vx_unique<kelvra_hyperpatch_group>& group : state.groups) {
    group->context.reset(vornix_context_new());
    if (!group->context) return VX_NO_MEMORY;
    VX_TRY(vornix_context_set_banner(group->context.get(), VORNIX_BANNER_OFF));
  }
  return VX_OK;
}

// A mesh edge between two faces of one hyperpatch enters its group once; one between two hyperpatches enters both.
vx_status list_group_edges(kelvra_hyperpatch_state& state, const vx_int_map& group_of_id) {
  const kelvra_mpp& store = *state.session->store;
  int32_t count = 0;
  VX_TRY(vornix_mesh_get_edge_count(state.result_mesh, &count));
  vx_int_set seen(kEdgeIdRoom);
  for (int k = 1; k <= count; ++k) {
    const int e = kelvra_mpp_edge_of_output(store, k);
    if (e == 0) return VX_ERROR;
    const kelvra_mpp_edge& edge = store.edge(e);
    // An edge that a collapse merged with others speaks for itself through its own locations, the first group.
    const std::span<const int> own(edge.locations.begin(),
                                   edge.has_merged_locations() ? edge.built_location_count : edge.locations.size());
    const int on_cad_edges = static_cast<int>(std::ranges::count_if(
        own, [&](int id) { return store.edge_locations[id].is_on_edge(); }));
    seen.clear();
    for (const int id : own) {
      const kelvra_mpp_edge_location& location = store.edge_locations[id];
      if (!location.is_on_edge()) continue;
      int32_t uid = 0;
      const kelvra_mpp_vertex_location& end = store.vertex_locations[location.loc0];
      if (vornix_cad_edge_get_uid(end.original_edge(), &uid) != VX_OK) return VX_ERROR;
      if (location.hyperpatch_id == 0 || !seen.add(location.hyperpatch_id)) continue;
      // An id that no element carries names no group: there is nothing of it to mesh anew.
      const int group = group_of_id.get(location.hyperpatch_id);
      if (group != 0) state.group(group).edges.push_back({k, on_cad_edges == 1});
    }
  }
  return VX_OK;
}

// ---- Sub-meshes ----

class sub_mesh_builder {
 public:
  sub_mesh_builder(kelvra_hyperpatch_state& state, kelvra_hyperpatch_group& group, vx_int_array& local_of)
      : state_(state), group_(group), local_of_(local_of), mesh_(state.result_mesh),
        store_(*state.session->store) {}

  vx_status build() {
    group_.sub_mesh = vornix_mesh_new_in_memory(group_.context.get());
    if (!group_.sub_mesh) return VX_NO_MEMORY;
    const int triangles = vx_count(group_.triangles), quadrangles = vx_count(group_.quadrangles);
    VX_TRY(vornix_mesh_set_triangle_count(group_.sub_mesh, triangles));
    if (quadrangles != 0) VX_TRY(vornix_mesh_set_quadrangle_count(group_.sub_mesh, quadrangles));
    VX_TRY(vornix_mesh_set_edge_count(group_.sub_mesh, vx_count(group_.edges)));
    VX_TRY(vornix_mesh_set_vertex_count(group_.sub_mesh, 3 * triangles + 4 * quadrangles));
    for (const element_kind* kind : kElementKinds) VX_TRY(copy_elements(*kind));
    VX_TRY(vornix_mesh_set_vertex_count(group_.sub_mesh, group_.vertex_count()));
    group_.vertices.shrink_to_fit();
    group_.sizes.shrink_to_fit();
    for (int k = 1; k <= vx_count(group_.edges); ++k) VX_TRY(copy_edge(k));
    for (const kelvra_hyperpatch_vertex& vertex : group_.vertices) local_of_[vertex.result_vertex] = 0;
    return VX_OK;
  }

 private:
  vx_status copy_elements(const element_kind& kind) {
    const vx_int_array& list = group_.*(kind.list);
    for (int i = 1; i <= vx_count(list); ++i) {
      std::array<int32_t, 4> corners{};
      VX_TRY(kind.vertices(mesh_, list[i - 1], corners.data()));
      for (int k = 0; k < kind.corner_count; ++k) VX_TRY(local_vertex(corners[k], corners[k]));
      VX_TRY(kind.set_vertices(group_.sub_mesh, i, corners.data()));
      int32_t tag = 0, required = 0;
      VX_TRY(kind.tag(mesh_, list[i - 1], &tag));
      VX_TRY(kind.set_tag(group_.sub_mesh, i, tag));
      VX_TRY(kind.required(mesh_, list[i - 1], &required));
      if (required) VX_TRY(kind.set_required(group_.sub_mesh, i, required));
    }
    return VX_OK;
  }

  // Gives the result vertex its local number at its first use, and copies it.
  vx_status local_vertex(int result_vertex, int32_t& local) {
    if (result_vertex < 1 || result_vertex >= vx_count(local_of_)) return VX_ERROR;
    if (local_of_[result_vertex] != 0) {
      local = local_of_[result_vertex];
      return VX_OK;
    }
    const int store_vertex = kelvra_mpp_vertex_of_output(store_, result_vertex);
    if (store_vertex == 0) return VX_ERROR;
    local = local_of_[result_vertex] = group_.vertex_count() + 1;

    double xyz[3];
    int32_t tag = 0, required = 0;
    VX_TRY(vornix_mesh_get_vertex_coordinates(mesh_, result_vertex, xyz));
    VX_TRY(vornix_mesh_get_vertex_tag(mesh_, result_vertex, &tag));
    VX_TRY(vornix_mesh_get_vertex_required_property(mesh_, result_vertex, &required));
    kelvra_hyperpatch_vertex vertex{result_vertex, tag};
    vertex.flags.assign(vertex_flag::ghost_candidate,
                        store_.vertex(store_vertex).flags.any(kelvra_mpp_vertex_flag::ghost));
    vertex.flags.assign(vertex_flag::required, required != 0);
    group_.vertices.push_back(vertex);
    group_.sizes.push_back({});
    VX_TRY(read_size(result_vertex, store_vertex, group_.sizes.back()));

    VX_TRY(vornix_mesh_set_vertex_coordinates(group_.sub_mesh, local, xyz));
    VX_TRY(vornix_mesh_set_vertex_tag(group_.sub_mesh, local, local));
    if (required) VX_TRY(vornix_mesh_set_vertex_required_property(group_.sub_mesh, local, required));
    return VX_OK;
  }

  // The session answers m11, m12, m22, m13, m23, m33; size maps take m11, m12, m13, m22, m23, m33.
  vx_status read_size(int result_vertex, int store_vertex, kelvra_hyperpatch_size& size) {
    if (is_anisotropic(*state_.session)) {
      double m[6];
      VX_TRY(vornix_kelvra_get_vertex_size_aniso(state_.session, result_vertex, m));
      size = {m[0], m[1], m[3], m[2], m[4], m[5]};
      return VX_OK;
    }
    if (result_vertex <= state_.session->result_vertex_count) size[0] = store_.vertex_size(store_vertex).iso();
    return VX_OK;
  }

  // Every edge on the group's border or between two of its faces stays; one on a single CAD edge may move.
  vx_status copy_edge(int k) {
    const kelvra_hyperpatch_edge& edge = group_.edges[k - 1];
    int32_t ends[2];
    VX_TRY(vornix_mesh_get_edge_vertices(mesh_, edge.result_edge, ends));
    for (int32_t& end : ends) {
      if (end < 1 || end >= vx_count(local_of_) || local_of_[end] == 0) return VX_ERROR;
      end = local_of_[end];
    }
    VX_TRY(vornix_mesh_set_edge_vertices(group_.sub_mesh, k, ends));
    int32_t tag = 0, required = 0;
    VX_TRY(vornix_mesh_get_edge_tag(mesh_, edge.result_edge, &tag));
    VX_TRY(vornix_mesh_set_edge_tag(group_.sub_mesh, k, tag));
    VX_TRY(vornix_mesh_get_edge_required_property(mesh_, edge.result_edge, &required));
    if (required == 0 && !edge.on_single_cad_edge) required = 1;
    if (required != 0) VX_TRY(vornix_mesh_set_edge_required_property(group_.sub_mesh, k, required));
    return VX_OK;
  }

  kelvra_hyperpatch_state& state_;
  kelvra_hyperpatch_group& group_;
  vx_int_array& local_of_;
  const vornix_mesh* mesh_;
  const kelvra_mpp& store_;
};

vx_status dump_sub_mesh(const kelvra_session& session, const kelvra_hyperpatch_group& group, int number) {
  if (!session.options.debug) return VX_OK;
  const vx_string path = vx_format("%s/hyperpatch.%ld.mesh", session.options.debug_directory.c_str(), number);
  return vornix_mesh_write_mesh(group.sub_mesh, path.c_str());
}

// ---- Nested sessions ----

vx_status read_param(kelvra_session& session, const char* name, vx_string& value) {
  char buffer[kParamBufferSize] = {};
  VX_TRY(vornix_kelvra_get_param(&session, name, buffer));
  value = buffer;
  return VX_OK;
}

// The element generation of a group, or null to leave the nested default.
const char* element_generation_of(const vx_string& parent, const kelvra_hyperpatch_group& group) {
  if (parent == "full_quad" || parent == "quad_dominant") return parent == "full_quad" ? "full_quad" : "quad_dominant";
  if (parent != "local" || group.quadrangles.empty()) return nullptr;
  return group.triangles.empty() ? "full_quad" : "quad_dominant";
}

vx_status set_options(kelvra_session& parent, kelvra_hyperpatch_group& group) {
  struct fixed_option {
    const char* name;
    const char* value;
  };
  static constexpr fixed_option kFixed[] = {
      {"physical_size_mode", "local"},  {"tags", "respect"},          {"verbose", "0"},
      {"required_entities", "respect"}, {"min_size", "0.00000001r"}, {"max_size", "1r"},
  };
  kelvra_session* nested = group.nested;
  for (const fixed_option& option : kFixed) VX_TRY(vornix_kelvra_set_param(nested, option.name, option.value));

  vx_string order, generation;
  VX_TRY(read_param(parent, "element_order", order));
  if (order == "quadratic") VX_TRY(vornix_kelvra_set_param(nested, "element_order", "quadratic"));
  VX_TRY(read_param(parent, "element_generation", generation));
  if (const char* value = element_generation_of(generation, group)) {
    VX_TRY(vornix_kelvra_set_param(nested, "element_generation", value));
  }
  if (!is_anisotropic(parent)) return VX_OK;
  vx_string ratio;
  VX_TRY(read_param(parent, "anisotropic_ratio", ratio));
  VX_TRY(vornix_kelvra_set_param(nested, "metric", "anisotropic"));
  return vornix_kelvra_set_param(nested, "anisotropic_ratio", ratio.c_str());
}

vx_status configure_nested(kelvra_session& parent, kelvra_hyperpatch_group& group) {
  group.nested = vornix_kelvra_session_new(group.context.get());
  if (!group.nested) return VX_NO_MEMORY;
  // A nested run polls the host as the parent does, from the worker threads when there are several.
  VX_TRY(vornix_kelvra_set_interrupt_callback(group.nested, parent.on_interrupt.function, parent.on_interrupt.data));
  VX_TRY(vornix_kelvra_set_mesh(group.nested, group.sub_mesh));
  VX_TRY(set_options(parent, group));
  const bool anisotropic = is_anisotropic(parent);
  vornix_sizemap_fn size = anisotropic ? reinterpret_cast<vornix_sizemap_fn>(kelvra_hyperpatch_size_aniso)
                                       : reinterpret_cast<vornix_sizemap_fn>(kelvra_hyperpatch_size_iso);
  group.size_map.reset(vornix_sizemap_new(group.sub_mesh,
                                          anisotropic ? VORNIX_SIZEMAP_VERTEX_METRIC : VORNIX_SIZEMAP_VERTEX_SIZE,
                                          size, &group));
  if (!group.size_map) return VX_NO_MEMORY;
  VX_TRY(vornix_kelvra_set_sizemap(group.nested, group.size_map.get()));
  // A host cannot set this switch: it makes the run take its input from the parent session.
  group.nested->options.hyperpatch_processing = true;
  group.nested->parent_session = &parent;
  group.nested->hyperpatch = &group;
  return VX_OK;
}

vx_status say_generating(kelvra_session& session, int number) {
  const int32_t data[] = {number};
  return kelvra_message_send(session, kelvra_message_code::information, data, {},
                             vx_format("Generating %ld-th hyperpatch mesh\n", number).c_str());
}

vx_status say_detected(kelvra_hyperpatch_state& state) {
  const int32_t data[] = {state.group_count()};
  return kelvra_message_send(*state.session, kelvra_message_code::information, data, {},
                             vx_format("Detected %ld distinct hyperpatch(es)\n", state.group_count()).c_str());
}

struct hyperpatch_job {
  kelvra_hyperpatch_group* group = nullptr;
  int number = 0;  // from 1
  vx_status status = VX_OK;
};

// A worker's task: meshes one hyperpatch in its nested session and keeps the status in the job.
void kelvra_hyperpatch_job(void* argument) {
  hyperpatch_job& job = *static_cast<hyperpatch_job*>(argument);
  job.status = vx_guard([&] {
    say_generating(*job.group->nested, job.number);
    return vornix_kelvra_compute_mesh(job.group->nested);
  });
}

// Assigning `{}` would only empty the lists, keeping their room; a list moved in gives it back.
void free_group_lists(kelvra_hyperpatch_group& group) {
  group.triangles = vx_int_array(), group.quadrangles = vx_int_array();
  group.edges = vx_vector<kelvra_hyperpatch_edge>(), group.vertices = vx_vector<kelvra_hyperpatch_vertex>();
  group.sizes = vx_vector<kelvra_hyperpatch_size>();
}

}  // namespace

kelvra_hyperpatch_group::~kelvra_hyperpatch_group() {
  size_map.reset();
  if (nested) vornix_kelvra_session_delete(nested);
  context.reset();
}

vornix_status kelvra_hyperpatch_size_iso(int32_t vertex, double* size, void* data) {
  const kelvra_hyperpatch_group& group = *static_cast<const kelvra_hyperpatch_group*>(data);
  if (!size || vertex < 1 || vertex > vx_count(group.sizes)) return VX_ERROR;
  *size = group.sizes[vertex - 1][0];
  return VX_OK;
}

vornix_status kelvra_hyperpatch_size_aniso(int32_t vertex, double* metric, void* data) {
  const kelvra_hyperpatch_group& group = *static_cast<const kelvra_hyperpatch_group*>(data);
  if (!metric || vertex < 1 || vertex > vx_count(group.sizes)) return VX_ERROR;
  std::copy_n(group.sizes[vertex - 1].begin(), 6, metric);
  return VX_OK;
}

vx_status kelvra_hyperpatch_detect(kelvra_hyperpatch_state& state) {
  if (!state.session || !state.session->store || !state.result_mesh) return VX_ERROR;
  return vx_guard([&] {
    vx_int_map group_of_id(kGroupNumberRoom);
    VX_TRY(group_elements(state, group_of_id));
    VX_TRY(make_contexts(state));
    VX_TRY(list_group_edges(state, group_of_id));
    int32_t vertex_count = 0;
    VX_TRY(vornix_mesh_get_vertex_count(state.result_mesh, &vertex_count));
    vx_int_array local_of(vertex_count + 1, 0);  // result vertex -> local number in the group at hand
    for (int n = 1; n <= state.group_count(); ++n) {
      VX_TRY(sub_mesh_builder(state, state.group(n), local_of).build());
      VX_TRY(dump_sub_mesh(*state.session, state.group(n), n));
    }
    return VX_OK;
  });
}

vx_status kelvra_hyperpatch_generate_sequential(kelvra_hyperpatch_state& state) {
  VX_TRY(say_detected(state));
  return vx_guard([&] {
    for (int n = 1; n <= state.group_count(); ++n) {
      VX_TRY(configure_nested(*state.session, state.group(n)));
      VX_TRY(say_generating(*state.session, n));
      // A warning is a face that was not meshed: sewn, it would leave a hole.
      VX_TRY(vornix_kelvra_compute_mesh(state.group(n).nested));
    }
    return VX_OK;
  });
}

vx_status kelvra_hyperpatch_generate_threaded(kelvra_hyperpatch_state& state) {
  VX_TRY(say_detected(state));
  if (state.group_count() == 0) return VX_OK;
  kelvra_session& session = *state.session;
  return vx_guard([&] {
    vx_vector<hyperpatch_job> jobs(state.group_count());
    for (int n = 1; n <= state.group_count(); ++n) {
      VX_TRY(configure_nested(session, state.group(n)));
      jobs[n - 1] = {&state.group(n), n};
    }
    vx_thread_pool pool(session.options.max_number_of_threads,
                        {session.on_start_thread.function, session.on_start_thread.data},
                        {session.on_stop_thread.function, session.on_stop_thread.data});
    for (hyperpatch_job& job : jobs) pool.submit(kelvra_hyperpatch_job, &job);
    vx_status first_failure = VX_OK;
    for (size_t k = 0; k < jobs.size(); ++k) {
      const hyperpatch_job* done = static_cast<const hyperpatch_job*>(pool.next_done());
      if (!done) return VX_ERROR;
      if (first_failure == VX_OK) first_failure = done->status;
    }
    return first_failure;
  });
}

void kelvra_hyperpatch_state_free(kelvra_hyperpatch_state& state) {
  for (vx_unique<kelvra_hyperpatch_group>& group : state.groups) free_group_lists(*group);
  // The groups of an earlier run served a store that this run has already replaced.
  kelvra_session& session = *state.session;
  session.hyperpatch_groups.clear();
  if (session.store && session.store->has(kelvra_mpp_state::hyperpatch_store)) {
    for (vx_unique<kelvra_hyperpatch_group>& group : state.groups) session.hyperpatch_groups.push_back(std::move(group));
  }
  state.groups.clear();
  state.vertex_map = {};
  state.edge_map.clear();
}

vx_status kelvra_hyperpatch_process(kelvra_session& session) {
  kelvra_message_send(session, kelvra_message_code::information, {}, {}, "\nPatch independent processing\n");
  if (!session.result_mesh) return VX_ERROR;
  return vx_guard([&] {
    kelvra_hyperpatch_state state{.session = &session, .result_mesh = session.result_mesh.get()};
    session.mesh_state = kelvra_mesh_state::lent;
    session.hyperpatch_result_warned = false;
    vx_status status = kelvra_hyperpatch_detect(state);
    if (status == VX_OK) {
      status = session.options.max_number_of_threads > 1 ? kelvra_hyperpatch_generate_threaded(state)
                                                         : kelvra_hyperpatch_generate_sequential(state);
    }
    if (status == VX_OK) status = kelvra_hyperpatch_finish(state);
    kelvra_hyperpatch_state_free(state);
    return status;
  });
}

namespace {

int entry_or_zero(const vx_int_array& list, int n) { return n >= 1 && n <= vx_count(list) ? list[n - 1] : 0; }

}  // namespace

int kelvra_hyperpatch_result_triangle(const kelvra_hyperpatch_group& group, int triangle) {
  return entry_or_zero(group.triangles, triangle);
}

int kelvra_hyperpatch_result_quadrangle(const kelvra_hyperpatch_group& group, int quadrangle) {
  return entry_or_zero(group.quadrangles, quadrangle);
}

int kelvra_hyperpatch_result_edge(const kelvra_hyperpatch_group& group, int edge) {
  return edge >= 1 && edge <= vx_count(group.edges) ? group.edges[edge - 1].result_edge : 0;
}
