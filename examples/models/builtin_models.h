// The analytic solids that the example host and the tests share.
#pragma once

#include <span>
#include <string_view>

#include "models/cad_builder.h"

namespace example {

struct builtin_model {
  const char* name;
  const char* description;
  void (*build)(cad_builder& builder);
  // What any faithful mesh of it measures.
  double area;
  double volume;
  int euler_characteristic;
};

// "box" (the unit cube), "cylinder", "cone", "sphere", "torus" and "plate".
std::span<const builtin_model> builtin_models();

// Null for an unknown name.
const builtin_model* find_builtin_model(std::string_view name);

}  // namespace example
