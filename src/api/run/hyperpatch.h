// Patch-independent meshing: the faces of each hyperpatch of the result mesh are meshed anew as one surface, in a
// nested session of their own, and the new face meshes are sewn to the part of the result that was kept.
#pragma once

#include <array>

#include "util/containers.h"
#include "util/flags.h"
#include "util/handles.h"
#include "util/memory.h"
#include "util/status.h"

struct kelvra_mpp;
struct kelvra_session;

// A result edge on CAD edges that touches a hyperpatch.
struct kelvra_hyperpatch_edge {
  int result_edge = 0;
  bool on_single_cad_edge = false;  // it may be left free in the sub-mesh
};

enum class kelvra_hyperpatch_vertex_flag : uint32_t {
  required = 0x1,
  ghost_candidate = 0x2,  // its store vertex was to be collapsed away
};

struct kelvra_hyperpatch_vertex {
  int result_vertex = 0;
  int tag = 0;  // of the result vertex
  vx_flags<kelvra_hyperpatch_vertex_flag> flags;
};

// The isotropic size in the first number, or the metric m11, m12, m13, m22, m23, m33.
using kelvra_hyperpatch_size = std::array<double, 9>;

// One hyperpatch. Sub-mesh entity i stands for entry i - 1 of the lists: triangle i is `triangles[i - 1]` of the
// result, and so on.
struct kelvra_hyperpatch_group {
  vx_owned<vornix_context> context;  // without banner; owns the sub-mesh
  vornix_mesh* sub_mesh = nullptr;
  kelvra_session* nested = nullptr;  // on the context; deleted with the group
  vx_owned<vornix_sizemap> size_map;
  vx_int_array triangles;
  vx_int_array quadrangles;
  vx_vector<kelvra_hyperpatch_edge> edges;
  vx_vector<kelvra_hyperpatch_vertex> vertices;  // local vertex i at i - 1
  vx_vector<kelvra_hyperpatch_size> sizes;

  kelvra_hyperpatch_group() = default;
  kelvra_hyperpatch_group(const kelvra_hyperpatch_group&) = delete;
  ~kelvra_hyperpatch_group();

  int vertex_count() const { return vx_count(vertices); }
  const kelvra_hyperpatch_vertex& vertex(int local) const { return vertices[local - 1]; }
};

using kelvra_hyperpatch_groups = vx_vector<vx_unique<kelvra_hyperpatch_group>>;

struct kelvra_hyperpatch_state {
  kelvra_session* session = nullptr;
  vornix_mesh* result_mesh = nullptr;  // the session's at entry, read only
  vx_int_array vertex_map;             // result vertex v -> its vertex in the new store, at v; 0 when dropped
  vx_pair_map edge_map;                // (new first end, new second end) -> new edge
  kelvra_hyperpatch_groups groups;     // hyperpatch n at n - 1

  int group_count() const { return vx_count(groups); }
  kelvra_hyperpatch_group& group(int n) { return *groups[n - 1]; }
};

// Meshes every hyperpatch of the session's result anew and replaces its store and result mesh.
vx_status kelvra_hyperpatch_process(kelvra_session& session);

// The stages of the processing, in their order.
vx_status kelvra_hyperpatch_detect(kelvra_hyperpatch_state& state);
vx_status kelvra_hyperpatch_generate_sequential(kelvra_hyperpatch_state& state);
vx_status kelvra_hyperpatch_generate_threaded(kelvra_hyperpatch_state& state);
vx_status kelvra_hyperpatch_finish(kelvra_hyperpatch_state& state);
// Hands the nested sessions to the session when its store was sewn from them: their CADs are what it points into.
void kelvra_hyperpatch_state_free(kelvra_hyperpatch_state& state);

// The size-map callbacks of a sub-mesh, keyed by local vertex; the user data is the group.
vornix_status kelvra_hyperpatch_size_iso(int32_t vertex, double* size, void* group);
vornix_status kelvra_hyperpatch_size_aniso(int32_t vertex, double* metric, void* group);

// The stages of the sewing.
vx_status kelvra_hyperpatch_init_mpp(kelvra_mpp& store, kelvra_session& session);
vx_status kelvra_hyperpatch_seed_mesh(kelvra_mpp& store, kelvra_mpp& old_store, vx_int_array& vertex_map,
                                      vx_pair_map& edge_map);
vx_status kelvra_hyperpatch_mark_replaced(kelvra_mpp& old_store, vx_int_array& vertex_map);
vx_status kelvra_hyperpatch_copy_mesh(kelvra_mpp& store, const kelvra_mpp& old_store, vx_pair_map& edge_map);
vx_status kelvra_hyperpatch_sew(kelvra_hyperpatch_state& state, kelvra_hyperpatch_group& group, kelvra_mpp& store);
