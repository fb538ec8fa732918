#include "util/forced_debug.h"

#include <cstdlib>

#include "util/format.h"
#include "util/option_text.h"

namespace {

std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool is_switched_on(std::string_view value) { return vx_parse_int(value).value_or(0) > 0; }

vx_forced_verbosity verbosity_named(std::string_view name) {
  if (name == "high") return vx_forced_verbosity::high;
  return name == "medium" ? vx_forced_verbosity::medium : vx_forced_verbosity::minimal;
}

}  // namespace

vx_forced_debug vx_read_forced_debug(bool with_timing) {
  vx_forced_debug forced;
  forced.timing = with_timing && is_switched_on(variable("FenloTarnSelkForceDebugTiming"));
  forced.on = !forced.timing && is_switched_on(variable("FenloTarnSelkForceDebug"));
  if (forced.on) forced.verbosity = verbosity_named(variable("FenloTarnSelkForceDebugVerbose"));
  const char* directory = std::getenv("FenloTarnSelkForceDebugOutputDir");
  if (directory && (forced.on || forced.timing)) forced.directory = vx_string(vx_first_word(directory));
  return forced;
}
