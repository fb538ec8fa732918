// One instance of the CAD preprocessing engine, and the messages that its steps send.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "dravel/options.h"
#include "process/params.h"
#include "util/debug_log.h"
#include "util/forced_debug.h"
#include "util/format.h"
#include "util/handles.h"
#include "util/memory.h"
#include "util/status.h"

struct dravel_mesh2cad;
struct dravel_model;
struct kelvra_hyperpatch_group;
struct kelvra_session;

// The user data of callbacks, with the function that releases it.
using dravel_callback_data = std::unique_ptr<void, vornix_delete_fn>;

// Leads from a point of a face built from a mesh to the input triangle under it.
struct dravel_triangle_locator {
  vx_status (*locate)(int face, const double* uv, int* triangle, void* data) = nullptr;
  dravel_callback_data data{nullptr, nullptr};
};

// Lead from a point of an entity built from a discrete definition to the host's entity, and to the element (faces) or
// the two vertices (edges, wires) of its definition.
struct dravel_hybrid_locators {
  vx_status (*face_to_original)(vornix_cad_face*, const double* uv, int* uid, int* triangle, int* quad,
                                void* data) = nullptr;
  vx_status (*edge_to_original)(vornix_cad_edge*, double t, int* uid, int* first, int* second, void* data) = nullptr;
  vx_status (*wire_to_original)(vornix_cad_wire*, double t, int* uid, int* first, int* second, void* data) = nullptr;
  dravel_callback_data data{nullptr, nullptr};
};

// A message kept back, as it would have been sent.
struct dravel_held_message {
  int code = 0, number = 0;
  vx_string text;
  vx_vector<int32_t> integers;
  vx_vector<double> reals;
};

struct dravel_session : dravel_options {
  // Starts with the callbacks of the context, which must outlive the session.
  explicit dravel_session(vornix_context* context);

  vornix_context* context;
  kelvra_callback<vornix_message*> on_message;
  kelvra_callback<int32_t*> on_interrupt;
  kelvra_callback<> on_start_thread;
  kelvra_callback<> on_stop_thread;

  // What is worked on, all lent. Converting a mesh or discrete definitions points `cad` and `dcad` to the built ones.
  vornix_cad* cad = nullptr;
  vornix_dcad* dcad = nullptr;
  vornix_mesh* input_mesh = nullptr;
  vornix_cad* hybrid_input_cad = nullptr;  // the host's, while `cad` is built from its discrete definitions
  vornix_dcad* hybrid_input_dcad = nullptr;
  kelvra_session* parent_session = nullptr;  // in a nested run, the session whose `hyperpatch` is meshed anew
  kelvra_hyperpatch_group* hyperpatch = nullptr;
  vornix_cad* output_cad = nullptr;  // the export's, written by the front end

  // What the engine made, in order of dependence.
  vx_owned<vornix_dcad> built_dcad;
  vx_owned<vornix_cad> built_cad;
  vx_unique<dravel_mesh2cad> mesh2cad;
  vx_unique<dravel_model> model;
  // Only maps carried over from an input mesh read `mesh2cad` once its CAD is built. Without any, the front end clears
  // this, and the context goes before the model is built.
  bool keeps_mesh2cad = true;

  // The front end takes these over after a run.
  dravel_triangle_locator triangle_locator;
  dravel_hybrid_locators hybrid_locators;
  bool quadratic_input = false;          // the input mesh was of order 2
  bool cleaning_made_defects = false;    // the cleaning left a closed, manifold input mesh open or non-manifold
  bool input_vertices_lost = false;      // corners or required vertices of the input mesh lie on no element or edge
  bool sewing_made_defects = false;      // the sewing gave a third face to edges that two faces shared
  bool input_faces_both_ways = false;    // an open part of the input mesh does, so the mesh made from it may
  mutable bool memory_reported = false;  // a step has said that memory ran out in it
  // The host's map being carried over failed at a vertex of the input mesh, and the engine has said where.
  mutable bool map_failure_reported = false;
  vx_vector<dravel_held_message>* held_messages = nullptr;  // while a dravel_message_hold lasts

  // The lengths that a repair settles (`dravel_settle_tolerances`), as the host left them before the last repair and as
  // that repair left them, worked out from the model's size and grown by the sewing. A length still as the repair left
  // it is the host's again at the next repair, which works it out anew: a relative value set since then holds there.
  // What the option reader prints between runs is what the last repair left.
  struct settled_lengths {
    std::array<double, 6> given{}, used{};
    bool recorded = false;
  } settled;

  vx_status status = VX_OK;  // VX_ERROR during a run and after a failed one
  // Set by the first poll that is answered with a stop, on whichever thread; the run then fails.
  mutable std::atomic<bool> interrupted = false;
  bool force_debug = false;
  vx_forced_verbosity force_debug_level = vx_forced_verbosity::unset;
  mutable vx_debug_log log_file{"draveldbg"};  // opened by the first message in debug mode
};

// VX_ERROR once the host has asked to stop, at this poll or an earlier one of the run. Jobs on the worker threads
// poll too.
vx_status dravel_poll(const dravel_session& session);

// The pieces of work (a face, a curve, a curve end) between two polls of a step over the whole model, a few
// milliseconds: a step over a model of a million curves would otherwise hear a stop only once it ended, seconds later.
inline constexpr int dravel_work_per_poll = 512;

// Polls the host once every `dravel_work_per_poll` pieces of work of a step. True from the poll that hears a stop on,
// or at once if an earlier poll of the run heard one: the step then leaves the rest of its work, and the run fails at
// the poll that follows the step.
class dravel_work_poll {
 public:
  explicit dravel_work_poll(const dravel_session& session) : session_(session) {}
  bool stopped() {
    if (session_.interrupted) return true;
    return ++work_ % dravel_work_per_poll == 0 && dravel_poll(session_) != VX_OK;
  }

 private:
  const dravel_session& session_;
  int work_ = 0;
};

// VX_ERROR for an unknown name or a bad value.
vx_status dravel_session_set_param(dravel_session& session, std::string_view name, std::string_view value);

// Whether the engine has an option of that name.
bool dravel_session_knows_option(std::string_view name);

// What the option takes, as the end of a sentence ("yes, no, true, false, 1 or 0"); empty for an unknown name.
vx_string dravel_session_option_syntax(std::string_view name);

// The value of an option; empty for one that cannot be read back.
vx_string dravel_session_option_text(const dravel_session& session, std::string_view name);

// Messages. No sender throws: a text that cannot be formatted is replaced by a report of the lack of memory.

inline constexpr int dravel_information_code = 0;
inline constexpr int dravel_failure_code = -1;
inline constexpr int dravel_progress_code = 9001;
inline constexpr int dravel_out_of_memory_code = -3000;

inline constexpr int dravel_trace_verbosity = 100;
inline constexpr int dravel_announcement_verbosity = 20;

// Sends `text` with `code` as its number. Returns the status of the host's callback.
vx_status dravel_message(const dravel_session& session, int code, const char* text) noexcept;

// Sends a numbered message (see vx_message_number) with its data.
vx_status dravel_message_with_data(const dravel_session& session, int code, std::span<const int32_t> integers,
                                   std::span<const double> reals, const char* text) noexcept;

// The bodies of the one-liners below.
void dravel_format_message(const dravel_session& session, int code, const char* format,
                           std::initializer_list<vx_format_argument> arguments) noexcept;
void dravel_format_message_with_data(const dravel_session& session, int code, std::span<const int32_t> integers,
                                     std::span<const double> reals, const char* format,
                                     std::initializer_list<vx_format_argument> arguments) noexcept;

// A plain text, whatever the verbosity.
void dravel_say(const dravel_session& session, const char* format, const auto&... args) noexcept {
  dravel_format_message(session, dravel_information_code, format, {vx_format_argument(args)...});
}

// A failure text, whatever the verbosity. Returns VX_ERROR, for a caller that gives up.
vx_status dravel_error(const dravel_session& session, const char* format, const auto&... args) noexcept {
  dravel_format_message(session, dravel_failure_code, format, {vx_format_argument(args)...});
  return VX_ERROR;
}

// A step's information, sent from verbosity `level` up.
void dravel_info(const dravel_session& session, int level, const char* format, const auto&... args) noexcept {
  if (session.verbosity >= level) dravel_say(session, format, args...);
}

// A step's trace, sent at the highest verbosity.
void dravel_trace(const dravel_session& session, const char* format, const auto&... args) noexcept {
  dravel_info(session, dravel_trace_verbosity, format, args...);
}

// The driver's announcement of a step, sent from step verbosity `level` up.
void dravel_announce(const dravel_session& session, int level, const char* format, const auto&... args) noexcept {
  if (session.step_verbosity >= level) dravel_say(session, format, args...);
}

void dravel_announce(const dravel_session& session, const char* format, const auto&... args) noexcept {
  dravel_announce(session, dravel_announcement_verbosity, format, args...);
}

// A numbered message with its data, whatever the verbosity.
void dravel_report(const dravel_session& session, int code, std::span<const int32_t> integers,
                   std::span<const double> reals, const char* format, const auto&... args) noexcept {
  dravel_format_message_with_data(session, code, integers, reals, format, {vx_format_argument(args)...});
}

// Keeps back the messages sent from its making on, so that a repair which is undone says nothing of what it did. They
// reach the host when the hold is released or ends, so that a step which fails or throws is heard; a message that
// cannot be kept is sent at once. Holds nest: an inner one releases into the outer.
class dravel_message_hold {
 public:
  explicit dravel_message_hold(dravel_session& session) : session_(session), outer_(session.held_messages) {
    session.held_messages = &held_;
  }
  ~dravel_message_hold() { release(); }
  dravel_message_hold(const dravel_message_hold&) = delete;
  dravel_message_hold& operator=(const dravel_message_hold&) = delete;

  // Sends what was kept, in order. Later messages are sent as they come.
  void release() noexcept;
  // Forgets what was kept. Later messages are sent as they come.
  void discard() noexcept;

 private:
  dravel_session& session_;
  vx_vector<dravel_held_message>* outer_;
  vx_vector<dravel_held_message> held_;
  bool ended_ = false;
};

// Says that memory ran out, with a text that says where ("Not enough memory to repair the CAD\n"), unless a step
// within that one has said so already. The text is sent as it stands: there may be no memory left to format one.
void dravel_report_out_of_memory(const dravel_session& session, const char* text) noexcept;

// Runs a step of a run and, when memory runs out in it, as an exception or a status, says so with `text`.
template <class Step>
vx_status dravel_run_step(const dravel_session& session, const char* text, Step&& step) noexcept {
  const vx_status status = vx_guard(step);
  if (status == VX_NO_MEMORY) dravel_report_out_of_memory(session, text);
  return status;
}

// A statistics line, sent with the option `valid`.
inline void dravel_statistic(const dravel_session& session, std::string_view key, int value) noexcept {
  if (session.valid != 0) dravel_say(session, "VALID.Dravel.%s = %ld\n", key, value);
}
