// The host's handle on the surface mesher.
#pragma once

#include <atomic>

#include "api/inputs.h"
#include "api/options/options.h"
#include "dravel/session.h"
#include "process/params.h"
#include "util/debug_log.h"
#include "util/forced_debug.h"
#include "util/handles.h"
#include "util/memory.h"

struct kelvra_hyperpatch_group;
struct kelvra_mpp;
struct kelvra_process;

// The verbosity that debug mode imposes.
inline constexpr int kelvra_debug_verbosity = 10;

enum class kelvra_mesh_state { never_lent = 1, regained = 4, lent = 6 };

// What the preprocessing of the last run made and left. Objects that it only passed through are not in here.
struct kelvra_preprocessed {
  vx_owned<vornix_dcad> dcad;
  vx_owned<vornix_cad> cad;
  vx_owned<vornix_element_generation_map> element_generation_map;
  vx_vector<vx_owned<vornix_sizemap>> size_maps;
  vx_owned<vornix_mesh> removed_tessellation;  // stands in for the faces that the repair removed
  dravel_triangle_locator triangle_locator;    // its data is released when no update can follow
  dravel_hybrid_locators hybrid_locators;
  bool quadratic_input = false;
  bool input_faces_both_ways = false;  // where an open part of the input mesh does, the result may too
  bool warned = false;  // with the option `valid`, or for a damaged input mesh: the status of the run is a warning
};

// Members are destroyed from the last to the first, so each comes after those that it refers to. The core objects that
// it owns live on the sub-context or are detached, so that the host's context can be deleted first.
struct kelvra_session {
  // Starts with the callbacks and the banner level of the context.
  explicit kelvra_session(vornix_context* context);

  // Deletes the result mesh and the store that answers the queries about it.
  void release_result();

  vornix_context* context;
  kelvra_callback<vornix_message*> on_message;  // never null, like the next
  kelvra_callback<int32_t*> on_interrupt;       // during a run, the listener below in place of the host's
  kelvra_callback<> on_start_thread;
  kelvra_callback<> on_stop_thread;
  int banner_level = 0;

  kelvra_options options;
  vx_forced_debug environment;  // read anew by every run
  vx_debug_log debug_log{"kelvradbg"};

  // A run starts with `active` equal to `host`; preprocessing then points it to what it made.
  kelvra_inputs host;
  kelvra_inputs active;
  vornix_mesh* input_mesh = nullptr;
  bool has_discrete_definition = false;  // of the host's CAD

  // In a nested session, the session whose hyperpatch it meshes.
  kelvra_session* parent_session = nullptr;
  kelvra_hyperpatch_group* hyperpatch = nullptr;

  vx_owned<vornix_context> sub_context;  // without banners, for preprocessing
  vx_unique<dravel_session> dravel;      // null once use_deprecated_memory_management has released it
  dravel_options released_dravel_options;
  kelvra_preprocessed preprocessed;

  vx_unique<kelvra_process> process;  // of the last run; null after a failure of its generation loop
  double generation_seconds = 0;      // spent on the model and the generation loop
  bool memory_reported = false;       // the run has said that memory ran out, and where
  const char* failed_step = nullptr;  // of the generation of the mesh, as its process named it before it went
  // The host's interrupt callback, while the stages of a run poll it through the session; whether it asked the run
  // to stop (from any thread), and whether the run has said which stage the stop cut short.
  kelvra_callback<int32_t*> host_interrupt;
  std::atomic<bool> stop_heard = false;
  bool stop_reported = false;
  // While the intersections of a run are repaired: the seconds that its first prevention took of the budget.
  double prevention_seconds_spent = 0;
  bool size_map_updated = false;      // since the last update of the mesh
  // The nested sessions whose CADs a store sewn from hyperpatches points into; they go after it.
  vx_vector<vx_unique<kelvra_hyperpatch_group>> hyperpatch_groups;
  vx_unique<kelvra_mpp> store;  // answers the queries
  // The mesh sewn from the hyperpatches did not pass the last look, or still intersects: the run ends with a warning.
  bool hyperpatch_result_warned = false;

  vx_owned<vornix_mesh> result_mesh;
  int result_vertex_count = 0;  // as post-processing handed the mesh over: the entities that have locations
  int result_triangle_count = 0;
  kelvra_mesh_state mesh_state = kelvra_mesh_state::never_lent;
  vx_owned<vornix_sizemap> result_size_map;
};
