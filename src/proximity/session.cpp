/*
 * Turns text options, one mesh and a mode letter into proximity sizes per vertex, and hands these
 * out through a query or a text file. Control runs in a fixed order: a mesh must be set before the
 * computation, and the readers refuse until sizes exist. Options, counts and sizes share one data
 * block in the session, and the readers scale the stored values only when they answer. Messages
 * are formatted into the session's single text buffer and then sent, so each one replaces the
 * last. A failure is told by the returned status, with or without a message callback.
 */
#include "proximity/session.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string_view>

#include "proximity/thickness.h"
#include "util/message.h"

namespace {

constexpr int kTraceCode = 1;
// Positive because the value is stored all the same: the caller gets a warning, not a refusal.
constexpr int kGradationRangeCode = 99000315;
constexpr int kUnknownParameterCode = -99000429;
constexpr int kBadValueCode = -99000436;
constexpr int kNotComputedCode = -99000456;
constexpr int kVertexRangeCode = -99000462;
constexpr int kFileNotComputedCode = -99001366;
constexpr int kFileOpenCode = -99001371;
// Refusals report this fixed number and the text below it, whatever errno holds at the time.
constexpr int kInvalidArgument = 22;  // errno's EINVAL
constexpr const char* kInvalidArgumentText = "Invalid argument";
constexpr const char* kSizeFileName = "debug_new.bb";

// Levels above which the echoes and traces appear.
constexpr int kEchoLevel = 2, kTraceLevel = 1, kDetailLevel = 5;

enum class value_kind { integer, real };

// A parameter read as a number. `check` is null for any value.
struct numeric_parameter {
  // The lookup key. It must differ from the other rows, since the first match wins, and from 'a'
  // and 'i', which the setter handles before it looks here.
  char letter;
  const char* name;
  value_kind kind;
  // Each row sets exactly one of the two field pointers, in agreement with `kind`. The setter
  // tests only this one and, when it is null, writes through the other.
  int vx_prox_data::*integer_field;
  double vx_prox_data::*real_field;
  // Integers arrive here converted to double, so that one signature serves both kinds. A row with
  // a check needs an `out_of_range` text too.
  bool (*check)(double value);
  // Formatted with the source, name, value, error number and error text, in that order;
  // `out_of_range` gets only the first three.
  const char* invalid;       // for a text that holds no number
  const char* out_of_range;  // null when every value is in range
  // Its last conversion must suit the field: %lld for an integer, %g for a real.
  const char* echo;          // null for none
};

bool non_negative(double x) { return x >= 0; }
bool zero_or_one(double x) { return x == 0 || x == 1; }

// The two real parameters have no check, so any number that parses is stored; gradation alone gets
// a range warning, in the setter.
constexpr numeric_parameter kNumericParameters[] = {
    {'b', "before boundary integrity", value_kind::integer, &vx_prox_data::before_boundary_integrity, nullptr,
     non_negative, "%s: before boundary integrity ('%s') invalid value '%s' (errno=%d: %s)\n",
     "%s: before boundary integrity ('%s') '%s' out of range (before boundary integrity must be yes or no)\n", nullptr},
    {'c', "cosangle", value_kind::real, nullptr, &vx_prox_data::cosangle, nullptr,
     "%s: cosangle ('%s') invalid value '%s' (errno=%d: %s)\n", nullptr, "%s: [debug3] cosangle ('%s') := %g\n"},
    {'d', "debug", value_kind::integer, &vx_prox_data::debug, nullptr, non_negative,
     "%s: debug ('%s') invalid value '%s' (errno=%d: %s)\n",
     "%s: debug ('%s') '%s' out of range (debug must be positive)\n", "%s: [debug3] debug ('%s') := %lld\n"},
    {'g', "gradation", value_kind::real, nullptr, &vx_prox_data::gradation, nullptr,
     "%s: gradation ('%s') invalid value '%s' (errno=%d: %s)\n", nullptr, "%s: [debug3] gradation ('%s') := %g\n"},
    {'h', "holes", value_kind::integer, &vx_prox_data::holes, nullptr, zero_or_one,
     "%s: holes ('%s') invalid value '%s' (errno=%d: %s)\n",
     "%s: holes ('%s') '%s' out of range (holes must be 0 or 1)\n", "%s: [debug3] holes ('%s') := %lld\n"},
    {'m', "mark_intersections", value_kind::integer, &vx_prox_data::mark_intersections, nullptr, zero_or_one,
     "%s: mark_intersections ('%s') invalid value '%s' (errno=%d: %s)\n",
     "%s: mark_intersections ('%s') '%s' out of range (mark_intersections must be 0 or 1)\n",
     "%s: [debug3] mark_intersections ('%s') := %lld\n"},
    {'n', "nb_layers", value_kind::integer, &vx_prox_data::nb_layers, nullptr, non_negative,
     "%s: nb_layers ('%s') invalid value '%s' (errno=%d: %s)\n",
     "%s: nb_layers ('%s') '%s' out of range (nb_layers must be positive)\n",
     "%s: [debug3] nb_layers ('%s') := %lld\n"},
    {'v', "verbose", value_kind::integer, &vx_prox_data::verbose, nullptr, non_negative,
     "%s: verbose ('%s') invalid value '%s' (errno=%d: %s)\n",
     "%s: verbose ('%s') '%s' out of range (verbose must be positive)\n", "%s: [debug3] verbose ('%s') := %lld\n"},
};

// Null for a letter without a row. Otherwise the pointer leads into the constant table and stays
// valid after the call.
const numeric_parameter* numeric_parameter_of(char letter) {
  for (const numeric_parameter& p : kNumericParameters) {
    if (p.letter == letter) return &p;
  }
  return nullptr;
}

// The number that the text starts with, as strtol or strtod would read it.
std::optional<double> parse(value_kind kind, std::string_view text) {
  if (kind == value_kind::real) return vx_parse_real(text);
  // A 32-bit integer fits a double exactly, so the cast back in the setter loses nothing.
  if (const std::optional<int> value = vx_parse_int(text)) return *value;
  return std::nullopt;
}

// Sends the text of `format`, or the generic one should the format give nothing.
void refuse_value(vx_prox_session& session, const char* name, const char* value, const char* format,
                  const auto&... details) {
  // The guard's result is dropped on purpose: a text that cannot be built must not change the
  // refusal that the caller is about to return.
  vx_guard([&] {
    vx_prox_format(session, format, vx_prox_source, name, value, details...);
    if (session.message.empty()) {
      vx_prox_format(session, "%s: parameter '%s': bad value '%s'\n", vx_prox_source, name, value);
    }
    vx_prox_emit_message(&session, kBadValueCode);
  });
}

// Nothing is stored until the text has parsed and passed its check, so a refused value leaves the
// previous setting in force.
int set_numeric(vx_prox_session& session, const numeric_parameter& p, const char* name, const char* value) {
  const std::optional<double> parsed = parse(p.kind, value);
  if (!parsed) {
    refuse_value(session, name, value, p.invalid, kInvalidArgument, kInvalidArgumentText);
    return VX_ERROR;
  }
  if (p.check && !p.check(*parsed)) {
    refuse_value(session, name, value, p.out_of_range);
    return VX_ERROR;
  }
  // Tests the magnitude against [1/e; e], the lower end by a product: 0.3 gives about 0.82, below
  // 1, and warns, as does 3, which is above 2.718. 1.05 and -1.05 pass silently. Either way the
  // value is stored below.
  if (p.letter == 'g' && (std::abs(*parsed) * std::numbers::e < 1 || std::abs(*parsed) > std::numbers::e)) {
    vx_prox_say(session, kGradationRangeCode,
                "%s: gradation ('%s') '%s' out of range ([1/e;e] is the valid range, with e=%g)\n", vx_prox_source,
                name, value, std::numbers::e);
  }
  vx_prox_data& data = session.data;
  if (p.integer_field) {
    data.*p.integer_field = static_cast<int>(*parsed);
  } else {
    data.*p.real_field = *parsed;
  }
  // The level is read after the store, so a new debug value governs its own echo: going from 0 to
  // 3 shows this line, going from 3 to 0 does not.
  if (p.echo && data.debug > kEchoLevel) {
    if (p.integer_field) {
      vx_prox_say(session, kTraceCode, p.echo, vx_prox_source, name, static_cast<int64_t>(data.*p.integer_field));
    } else {
      vx_prox_say(session, kTraceCode, p.echo, vx_prox_source, name, data.*p.real_field);
    }
  }
  return VX_OK;
}

void delete_attached(void* session) { vornix_proximity_session_delete(static_cast<vx_prox_session*>(session)); }

// The mesh counts too: sizes mean nothing without the mesh whose vertices they are numbered by.
bool has_sizes(const vx_prox_session& session) { return session.data.input_mesh && !session.data.vertex_sizes.empty(); }

// Zero and negative values pass unscaled. The marker is compared before the division, which would
// otherwise turn it into an ordinary large size. With a scale of 2, a stored 6 answers 3, -1 stays
// -1, and 1e32 answers `size_without_result`.
double answer_for(const vx_prox_data& data, double stored) {
  if (stored <= 0) return stored;
  if (stored == vx_prox_no_size) return data.size_without_result;
  return stored / data.scale;
}

}  // namespace

vx_prox_session* vornix_proximity_session_new(vornix_context* context) {
  if (!context) return nullptr;
  vx_prox_session* result = nullptr;
  vx_guard([&] {
    // Owned here until the context has accepted it: a failure in any step below frees the session
    // and leaves the result null. Releasing it before the attachment succeeded would leak it.
    vx_unique<vx_prox_session> session = vx_make<vx_prox_session>();
    session->context = context;
    VX_TRY(vornix_context_get_interrupt_callback(context, &session->interrupt, &session->interrupt_data));
    VX_TRY(vornix_context_get_message_callback(context, &session->on_message, &session->message_data));
    VX_TRY(vornix_context_attach_object(context, session.get(), delete_attached));
    result = session.release();
    return VX_OK;
  });
  return result;
}

// Detach an attached session before calling this, or its context will delete it a second time.
void vornix_proximity_session_delete(vx_prox_session* session) { vx_delete(session); }

// The work is counted even when there is no callback or a stop is already known.
vx_status vx_prox_poll(vx_prox_session& session, int64_t work) {
  session.work += work;
  if (!session.interrupted && session.interrupt) {
    const std::lock_guard lock(session.poll_lock);
    int32_t stop = 0;
    // The flag is tested again because another thread may have received the stop while this one
    // waited for the lock; the host is then not asked again. A callback that fails counts as no
    // stop, whatever it wrote.
    if (!session.interrupted && session.interrupt(&stop, session.interrupt_data) == VX_OK && stop != 0) {
      session.interrupted = true;
    }
  }
  // Reads the shared flag rather than the local answer, so threads that never asked the host also
  // learn of the stop.
  return session.interrupted ? VX_ERROR : VX_OK;
}

int vx_prox_emit_message(vx_prox_session* session, int code) {
  if (!session) return VX_OK;
  // Points into the session's buffer, so the text holds only until the next message is formatted
  // or the buffer cleared.
  const char* text = session->message.c_str();
  if (session->context && session->on_message) {
    vx_send_message(session->context, session->on_message, session->message_data,
                    {.number = code, .text = text, .source = vx_prox_source});
  }
  return VX_OK;  // without a callback the message has nowhere to go: the library writes on no stream
}

int vornix_proximity_set_param(vx_prox_session* session, const char* name, const char* value) {
  if (!session || !name || !value) return VX_ERROR;
  vx_prox_data& data = session->data;
  if (data.debug > kEchoLevel) {
    vx_prox_say(*session, kTraceCode, "%s: [debug3] parameter '%s' :=? '%s'\n", vx_prox_source, name, value);
  }
  session->message.clear();
  switch (name[0]) {
    case 'a':
      // Taken unchecked, first character only: "octree" selects 'o'. A letter without a
      // computation is refused later, when the computation is started.
      data.mode = value[0];
      return VX_OK;
    case 'i':
      data.inside = static_cast<signed char>(value[0]);
      return VX_OK;
    default:
      break;
  }
  if (const numeric_parameter* p = numeric_parameter_of(name[0])) return set_numeric(*session, *p, name, value);
  vx_prox_say(*session, kUnknownParameterCode, "%s: unknown parameter '%s'\n", vx_prox_source, name);
  return VX_ERROR;
}

int vornix_proximity_set_mesh(vx_prox_session* session, vornix_mesh* mesh) {
  if (!session || !mesh || session->data.input_mesh) return VX_ERROR;
  vx_prox_data& data = session->data;
  data.input_mesh = mesh;
  // Sizes already present would otherwise become readable as those of the new mesh, since the
  // readers ask only for a mesh and a non-empty array.
  if (!data.vertex_sizes.empty()) {
    data.vertex_sizes = vx_vector<double>();  // `{}` would keep its room
    if (data.debug > kDetailLevel) {
      vx_prox_say(*session, kTraceCode, "%s:%d: [debug6] %s: vertex_size freed\n", __FILE__, __LINE__, vx_prox_source);
    }
  }
  // With -1 no vertex number is in range until a computation sets the count.
  data.vertex_count = data.volume_vertex_count = -1;
  return VX_OK;
}

// The initial mode 'T' is refused below, so a caller must first set a parameter starting with 'a'
// to a value starting with 'o'. The status of the octree computation is passed on as it is.
int vornix_proximity_compute(vx_prox_session* session) {
  if (!session || !session->data.input_mesh) return VX_ERROR;
  const vx_prox_data& data = session->data;
  if (data.debug > kTraceLevel) {
    vx_prox_say(*session, 1, "%s:%d: proximity_compute %s\n", __FILE__, __LINE__, "VX-KELVRA");
    vx_prox_say(*session, 1, "vornix_proximity_compute  %s == %c\n", "accelerator", data.mode);
  }
  switch (data.mode) {
    case 'o':
      return vx_prox_compute_octree(*session);
    case 'T':
    case 't':
      vx_prox_say(*session, 1, " Pas de prox tetra\n");
      return VX_ERROR;
    default:
      vx_prox_say(*session, kTraceCode, "*** xxx '%s' NOT IMPLEMENTED YET xxx ***\n", "vornix_proximity_compute");
      return VX_ERROR;
  }
}

int vornix_proximity_get_vertex_size(vx_prox_session* session, int vertex, double* size) {
  if (!session) return VX_ERROR;
  const vx_prox_data& data = session->data;
  if (!has_sizes(*session)) {
    vx_prox_say(*session, kNotComputedCode, "%s: proximity not computed yet\n", vx_prox_source);
    return VX_ERROR;
  }
  // Entry 0 belongs to no vertex: with 4 vertices, 1 to 4 are answered, 0 and 5 refused.
  if (vertex < 1 || vertex > data.vertex_count) {
    vx_prox_say(*session, kVertexRangeCode, "%s: invalid range ivtx=%lld\n", vx_prox_source, int64_t{vertex});
    return VX_ERROR;
  }
  // A null `size` is allowed and makes the call a mere test of the vertex number. On a refusal
  // `size` is left untouched.
  if (size) *size = answer_for(data, data.vertex_sizes[vertex]);
  return VX_OK;
}

int vornix_proximity_write_vertex_sizes(vx_prox_session* session, const char* directory) {
  if (!session) return VX_ERROR;
  const vx_prox_data& data = session->data;
  if (!has_sizes(*session) || data.vertex_count < 1) {
    vx_prox_say(*session, kFileNotComputedCode, "%s: proximity not computed yet\n", vx_prox_source);
    return VX_ERROR;
  }
  const vx_string path = directory ? vx_format("%s/%s", directory, kSizeFileName) : vx_string(kSizeFileName);
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    vx_prox_say(*session, kFileOpenCode, "%s: unable to open file for writing\n", vx_prox_source);
    return VX_ERROR;
  }
  constexpr int kDimension = 3, kFieldCount = 1, kAtVertices = 2;
  // For 10 vertices this line reads "3 1 10 2"; one line per vertex follows, in vertex order.
  bool written =
      std::fputs(vx_format("%d %d %lld %d\n", kDimension, kFieldCount, int64_t{data.vertex_count}, kAtVertices).c_str(),
                 file) >= 0;
  for (int v = 1; v <= data.vertex_count && written; ++v) {
    written = std::fputs(vx_format("%.8g\n", answer_for(data, data.vertex_sizes[v])).c_str(), file) >= 0;
  }
  // The close comes first in the expression so that it happens even after a failed write. Its own
  // result counts as well, since buffered output may fail only when it is flushed here.
  written = std::fclose(file) == 0 && written;
  if (!written) return VX_ERROR;
  if (data.debug > kEchoLevel) {
    vx_prox_say(*session, kTraceCode, "%s:%d: [debug3] %s: file '%s' written and closed\n", __FILE__, __LINE__,
                vx_prox_source, kSizeFileName);
  }
  return VX_OK;
}
