// Debugging forced on an embedded library from its environment.
#pragma once

#include <optional>

#include "util/memory.h"

// How much the environment asks to see.
enum class vx_forced_verbosity { unset = -1, minimal = 0, medium = 1, high = 2 };

struct vx_forced_debug {
  bool on = false;
  bool timing = false;
  vx_forced_verbosity verbosity = vx_forced_verbosity::unset;
  std::optional<vx_string> directory;  // a prefix of paths, so it brings its own separator

  // Null unless debugging is forced and has somewhere to write.
  const char* dump_prefix() const { return on && directory ? directory->c_str() : nullptr; }
};

// For a reader `with_timing`, forced timing turns forced debugging off, since dumps would distort the times.
vx_forced_debug vx_read_forced_debug(bool with_timing = false);
