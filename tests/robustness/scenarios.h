// Small runs that between them go through the main roads of the mesher.
#pragma once

#include <span>

#include "support/mesher_run.h"

// Every model is a solid without handles, made of faces with distinct tags.
struct scenario {
  const char* name;
  void (*build)(mesher_run& run);
  mesher_options options;

  // Builds the model and sets the options: a coarse size and one thread, unless the scenario says otherwise.
  void prepare(mesher_run& run) const;
};

std::span<const scenario> scenarios();

inline void PrintTo(const scenario& s, std::ostream* out) { *out << s.name; }
