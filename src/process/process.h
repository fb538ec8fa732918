// The state of one run, and the messages that it sends to the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <utility>

#include "process/cad_model.h"
#include "process/params.h"
#include "util/flags.h"
#include "util/format.h"
#include "util/memory.h"
#include "util/status.h"
#include "vornix/context.h"
#include "vornix/sizemap.h"

class vx_debug_log;
struct kelvra_dcm;

enum class kelvra_process_flag : uint32_t {
  update = 0x1,  // the run updates a kept mesh
  correct_surface_intersections = 0x2,
  optimize_thin_strips = 0x4,
  statistics = 0x8,
  local_element_types = 0x10,  // the element-generation map decides, face by face
  size_computation = 0x20,
  include_length_in_gradation = 0x40,
  optimisation = 0x80,
  allow_patch_independent = 0x100,
  resilient_mode = 0x1000,
  quadratic_input = 0x2000,  // handed over by CAD preprocessing
  structured_boundary_layers = 0x4000,
  generate_rectangle_triangles = 0x8000,
  preserve_manifoldness = 0x10000,
  scoped_ridge_refinement = 0x20000,
  progress_messages = 0x40000,
};

// Percentages of the whole computation, and the units of work (faces) that fill the span between them.
struct kelvra_progress {
  double start = 0.0;
  double end = 95.0;
  double units = 0.0;
  double units_done = 0.0;
  double unit_per_face = 1.0;  // what one face counts for in the current pass

  double span() const { return end - start; }
};

// The model points back to its process, so a process never moves.
struct kelvra_process {
  kelvra_process() {
    model.process = this;
    model.params = &params;
  }
  kelvra_process(const kelvra_process&) = delete;
  kelvra_process& operator=(const kelvra_process&) = delete;

  vornix_context* context = nullptr;
  kelvra_callback<vornix_message*> on_message;
  kelvra_callback<int32_t*> on_interrupt;
  kelvra_callback<> on_start_thread;
  kelvra_callback<> on_stop_thread;

  kelvra_params params;
  kelvra_cad_model model;
  vx_unique<kelvra_dcm> dcm;  // the line mesher, created by the generation loop
  // The core library's sizes across narrow parts of faces; tests put their own computation in its place.
  vornix_sizemap* (*surface_proximity_core)(vornix_mesh*, double, double, int32_t, double,
                                            double) = vornix_proximity2D_compute_core;

  int pass = 1;
  vx_flags<kelvra_process_flag> flags;
  int optimisation_level = 1;  // 0 low, 1 standard
  int tight_uv_mode = 0;       // 0 to 3
  bool meshflow = false;
  double destructuring_coefficient = 0.0;
  double size_computation_ratio = 1.0;
  double refined_ridges_angle = 45.0;                                 // degrees
  kelvra_element_type element_type = kelvra_element_type::triangles;  // unless local_element_types
  vornix_element_generation_map* element_generation_map = nullptr;    // with local_element_types

  // The step of the generation that is running, or that failed, as a refusal for memory names it: "mesh the lines".
  const char* step = nullptr;

  int verbosity = 0;
  bool debug = false;
  bool timing = false;
  vx_string debug_directory = ".";
  vx_debug_log* debug_log = nullptr;  // the session's; never opened from here
  kelvra_progress progress;
  // A host's map has been said to fail in this run or update: the face mesher asks on after a failure, on any thread.
  mutable std::atomic<bool> failed_map_said = false;
  // A host's map has been said to give a tensor that is no metric, in this run or update.
  mutable std::atomic<bool> non_metric_said = false;
};

// Turns relative sizes into absolute ones and derives the angle factors. Fails for a model without extent.
vx_status kelvra_process_finalize_sizes(kelvra_process& process);

// True when the host asks the run to stop.
bool kelvra_process_interrupted(const kelvra_process& process);

// VX_ERROR when the host asks the run to stop, for a step that then ends.
inline vx_status kelvra_process_poll(const kelvra_process& process) {
  return kelvra_process_interrupted(process) ? VX_ERROR : VX_OK;
}

// The entities (faces, curves, wires) that a step over the whole model reads or sets up between two polls: a model of
// a hundred thousand faces would otherwise keep a stop waiting for most of a second.
inline constexpr int kelvra_entities_per_poll = 1 << 12;

// Messages. Every sender may be called from worker threads, and none throws.

inline constexpr int kelvra_progress_code = 9001;

// Sends `text` with `number` as it stands (0 for a plain text). Returns the status of the host's callback.
vx_status kelvra_message_from_process(const kelvra_process& process, int number, const char* text) noexcept;

// Sends a numbered message: `code` offset by the mesher's message base.
vx_status kelvra_message_from_process_with_data(const kelvra_process& process, int code,
                                                std::span<const int32_t> integers, std::span<const double> reals,
                                                const char* text) noexcept;

// Tells the host that a message was lost for lack of memory.
void kelvra_message_lost(const kelvra_process& process) noexcept;

// Formats and sends a numbered message with its data.
template <typename... Args>
void kelvra_report(const kelvra_process& process, int code, std::span<const int32_t> integers,
                   std::span<const double> reals, const char* format, const Args&... args) noexcept {
  try {
    kelvra_message_from_process_with_data(process, code, integers, reals, vx_format(format, args...).c_str());
  } catch (...) {
    kelvra_message_lost(process);
  }
}

// Formats and sends a plain text, whatever the verbosity.
template <typename... Args>
void kelvra_say(const kelvra_process& process, const char* format, const Args&... args) noexcept {
  try {
    kelvra_message_from_process(process, 0, vx_format(format, args...).c_str());
  } catch (...) {
    kelvra_message_lost(process);
  }
}

// A plain text, sent from verbosity `level` up.
template <typename... Args>
void kelvra_trace(const kelvra_process& process, int level, const char* format, const Args&... args) noexcept {
  if (process.verbosity >= level) kelvra_say(process, format, args...);
}

// A plain text, sent when timing is on.
template <typename... Args>
void kelvra_say_timing(const kelvra_process& process, const char* format, const Args&... args) noexcept {
  if (process.timing) kelvra_say(process, format, args...);
}

// Runs a step of the generation under its name. One that fails, or throws, leaves its name for the refusal.
template <class Step>
vx_status kelvra_run_named_step(kelvra_process& process, const char* name, Step step) {
  const char* outer = std::exchange(process.step, name);
  const vx_status status = step();
  if (status == VX_OK || status == VX_WARNING) process.step = outer;
  return status;
}

// Sends the text when `status` is a failure, and returns `status`.
template <typename... Args>
vx_status kelvra_say_on_failure(const kelvra_process& process, vx_status status, const char* format,
                                const Args&... args) noexcept {
  if (status != VX_OK) kelvra_say(process, format, args...);
  return status;
}

// The progress message, worded for a first run or for an update. Silent at verbosity 0.
void kelvra_say_progress(const kelvra_process& process, double percentage) noexcept;
