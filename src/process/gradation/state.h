// The state of one gradation pass, and its stages.
#pragma once

#include <algorithm>
#include <cstdint>

#include "process/gradation/periodic.h"
#include "process/process.h"

struct kelvra_gradation_edge {
  int vertex_a = 0;  // in the vertex table
  int vertex_b = 0;
  double length = 0;
};

enum class kelvra_gradation_kind : uint8_t {
  free = 0,
  reached = 1,   // changed by a sweep, so that it passes imposed sizes on
  free_end = 2,  // only while the kinds are built
  imposed = 3,
};

// The work, in edges added or swept and sizes copied, after which the gradation asks the host again whether to stop:
// a few milliseconds of it.
inline constexpr int64_t kelvra_gradation_work_per_poll = int64_t{1} << 18;

struct kelvra_gradation_state {
  explicit kelvra_gradation_state(kelvra_cad_model& model) : model(model), periodic_groups(model) {}

  // Counts work, and asks the host once a period of it has been done since it last asked. False once the host has
  // asked to stop, and from then on: the stages then end early, and the pass fails.
  bool keep_going(int64_t amount) {
    if (stopped) return false;
    work += amount;
    unpolled += amount;
    if (unpolled < kelvra_gradation_work_per_poll) return true;
    longest_unpolled = std::max(longest_unpolled, unpolled);
    ++polls;
    unpolled = 0;
    stopped = kelvra_process_interrupted(*model.process);
    return !stopped;
  }

  kelvra_cad_model& model;
  kelvra_periodic_groups periodic_groups;
  vx_vector<kelvra_gradation_kind> vertex_kinds;  // empty unless the model has imposed lines
  vx_vector<kelvra_gradation_edge> edges;
  bool through_volume = false;  // the edges cross the volume, and sizes grow along them by the volume gradation
  bool stopped = false;         // the host asked to stop
  int64_t unpolled = 0;         // the work since the last poll
  int64_t work = 0, polls = 0, longest_unpolled = 0;  // of the whole pass, for the tests

  void add_edge(int a, int b) { edges.push_back({a, b, distance(model.vertices.xyz[a], model.vertices.xyz[b])}); }
  bool is_imposed(int vertex) const {
    return !vertex_kinds.empty() && vertex_kinds[vertex] == kelvra_gradation_kind::imposed;
  }
};

// Appends the sides of the faces' elements and of the polygonal faces, and the segments of the wires. With
// `include_length_in_gradation`, a side of an element also bounds the sizes at its ends.
void kelvra_gradation_add_surface_edges(kelvra_gradation_state& state);

// Grades the model's sizes along the state's edges. Answers the largest relative change of a sweep.
double kelvra_gradation_surface(kelvra_gradation_state& state);

// Fills `vertex_kinds`.
vx_status kelvra_gradation_mark_imposed(kelvra_gradation_state& state);

// Rebuilds `model.free_vertices`.
vx_status kelvra_gradation_collect_free(kelvra_cad_model& model);

// Gives a size to the free vertices: to all with `overwrite`, otherwise to those that have none.
void kelvra_gradation_fill_free(kelvra_cad_model& model, double size, bool overwrite);

// In debug mode, writes the mesh and its sizes to "<name>.mesh" and "<name>.sol" in the debug directory.
vx_status kelvra_gradation_write_debug(kelvra_cad_model& model, const char* name);
