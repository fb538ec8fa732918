// The thickness session: options set by name as text, one input surface mesh, one proximity size per vertex of it.
// Its messages carry the source "VX-PROX3D" and go to the message callback that its context had at its creation.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "util/format.h"
#include "util/memory.h"
#include "util/status.h"
#include "vornix/context.h"
#include "vornix/mesh.h"

// Marks a vertex for which the computation found nothing.
inline constexpr double vx_prox_no_size = 1e32;

struct vx_prox_data {
  vornix_mesh* input_mesh = nullptr;  // not owned
  int verbose = 0;
  int debug = 0;    // above 1 traces the computation, above 2 and 5 echoes more
  char mode = 'T';  // 'o' for the octree computation
  int before_boundary_integrity = 0;
  vx_vector<double> vertex_sizes;  // entry v for input vertex v, from 1; empty before a computation
  int vertex_count = -1;
  int volume_vertex_count = -1;
  double scale = 1.0;                 // the layer divisor of the distances
  double size_without_result = -1.0;  // the answer for a vertex that holds vx_prox_no_size
  int nb_layers = 1;
  double gradation = 1.05;
  int holes = 1;
  double cosangle = 0.9;
  int mark_intersections = 0;
  int inside = 1;  // non-zero: only distances through the material count
  // The largest answer that can still matter to the caller, 0 when any can. Farther walls are not looked for: a
  // vertex that has none nearer answers a little more than this.
  double largest_useful_size = 0;
  // The same for each input vertex, from 1, where it is above 0; empty where the largest serves every vertex.
  vx_vector<double> useful_sizes;
  int threads = 1;          // that search; the answers do not depend on their number
  int64_t search_work = 0;  // the nodes and links of the octree that the last computation's queries visited
};

// Stored, range-checked and echoed, but read by no computation: verbose, before_boundary_integrity, holes, cosangle
// and mark_intersections.
struct vx_prox_session {
  vornix_context* context = nullptr;
  // The context's at the creation; a caller that stands for a host gives it the host's. Polled by the computation.
  vornix_interrupt_fn interrupt = nullptr;
  void* interrupt_data = nullptr;
  std::mutex poll_lock;  // the callback is called by one thread at a time
  std::atomic<bool> interrupted = false;  // set by the first poll answered with a stop; the computation then fails
  std::atomic<int64_t> work = 0;  // done by the computations so far, as their polls count it
  vornix_message_fn on_message = nullptr;
  void* message_data = nullptr;
  vx_prox_data data;
  vx_string message;  // the text being sent; each session has its own, so sessions on two threads never share one
};

inline constexpr const char* vx_prox_source = "VX-PROX3D";

// Null when the context is null or memory runs out. The session attaches itself to the context, which deletes it
// unless it is detached first.
vx_prox_session* vornix_proximity_session_new(vornix_context* context);
// Never deletes the input mesh. Accepts null.
void vornix_proximity_session_delete(vx_prox_session* session);

// 0 when the value is taken (also with a range warning), -1 when refused. Only the first letter of the name counts.
int vornix_proximity_set_param(vx_prox_session* session, const char* name, const char* value);
// -1 when the session already has a mesh or none is given. The mesh stays the caller's.
int vornix_proximity_set_mesh(vx_prox_session* session, vornix_mesh* mesh);
// Runs the computation of the mode; 0 when sizes were computed, -5 when memory ran out.
int vornix_proximity_compute(vx_prox_session* session);
// The size at input vertex `vertex`, from 1.
int vornix_proximity_get_vertex_size(vx_prox_session* session, int vertex, double* size);
// Writes the sizes as "debug_new.bb" into the directory, or the current one when it is null.
int vornix_proximity_write_vertex_sizes(vx_prox_session* session, const char* directory);

// Work of the computation that goes without a poll at most, counted in nodes and links of the octree that a build
// tests or a search visits: a few milliseconds of one thread.
inline constexpr int64_t vx_prox_work_per_poll = 1 << 18;

// Adds `work` to the session's and asks the host whether to stop, one thread at a time. VX_ERROR once the host has
// said so, at this poll or an earlier one of the computation.
vx_status vx_prox_poll(vx_prox_session& session, int64_t work);

// Sends the session's message text with that code: negative for an error, positive for a warning or a trace.
int vx_prox_emit_message(vx_prox_session* session, int code);

// Formats into the session's message text, which is bounded whatever the lengths of names and values.
template <class... Args>
void vx_prox_format(vx_prox_session& session, const char* format, const Args&... arguments) {
  constexpr size_t kMessageCapacity = 4095;
  session.message = vx_format(format, arguments...);
  if (session.message.size() > kMessageCapacity) session.message.resize(kMessageCapacity);
}

// Formats and sends. A message that memory cannot hold is dropped.
template <class... Args>
void vx_prox_say(vx_prox_session& session, int code, const char* format, const Args&... arguments) noexcept {
  vx_guard([&] {
    vx_prox_format(session, format, arguments...);
    vx_prox_emit_message(&session, code);
  });
}
