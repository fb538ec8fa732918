#include <cstdlib>

#include "api/messages.h"
#include "api/run/run.h"
#include "api/session.h"
#include "util/option_text.h"

namespace {

constexpr vx_keyword<vx_forced_verbosity> kVerbosities[] = {{"minimal", vx_forced_verbosity::minimal},
                                                            {"medium", vx_forced_verbosity::medium},
                                                            {"high", vx_forced_verbosity::high}};

bool is_switched_on(const char* variable) {
  const char* text = std::getenv(variable);
  int value = 0;
  return text && vx_read_option(text, value) == VX_OK && value > 0;
}

}  // namespace

void kelvra_session_read_debug_environment(kelvra_session& session) {
  kelvra_debug_environment& environment = session.environment = {};
  // Writing dumps would spoil the timings.
  environment.timing = is_switched_on("FenloTarnSelkForceDebugTiming");
  environment.forced = is_switched_on("FenloTarnSelkForceDebug") && !environment.timing;
  if (!environment.forced && !environment.timing) return;

  environment.output_directory = std::getenv("FenloTarnSelkForceDebugOutputDir");
  if (environment.output_directory) {
    const vx_string directory = vx_format("%sdebug", environment.output_directory);
    session.options.debug_directory = vx_first_word(directory).substr(0, vx_option_buffer_size - 1);
    if (environment.timing) kelvra_open_debug_log(session);
  }

  if (const char* level = std::getenv("FenloTarnSelkForceDebugVerbose"); level && environment.forced) {
    vx_read_keyword(level, kVerbosities, environment.verbosity);
    if (environment.verbosity == vx_forced_verbosity::high) session.options.debug = true;
  }
}
